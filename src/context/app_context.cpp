#include "context/app_context.h"

#include <charconv>
#include <stdexcept>

namespace yarvo {

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    if (*p == '0' && p + 1 < end && p[1] >= '0' && p[1] <= '9') return std::nullopt;  // 01
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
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
  if (scheme_end == std::string::npos || scheme_end == 0 || url.size() == scheme_end + 3)
    throw std::runtime_error("invalid development address: " + url);
}

// The program's icon at 32 x 32: a rounded blue square with a white "photo" mark.
void draw_default_icon(std::array<unsigned char, 32 * 32 * 4>& px) {
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      unsigned char* p = &px[static_cast<std::size_t>((y * 32 + x) * 4)];
      int dx = x < 4 ? 4 - x : (x > 27 ? x - 27 : 0);
      int dy = y < 4 ? 4 - y : (y > 27 ? y - 27 : 0);
      bool inside = dx * dx + dy * dy <= 16;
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

AppContext build_app_context(std::string_view page_script_hash) {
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
  auto semver = parse_semver(ctx.version);
  if (!semver) throw std::runtime_error("invalid version: " + ctx.version);
  ctx.semver = *semver;
  ctx.script_hash = std::string(page_script_hash);
  ctx.permissions = build_permission_set();
  draw_default_icon(ctx.default_icon);
  return ctx;
}

}  // namespace yarvo
