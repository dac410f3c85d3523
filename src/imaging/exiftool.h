// ExifTool as a child process, for the containers that Exiv2 cannot write (HEIF family, JPEG XL).
#pragma once

#include <string>
#include <vector>

namespace yarvo {

struct ExifToolRun {
  bool ok = false;
  int status = -1;        // exit status, -1 when the program could not be started
  std::string message;    // what it reported on failure
  std::string output;     // its standard output
};

// Runs `exiftool` with `args` (an argument vector, never through a shell) and waits for it.
ExifToolRun run_exiftool(const std::vector<std::string>& args);

}  // namespace yarvo
