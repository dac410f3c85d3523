/*
 * Keeps one process-wide emitter behind a mutex and forwards events to it.
 */
#include "base/events.h"

#include <mutex>

namespace yarvo {
namespace {
std::mutex g_mutex;
EventEmitter g_emitter;
}  // namespace

void set_event_emitter(EventEmitter emitter) {
  std::lock_guard lock(g_mutex);
  g_emitter = std::move(emitter);
}

bool emit_event(const std::string& name, const std::string& payload_json) {
  // Copied so the call runs unlocked: an emitter that itself emits would otherwise lock g_mutex
  // twice.
  EventEmitter emitter;
  {
    std::lock_guard lock(g_mutex);
    emitter = g_emitter;
  }
  if (!emitter) return false;
  emitter(name, payload_json);
  return true;
}

}  // namespace yarvo
