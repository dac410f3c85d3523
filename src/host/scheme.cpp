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

// Takes over the caller's reference to `bytes`: the stream holds its own, so ours is dropped as
// soon as the stream exists. The size has to be read before that.
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* content_type,
                       GBytes* bytes, const std::string& policy = {}) {
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Answers with `body`, handed to the response without a copy.
template <typename Body>
void finish(WebKitURISchemeRequest* request, int status, const char* content_type, Body body) {
  // The body moves to the heap before its data() is taken, because a short string keeps its
  // characters inside the object and a pointer into the local one would dangle. The free function
  // deletes it once the last reference to the bytes is gone.
  auto* owned = new Body(std::move(body));
  finish_with_bytes(request, status, content_type,
                    g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<Body*>(p); }, owned));
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string text) {
  finish(request, status, "text/plain; charset=utf-8", std::move(text));
}

// A Refusal from a command or a service reaches the page as status 400 with its text. The 403 and
// 501 answers are sent directly by the code that refuses.
void answer(WebKitURISchemeRequest* request, CommandAnswer a) {
  if (auto* json = std::get_if<JsonAnswer>(&a)) {
    finish(request, 200, "application/json", std::move(json->text));
  } else if (auto* bytes = std::get_if<BytesAnswer>(&a)) {
    finish(request, 200, "application/octet-stream", std::move(bytes->bytes));
  } else {
    finish_text(request, 400, std::move(std::get<Refusal>(a).text));
  }
}

// A request without a body gives an empty string. WebKit hands the stream over to the caller, so
// it is released here.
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

// The body is read and its access worked out here (the files it touches decide when it may
// start); reading its arguments and running the command happen on the command lanes, and the
// answer is finished back on the main loop.
void handle_command(WebKitURISchemeRequest* request, std::string name, const std::string& body,
                    bool binary) {
  Host& h = *g_host;
  std::string error;
  auto parsed = parse_request_body(body, binary, error);
  if (!parsed) return finish_text(request, 400, error);
  CommandRequest cr;
  cr.name = std::move(name);
  cr.args = std::move(parsed->args);
  cr.binary = std::move(parsed->binary);
  // Must be worked out before `cr` is moved into the job below; the lanes order the jobs by it.
  CommandAccess access = h.builder.command_access ? h.builder.command_access(cr) : CommandAccess{};
  // The command finishes after this function has returned, so the request is held until the
  // completion has answered it on the main loop.
  g_object_ref(request);
  h.command_lanes->post(
      std::move(access),
      [handler = h.builder.command_handler, cr = std::move(cr)]() -> CommandAnswer {
        CommandAnswer result = Refusal{"Command " + cr.name + " not found"};
        // A handler that returns false does not know the command, and whatever it left in `result`
        // is replaced. One that throws is turned into a Refusal by the lanes.
        if (!handler || !handler(cr, result)) result = Refusal{"Command " + cr.name + " not found"};
        return result;
      },
      [request](CommandAnswer a) {
        answer(request, std::move(a));
        g_object_unref(request);
      });
}

// Serves a page file; its decompressed text lives as long as the process, so it is handed over
// without a copy.
void serve_ready_asset(WebKitURISchemeRequest* request, const Asset& asset) {
  try {
    const std::string& text = served_asset(asset);
    std::string ct(asset.content_type);
    // "text/css" becomes "text/css; charset=utf-8", while "image/png" stays as it is. The test for
    // "text/html" below compares only the start, so the suffix does not disturb it.
    if (ct.rfind("text/", 0) == 0 || ct == "image/svg+xml") ct += "; charset=utf-8";
    // Documents carry the page's content security policy.
    std::string policy;
    if (ct.rfind("text/html", 0) == 0) policy = content_security_policy(g_host->context);
    finish_with_bytes(request, 200, ct.c_str(), g_bytes_new_static(text.data(), text.size()), policy);
  } catch (const std::exception& e) {
    finish_text(request, 500, e.what());
  }
}

