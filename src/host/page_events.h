// What the host does with an event for the page: delivered at once to a page that listens to it,
// else kept (for the events a page must not miss) until the page listens. Plain state, no GTK: the
// host holds one per running application and delivers what these functions answer.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace yarvo::host {

struct PageEvents {
  std::set<std::string> listeners;  // event names the page listens to
  std::deque<std::pair<std::string, std::string>> kept;  // (name, payload JSON), oldest first
};

// An event was emitted: true when it goes to the page now. Otherwise a kept event waits for a
// listener (the oldest kept one is dropped past a bound) and any other is dropped.
bool page_event_emitted(PageEvents& events, const std::string& name, const std::string& payload_json);

// The page listens to `name`: answers the payloads kept for it, oldest first, to deliver now;
// each is handed over once.
std::vector<std::string> page_listens(PageEvents& events, const std::string& name);

void page_unlistens(PageEvents& events, const std::string& name);

// A new document starts with no listeners; what is kept stays for it.
void page_replaced(PageEvents& events);

}  // namespace yarvo::host
