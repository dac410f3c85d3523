/*
 * Builds the application's settings record at start-up and derives the page's security policy from
 * it. Text settings pass through small strict parsers that return nothing on bad input; the
 * builder turns that into an exception, so a caller never receives a half-filled record. The
 * policy text relies on this order, since it pastes in the service origin that the builder has
 * already checked and normalised.
 */
#include "context/app_context.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace yarvo {

// Reads three numbers in one pass, with a dot required after the first two and nothing allowed
// after the third. "1.24.6" gives {1, 24, 6}; "1.24", "1.24.6-beta" and "1.024.6" give nullopt.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    if (*p == '0' && p + 1 < end && p[1] >= '0' && p[1] <= '9') return std::nullopt;  // 01
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // The digit check above has already ruled out an empty part, so what fails here is a number
    // too large for 64 bits.
    if (ec != std::errc()) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return v;
}

namespace {

// A minimal check of the development address: scheme "://" host [":" port] "/"...
void check_url(const std::string& url) {
  auto scheme_end = url.find("://");
  // Refuses a missing or empty scheme and an address that ends right after "://". The host, port
  // and path are not looked at.
  if (scheme_end == std::string::npos || scheme_end == 0 || url.size() == scheme_end + 3)
    throw std::runtime_error("invalid development address: " + url);
}

// The program's icon at 32 x 32: a rounded blue square with a white "photo" mark.
void draw_default_icon(std::array<unsigned char, 32 * 32 * 4>& px) {
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      unsigned char* p = &px[static_cast<std::size_t>((y * 32 + x) * 4)];
      // dx and dy measure how far the pixel lies beyond the inner square 4..27, and are 0 within
      // it. Comparing with radius 4 rounds the corners: (1, 1) gives 9 + 9 = 18 and is
      // transparent, while (2, 1) gives 4 + 9 = 13 and is drawn.
      int dx = x < 4 ? 4 - x : (x > 27 ? x - 27 : 0);
      int dy = y < 4 ? 4 - y : (y > 27 ? y - 27 : 0);
      bool inside = dx * dx + dy * dy <= 16;
      // The slope rises one row for every two columns towards the middle: at x = 6 the white
      // begins at y = 18, at x = 15 and 16 at y = 14. It ends at y = 25 throughout.
      bool mountain = y > 20 - (x < 16 ? x / 2 : (31 - x) / 2) && y < 26 && x > 5 && x < 26;
      bool sun = (x - 22) * (x - 22) + (y - 10) * (y - 10) <= 9;
      if (!inside) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else if (mountain || sun) {
        p[0] = p[1] = p[2] = 255;
        p[3] = 255;
      } else {
        p[0] = 0x3b; p[1] = 0x82; p[2] = 0xf6; p[3] = 255;
      }
    }
  }
}

}  // namespace

std::optional<std::string> parse_service_origin(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string_view rest;
  if (text.starts_with("https://")) rest = text.substr(8);
  else if (text.starts_with("http://")) rest = text.substr(7);
  else return std::nullopt;
  if (rest.empty()) return std::nullopt;
  std::string_view host = rest, port;
  if (rest.front() == '[') {  // [IPv6]:port
    auto close = rest.find(']');
    // Refuses an unclosed bracket and the empty "[]". Inside the brackets only the characters are
    // checked, not whether they form a real address.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    for (char c : rest.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    host = rest.substr(0, close + 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return std::nullopt;
      port = rest.substr(close + 2);
      if (port.empty()) return std::nullopt;
    }
  } else {
    auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') return std::nullopt;
    for (char c : host)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return std::nullopt;
  }
  // The length and digit checks must come before std::stoul, which would throw on other text. Five
  // digits always fit, so 99999 converts and is then refused by the range check.
  if (port.size() > 5) return std::nullopt;
  for (char c : port)
    if (c < '0' || c > '9') return std::nullopt;
  if (!port.empty() && std::stoul(std::string(port)) > 65535) return std::nullopt;
  return std::string(text);
}

// The hash and the origin are pasted in as they are, so neither may hold a space or semicolon,
// which would start a new source or directive. The origin parser admits neither character. The
// hash must already carry its single quotes.
std::string content_security_policy(const AppContext& ctx) {
  // No inline script runs. Building functions from text stays allowed: the HEIC decoder's
  // worker, started from a blob: URL, inherits this policy and makes its bindings that way.
  std::string script = "'self' 'unsafe-eval'";
  if (!ctx.script_hash.empty()) script += " " + ctx.script_hash;
  std::string connect = "'self' blob:";
  if (!ctx.geocoding.origin.empty()) connect += " " + ctx.geocoding.origin;
  return "default-src 'self'; script-src " + script +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; font-src 'self' data:"
         "; media-src 'self' blob:; worker-src 'self' blob:; connect-src " + connect +
         "; object-src 'none'; base-uri 'self'; form-action 'none'";
}

AppContext build_app_context(std::string_view page_script_hash,
                             const ContextOverrides& overrides) {
  AppContext ctx;
  ctx.product_name = "Yarvo Viewer";
  ctx.version = "1.24.6";
  ctx.identifier = "com.yarvo.viewer";
  ctx.author = "you";
  ctx.description = "A Yarvo Viewer app";
  ctx.windows.push_back(WindowConfig{});
  ctx.build.frontend_dist = "../dist";
  ctx.build.dev_url = "http://localhost:5199/";
  check_url(ctx.build.dev_url);
  ctx.build.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                     "icons/icon.icns", "icons/icon.ico"};
  if (std::string_view(YARVO_UPDATE_ENDPOINT).size() > 0)
    ctx.updater.endpoints.push_back(YARVO_UPDATE_ENDPOINT);
  ctx.updater.pubkey = YARVO_UPDATE_PUBKEY;
  // An override replaces the compiled-in service address but goes through the same parser, so a
  // bad one also stops the start-up.
  std::string geocoding = overrides.geocoding_origin.value_or(YARVO_GEOCODING_SERVICE);
  auto origin = parse_service_origin(geocoding);
  if (!origin) throw std::runtime_error("invalid reverse-geocoding service: " + geocoding);
  ctx.geocoding.origin = *origin;
  auto semver = parse_semver(ctx.version);
  if (!semver) throw std::runtime_error("invalid version: " + ctx.version);
  ctx.semver = *semver;
  ctx.script_hash = std::string(page_script_hash);
  ctx.permissions = build_permission_set();
  draw_default_icon(ctx.default_icon);
  return ctx;
}

}  // namespace yarvo