// The permission check comes before the lookup, so an operation that is not granted gets 403
// whether or not it is registered; 501 means granted but without a handler.
void handle_service(WebKitURISchemeRequest* request, const std::string& operation, ParsedBody body) {
  Host& h = *g_host;
  ServiceRequest sr;
  sr.operation = operation;
  // Arguments that are not an object become an empty one, so an operation with a file scope is
  // then refused for its missing path.
  sr.args = body.args.is_object() ? std::move(body.args) : nlohmann::json::object();
  if (!body.binary.empty()) sr.binary = std::move(body.binary.begin()->second);
  sr.window_label = h.window ? "main" : "";
  // on_scheme_request has already turned away requests that fail from_our_page.
  sr.from_local_page = true;
  if (auto refusal = check_service_request(h.context.permissions, sr)) {
    finish_text(request, 403, *refusal);
    return;
  }
  auto it = h.services.find(operation);
  if (it == h.services.end()) {
    finish_text(request, 501, "The service operation " + operation + " is not available");
    return;
  }
  // The reply may come later (dialogs): keep the request alive until then, answer once.
  g_object_ref(request);
  // Shared by all copies of `reply`, since a service may keep one for later. A second answer would
  // finish the request again and drop a reference that is no longer ours.
  auto answered = std::make_shared<bool>(false);
  Reply reply = [request, answered](CommandAnswer a) {
    if (*answered) return;
    *answered = true;
    answer(request, std::move(a));
    g_object_unref(request);
  };
  try {
    it->second(sr, reply);
  } catch (const std::exception& e) {
    // Goes through the same `reply`, so a service that answered and then threw is not answered
    // twice.
    reply(Refusal{e.what()});
  }
}

}  // namespace

// Requests under the four prefixes go to commands or services; any other path is looked up among
// the embedded page files.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  bool post = method && std::strcmp(method, "POST") == 0;

  struct Route {
    const char* prefix;
    bool service;
    bool binary;
  };
  // The closing slash keeps the prefixes apart: "/ipc-bin/x" does not start with "/ipc/", so their
  // order does not matter.
  static const Route routes[] = {
      {"/ipc/", false, false}, {"/ipc-bin/", false, true},
      {"/svc/", true, false},  {"/svc-bin/", true, true},
  };
  for (const auto& route : routes) {
    std::size_t n = std::strlen(route.prefix);
    if (path.compare(0, n, route.prefix) != 0) continue;
    if (!post || !from_our_page(request)) {
      finish_text(request, 403, "Request refused");
      return;
    }
    // Turns an escaped name such as "dialog%3Aset_labels" into "dialog:set_labels"; a broken
    // escape gives null.
    GCharPtr name(g_uri_unescape_string(path.c_str() + n, nullptr));
    if (!name) {
      finish_text(request, 400, "Malformed request name");
      return;
    }
    if (!route.service) return handle_command(request, name.str(), read_body(request), route.binary);
    std::string error;
    auto body = parse_request_body(read_body(request), route.binary, error);
    if (!body) finish_text(request, 400, error);
    else handle_service(request, name.str(), std::move(*body));
    return;
  }

  if (path.empty() || path == "/") path = "/index.html";
  const Asset* asset = find_asset(path);
  if (!asset) {
    finish_text(request, 404, "Not found: " + path);
    return;
  }
  if (asset_ready(*asset)) return serve_ready_asset(request, *asset);
  // Not decompressed yet: done on a worker thread, answered back here.
  g_object_ref(request);
  // GTask runs this callback on the main loop, where the request may be answered, and it then
  // drops the reference taken above. The worker thread below touches only the asset.
  GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<WebKitURISchemeRequest*>(data);
    auto* asset = static_cast<const Asset*>(g_task_get_task_data(G_TASK(result)));
    serve_ready_asset(request, *asset);
    g_object_unref(request);
  }, request);
  // The task only borrows the asset, hence no destroy function.
  g_task_set_task_data(task, const_cast<Asset*>(asset), nullptr);
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    try {
      served_asset(*static_cast<const Asset*>(data));
    } catch (const std::exception&) {
      // Reported by serve_ready_asset, which tries once more and answers the failure.
    }
    // Needed after a failure as well: without a return the callback would not run and the page
    // would wait for its file. The value itself is not read.
    g_task_return_boolean(task, TRUE);
  });
  // The running task keeps its own reference until the callback is done.
  g_object_unref(task);
}

}  // namespace yarvo::host
