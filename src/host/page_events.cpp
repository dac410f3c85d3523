#include "host/page_events.h"

namespace yarvo::host {
namespace {

// The file named on the command line (or handed over by another launch) is announced before the
// page has started listening: it waits for the page instead of being lost.
const std::set<std::string> kKeptEvents = {"file-open"};
constexpr std::size_t kMaxKeptEvents = 32;

}  // namespace

bool page_event_emitted(PageEvents& events, const std::string& name, const std::string& payload_json) {
  if (events.listeners.count(name)) return true;
  if (kKeptEvents.count(name)) {
    if (events.kept.size() >= kMaxKeptEvents) events.kept.pop_front();
    events.kept.emplace_back(name, payload_json);
  }
  return false;
}

std::vector<std::string> page_listens(PageEvents& events, const std::string& name) {
  events.listeners.insert(name);
  std::vector<std::string> due;
  std::deque<std::pair<std::string, std::string>> rest;
  for (auto& [n, payload] : events.kept) {
    if (n == name) due.push_back(std::move(payload));
    else rest.emplace_back(std::move(n), std::move(payload));
  }
  events.kept.swap(rest);
  return due;
}

void page_unlistens(PageEvents& events, const std::string& name) { events.listeners.erase(name); }

void page_replaced(PageEvents& events) { events.listeners.clear(); }

}  // namespace yarvo::host
