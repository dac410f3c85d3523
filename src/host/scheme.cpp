// The yarvo: scheme: serves the embedded page files and carries command and service requests
// from the page to their handlers and the answers back.
#include <cstring>
#include <memory>

#include "context/assets.h"
#include "host/host_state.h"
#include "host/transport.h"
#include "platform/gobject_ptr.h"

namespace yarvo::host {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::string body, const std::string& policy = {}) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer(WebKitURISchemeRequest* request, const CommandAnswer& a) {
  if (auto* json = std::get_if<JsonAnswer>(&a)) {
    finish(request, 200, "application/json", json->text);
  } else if (auto* bytes = std::get_if<BytesAnswer>(&a)) {
    finish(request, 200, "application/octet-stream",
           std::string(bytes->bytes.begin(), bytes->bytes.end()));
  } else {
    finish(request, 400, "text/plain; charset=utf-8", std::get<Refusal>(a).text);
  }
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  GObjectPtr<GInputStream> owned(stream);
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return body;
}

void handle_command(WebKitURISchemeRequest* request, const std::string& name, ParsedBody body) {
  Host& h = *g_host;
  CommandRequest cr;
  cr.name = name;
  cr.args = std::move(body.args);
  cr.binary = std::move(body.binary);
  CommandAnswer result = Refusal{"Command " + name + " not found"};
  if (!h.builder.command_handler || !h.builder.command_handler(cr, result))
    result = Refusal{"Command " + name + " not found"};
  answer(request, result);
}

void handle_service(WebKitURISchemeRequest* request, const std::string& operation, ParsedBody body) {
  Host& h = *g_host;
  ServiceRequest sr;
  sr.operation = operation;
  sr.args = body.args.is_object() ? std::move(body.args) : nlohmann::json::object();
  if (!body.binary.empty()) sr.binary = std::move(body.binary.begin()->second);
  sr.window_label = h.window ? "main" : "";
  sr.from_local_page = true;
  if (auto refusal = check_service_request(h.context.permissions, sr)) {
    finish(request, 403, "text/plain; charset=utf-8", *refusal);
    return;
  }
  auto it = h.services.find(operation);
  if (it == h.services.end()) {
    finish(request, 501, "text/plain; charset=utf-8",
           "The service operation " + operation + " is not available");
    return;
  }
  // The reply may come later (dialogs): keep the request alive until then, answer once.
  g_object_ref(request);
  auto answered = std::make_shared<bool>(false);
  Reply reply = [request, answered](CommandAnswer a) {
    if (*answered) return;
    *answered = true;
    answer(request, a);
    g_object_unref(request);
  };
  try {
    it->second(sr, reply);
  } catch (const std::exception& e) {
    reply(Refusal{e.what()});
  }
}

}  // namespace

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  bool post = method && std::strcmp(method, "POST") == 0;

  struct Route {
    const char* prefix;
    bool service;
    bool binary;
  };
  static const Route routes[] = {
      {"/ipc/", false, false}, {"/ipc-bin/", false, true},
      {"/svc/", true, false},  {"/svc-bin/", true, true},
  };
  for (const auto& route : routes) {
    std::size_t n = std::strlen(route.prefix);
    if (path.compare(0, n, route.prefix) != 0) continue;
    if (!post || !from_our_page(request)) {
      finish(request, 403, "text/plain; charset=utf-8", "Request refused");
      return;
    }
    GCharPtr name(g_uri_unescape_string(path.c_str() + n, nullptr));
    if (!name) {
      finish(request, 400, "text/plain; charset=utf-8", "Malformed request name");
      return;
    }
    std::string error;
    auto body = parse_request_body(read_body(request), route.binary, error);
    if (!body) finish(request, 400, "text/plain; charset=utf-8", error);
    else if (route.service) handle_service(request, name.str(), std::move(*body));
    else handle_command(request, name.str(), std::move(*body));
    return;
  }

  if (path.empty() || path == "/") path = "/index.html";
  const Asset* asset = find_asset(path);
  if (!asset) {
    finish(request, 404, "text/plain; charset=utf-8", "Not found: " + path);
    return;
  }
  try {
    std::string ct(asset->content_type);
    if (ct.rfind("text/", 0) == 0 || ct == "image/svg+xml") ct += "; charset=utf-8";
    // Documents carry the page's content security policy.
    std::string policy;
    if (ct.rfind("text/html", 0) == 0) policy = content_security_policy(g_host->context);
    finish(request, 200, ct.c_str(), decompress_asset(*asset), policy);
  } catch (const std::exception& e) {
    finish(request, 500, "text/plain; charset=utf-8", e.what());
  }
}

}  // namespace yarvo::host
