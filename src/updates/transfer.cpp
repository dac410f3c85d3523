/*
 * Downloads over HTTPS with one fresh libcurl handle per hop, while fetch itself walks the
 * redirects. Body bytes go from libcurl to on_body, which applies the size limit and passes them
 * to the caller's piece handler. A Transfer on fetch's stack links the two: the callback leaves
 * its failure text there and fetch reads it once the transfer has ended. fetch_text is the same
 * path with a handler that appends to a string.
 */
#include "updates/transfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "updates/feed.h"

namespace yarvo::updates {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

// State of a single hop. It borrows the caller's options and handlers, and a new one is made for
// each redirect, so the counters start again from zero.
struct Transfer {
  CURL* handle = nullptr;
  const TransferOptions* options = nullptr;
  const TransferHandlers* handlers = nullptr;
  bool started = false;
  std::uint64_t received = 0;
  std::string failure;  // set by the write callback when it stops the transfer
};

long response_code(CURL* handle) {
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool is_redirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// The flag keeps the handler to one call, although on_body comes here for each piece and fetch
// once more at the end.
void announce_start(Transfer& t) {
  if (t.started) return;
  t.started = true;
  // libcurl gives -1 for an unknown length, which becomes nullopt; an announced length of 0 is
  // passed on as 0.
  curl_off_t length = -1;
  curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (t.handlers->started)
    t.handlers->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                    : std::nullopt);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Returning the full count tells libcurl the bytes were taken; a smaller one would abort the hop
  // before its new address could be read.
  if (is_redirect(response_code(t.handle))) return n;  // the body of a redirect is not the file
  announce_start(t);
  // Tested before the piece is handed on: with a limit of 10 and 8 bytes received, a piece of 2
  // passes and a piece of 3 is refused whole.
  if (t.received + n > t.options->max_bytes) {
    t.failure = "Refused a download larger than " + std::to_string(t.options->max_bytes) + " bytes";
    return CURL_WRITEFUNC_ERROR;
  }
  t.received += n;
  if (t.handlers->piece) {
    if (auto failure = t.handlers->piece({reinterpret_cast<const std::uint8_t*>(data), n})) {
      t.failure = *failure;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return n;
}

}  // namespace

void init_transfers() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> fetch(const std::string& url, const TransferOptions& options,
                                 const TransferHandlers& handlers) {
  init_transfers();
  std::string address = url;
  // hop counts the redirects already followed, so a limit of 5 allows six requests and fails on
  // the sixth redirect.
  for (int hop = 0;; ++hop) {
    // Redirects are followed here rather than by libcurl, so that each new address is checked
    // before anything is sent to it.
    if (!is_https_url(address))
      return (hop ? "Refused a redirect to a non-https address: " : "Refused a non-https address: ") +
             address;
    CurlPtr handle(curl_easy_init());
    if (!handle) return std::string("the transfer could not start");
    Transfer t;
    t.handle = handle.get();
    t.options = &options;
    t.handlers = &handlers;
    char error[CURL_ERROR_SIZE] = "";
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A status of 400 or above becomes an error code, so an error page never reaches the handlers
    // as if it were the file.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // This refuses by the announced length, while on_body catches bodies that announce none.
    // libcurl takes 0 as no limit, but on_body then still refuses the first byte.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    // A server that stops sending must not hold the transfer (and the update) forever.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.stall_seconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Yarvo Viewer updater");
    if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

    CURLcode rc = curl_easy_perform(h);
    // Looked at before rc, which would only report a write error when on_body stopped the
    // transfer.
    if (!t.failure.empty()) return t.failure;
    if (rc == CURLE_FILESIZE_EXCEEDED)
      return "Refused a download larger than " + std::to_string(options.max_bytes) + " bytes";
    if (rc != CURLE_OK) return std::string(error[0] ? error : curl_easy_strerror(rc));
    long code = response_code(h);
    if (is_redirect(code)) {
      char* next = nullptr;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
      if (!next || !*next) return std::string("a redirect without a new address");
      if (hop >= options.max_redirects) return std::string("too many redirects");
      // The text belongs to the handle, which is freed at the end of this round, so it is copied
      // into address first.
      address = next;
      continue;
    }
    announce_start(t);  // an empty body announces itself here
    return std::nullopt;
  }
}

// After a failure, body may still hold the pieces that arrived before it.
std::optional<std::string> fetch_text(const std::string& url, const TransferOptions& options,
                                      std::string& body) {
  body.clear();
  TransferHandlers handlers;
  handlers.piece = [&body](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return std::nullopt;
  };
  return fetch(url, options, handlers);
}

}  // namespace yarvo::updates
