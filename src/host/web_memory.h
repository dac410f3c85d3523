#pragma once

namespace yarvo::host {

/**
 * When the web process gives memory back. WebKit measures the process every `poll_seconds`;
 * above `release_unused` × `limit_mb` it lets go of pictures no longer on the page, collects
 * garbage and returns freed memory to the system; above `release_decoded` × `limit_mb` it also
 * drops the decoded copies of pictures still on the page (they are decoded again when drawn).
 */
struct WebMemoryMarks {
  unsigned limit_mb;
  double release_unused;
  double release_decoded;
  double poll_seconds;
};

WebMemoryMarks web_memory_marks();

}  // namespace yarvo::host
