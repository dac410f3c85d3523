// Bringing a path named at start-up into the system's caches before the page asks for it.
#pragma once

#include <string>

namespace yarvo {

// Reads ahead what the page's first requests for `path` will read: the entries of the folder it
// names (or of the folder of the file it names, with the file's attributes) and the file's
// bytes. It answers nothing, keeps nothing and changes nothing: a path that names nothing, or
// anything but a regular file or a folder, is left alone, and a pipe or a device is never opened.
// Relative paths are taken from the current folder, as the page's requests take them.
void warm_up_path(const std::string& path);

}  // namespace yarvo
