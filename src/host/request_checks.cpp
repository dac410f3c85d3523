// The checks every request and navigation passes: requests count only from our own page, and
// the web view never leaves our scheme.
#include <cstring>
#include <string>

#include "host/host_state.h"

namespace yarvo::host {

// Requests count only from our own window's page, served from our scheme.
bool from_our_page(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!g_host || !view || view != g_host->view) return false;
  const char* page = webkit_web_view_get_uri(view);
  std::string prefix = std::string(kOrigin) + "/";
  if (!page || std::strncmp(page, prefix.c_str(), prefix.size()) != 0) return false;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    if (origin && std::strcmp(origin, kOrigin) != 0) return false;
  }
  return true;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    std::string prefix = std::string(kOrigin) + "/";
    bool ours = uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
    bool blank = uri && std::strcmp(uri, "about:blank") == 0 &&
                 !webkit_navigation_action_is_user_gesture(action);
    if (!ours && !blank) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;  // default handling
}

}  // namespace yarvo::host
