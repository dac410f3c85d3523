// Run events: what the host reports about the application's life to the program.
#pragma once

#include <string>
#include <vector>

namespace yarvo {

struct RunEvent {
  // Each kind carries its number, which the debug log records.
  enum class Kind : int {
    Ready = 4,          // the event loop is ready (after the window exists and the setup hook ran)
    Exit = 0,           // the event loop is ending
    ExitRequested = 1,  // the last window is about to close
    WindowEvent = 2,    // something happened to a window; `detail` names it
    Opened = 7,         // open-documents request: `urls` are file:// URLs
  };
  Kind kind = Kind::Ready;
  std::string window;             // window label, for WindowEvent
  std::string detail;             // event name, for WindowEvent
  std::vector<std::string> urls;  // for Opened
};

}  // namespace yarvo
