#include "host/web_memory.h"

namespace yarvo::host {

// WebKit's own marks (a limit of the machine's memory, at most 3 GB, checked every 30 s) let the
// web process keep well over a gigabyte of pictures it had left behind. The lower mark sits above
// the page at rest with a full strip of thumbnails; the upper one above what reading ahead around
// a 24 MP photo holds (the shown photo, both neighbours, the one just left), so that browsing
// large photos never makes the shown one be decoded again.
WebMemoryMarks web_memory_marks() { return {1000, 0.4, 0.8, 1.0}; }

}  // namespace yarvo::host
