// Run events that the host hands to the program.
#pragma once

#include <string>
#include <vector>

namespace yarvo {

struct RunEvent {
  enum class Kind {
    Ready,          // the event loop is ready (after the window exists and the setup hook ran)
    Exit,           // the event loop is ending
    ExitRequested,  // the last window is about to close
    WindowEvent,    // something happened to a window; `detail` names it
    Opened,         // open-documents request: `urls` are file:// URLs
  };
  Kind kind = Kind::Ready;
  std::string window;             // window label, for WindowEvent
  std::string detail;             // event name, for WindowEvent
  std::vector<std::string> urls;  // for Opened
};

void handle_run_event(const RunEvent& event);

}  // namespace yarvo
