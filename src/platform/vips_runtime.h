// The image codec library, started once per process.
#pragma once

#include <string>

#include <vips/vips8>

namespace yarvo::imaging {

// Starts libvips the first time it is called, from any thread, and turns its operation cache
// off (a file replaced on disk must never be read back from the cache). Gives back false when
// the library could not start.
bool ensure_vips();

// The library's description of the failure that `error` reports, without the trailing line
// break, or `fallback` when the library left no description. Clears the library's error buffer
// so that the next failure starts from nothing.
std::string vips_error_text(const vips::VError& error, const char* fallback = "image library error");

}  // namespace yarvo::imaging
