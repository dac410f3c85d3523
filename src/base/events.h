// Named events to the page. The host installs the emitter; any thread may emit.
#pragma once

#include <functional>
#include <string>

namespace yarvo {

// `payload_json` is one JSON value, already written.
using EventEmitter = std::function<void(const std::string& name, const std::string& payload_json)>;

void set_event_emitter(EventEmitter emitter);
// Emits to every listener of every window; false when no emitter is installed.
bool emit_event(const std::string& name, const std::string& payload_json);

}  // namespace yarvo
