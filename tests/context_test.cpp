/*
 * Checks the values the program starts from: its identity and window settings, the operations it
 * is granted, the web files built into it and the policy its page runs under. The context is built
 * from the page's script hash plus optional overrides, and the policy text is then derived from
 * that context, so a geocoding origin has to be validated before it can reach the policy. The
 * asset tests compare the embedded files with the build directory on disk, and one of them reads
 * the assets from several threads at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "base/quote.h"
#include "context/app_context.h"
#include "context/assets.h"

namespace fs = std::filesystem;
using namespace yarvo;

TEST(AppContext, IdentityWindowAndSettings) {
  AppContext ctx = build_app_context(script_hash());
  EXPECT_EQ(ctx.product_name, "Yarvo Viewer");
  EXPECT_EQ(ctx.version, "1.24.6");
  EXPECT_EQ(ctx.semver, (SemVer{1, 24, 6}));
  EXPECT_EQ(ctx.identifier, "com.yarvo.viewer");
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Yarvo Viewer");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_EQ(w.min_width, 640);
  EXPECT_EQ(w.min_height, 480);
  EXPECT_TRUE(w.maximized);
  EXPECT_TRUE(w.create && w.resizable && w.decorations && w.visible && w.focus);
  EXPECT_FALSE(w.fullscreen || w.center || w.always_on_top || w.transparent);
  EXPECT_EQ(ctx.build.frontend_dist, "../dist");
  EXPECT_EQ(ctx.build.icons.size(), 5u);
  EXPECT_EQ(ctx.build.icons.front(), "icons/32x32.png");
  // Nothing secret or installation-specific is compiled in by default.
  EXPECT_LE(ctx.updater.endpoints.size(), 1u);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The hash carries its own single quotes because it goes into the script-src directive
  // unchanged.
  EXPECT_EQ(ctx.script_hash.rfind("'sha256-", 0), 0u);
  EXPECT_EQ(ctx.script_hash.back(), '\'');
  EXPECT_EQ(ctx.default_icon.size(), 4096u);
}

// The host's service operations, with fs:stat (size and time, scoped as existence tests),
// image:heic_rendition, image:rendition and image:screen_copy (scoped as reads),
// dialog:set_labels, window:stage_area and window:empty_screen.
TEST(AppContext, PermissionSetHolds115OperationsAndSixScopes) {
  PermissionSet set = build_permission_set();
  EXPECT_EQ(set.grants.size(), 115u);
  // A set drops repeats, so a size equal to the number of grants proves that no operation appears
  // twice.
  std::set<std::string_view> unique;
  for (const auto& g : set.grants) unique.insert(g.operation);
  EXPECT_EQ(unique.size(), 115u) << "operations are named once";
  EXPECT_EQ(set.window, "main");
  ASSERT_EQ(set.scopes.size(), 6u);
  const char* patterns[] = {"**", "**", "$CACHE/**", "$CACHE/**", "**", "$CACHE/**"};
  for (int i = 0; i < 6; ++i) {
    // Scope ids count from 1 while the array counts from 0, so the third pattern belongs to id 3.
    // Reordering the scopes breaks this pairing.
    EXPECT_EQ(static_cast<int>(set.scopes[i].id), i + 1);
    EXPECT_EQ(set.scopes[i].pattern, patterns[i]);
  }
  // A failed ASSERT leaves the test at once, which keeps the next line from dereferencing a null
  // result.
  ASSERT_NE(set.find("fs:write_file"), nullptr);
  EXPECT_EQ(set.find("fs:write_file")->scope, FileScope::Write);
  ASSERT_NE(set.find("image:heic_rendition"), nullptr);
  EXPECT_EQ(set.find("image:heic_rendition")->scope, FileScope::Read);
  ASSERT_NE(set.find("image:rendition"), nullptr);
  EXPECT_EQ(set.find("image:rendition")->scope, FileScope::Read);
  ASSERT_NE(set.find("image:screen_copy"), nullptr);
  EXPECT_EQ(set.find("image:screen_copy")->scope, FileScope::Read);
  EXPECT_EQ(set.find("log:log"), nullptr);
}

TEST(AppContext, SemverParsing) {
  struct Case { const char* text; bool ok; };
  // Exactly three numeric parts are accepted. A lone 0 is fine but a leading zero, as in 01, is
  // not, and a pre-release suffix is refused even though semantic versioning itself allows one.
  const Case cases[] = {{"1.24.6", true}, {"0.0.0", true}, {"1.24", false}, {"1.24.6.1", false},
                        {"01.2.3", false}, {"1.2.x", false}, {"", false}, {"1.2.3-beta", false}};
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.ok) << c.text;
}

static std::string file_bytes(const fs::path& p) {
  // Binary mode prevents newline translation on Windows, which would make the comparison with the
  // embedded bytes fail.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Assets, EveryBuiltFileIsServedDecompressedUnderItsAbsolutePath) {
  fs::path dist = YARVO_WEB_DIST;
  std::size_t files = 0;
  for (const auto& de : fs::recursive_directory_iterator(dist)) {
    if (!de.is_regular_file()) continue;
    ++files;
    // The generic form uses forward slashes on every platform, so a file at js/app.js under the
    // build directory is looked up as /js/app.js.
    std::string key = "/" + fs::relative(de.path(), dist).generic_string();
    const Asset* asset = find_asset(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(decompress_asset(*asset), file_bytes(de.path())) << key;
  }
  // The loop above finds files that have no asset; the equal count catches the reverse, an asset
  // with no file behind it.
  EXPECT_EQ(all_assets().size(), files);
  EXPECT_NE(find_asset("/index.html"), nullptr);
  EXPECT_EQ(find_asset("index.html"), nullptr) << "keys are absolute";
  EXPECT_EQ(find_asset("/missing.js"), nullptr);
  EXPECT_EQ(find_asset(""), nullptr);
}

TEST(Assets, TheProgramsPageHasNoTestHooks) {
  // Only the test program's page (build/driven/) is built with the test driver; the program's own
  // page names none of the window objects tests reach the page through.
  for (const Asset* asset : all_assets()) {
    // The search needs the decompressed text, since a name would not show up in compressed bytes.
    std::string text = decompress_asset(*asset);
    for (const char* hook : {"__yarvo_driver", "__yarvo_root", "__yarvo_bridge"})
      EXPECT_EQ(text.find(hook), std::string::npos) << asset->path << " names " << hook;
  }
}

TEST(Assets, PreparedFilesAreDecompressedOnceAndKept) {
  // Callers on several threads while the background preparation runs: each file is decompressed
  // once, and every caller gets the same kept text.
  prepare_assets_in_background();
  // One list per thread, all created before the threads start, so each thread appends to its own
  // list without a lock and the captured references stay valid.
  std::vector<std::vector<const std::string*>> seen(4);
  std::vector<std::thread> callers;
  for (auto& list : seen)
    callers.emplace_back([&list] {
      // Keeps the address rather than a copy of the text, so the check after the joins can tell
      // one shared string from equal duplicates.
      for (const Asset* asset : all_assets()) list.push_back(&served_asset(*asset));
    });
  // The lists may be read only after every join, and destroying a thread that is still joinable
  // would end the program.
  for (auto& c : callers) c.join();
  for (std::size_t i = 0; i < all_assets().size(); ++i) {
    const Asset& asset = *all_assets()[i];
    EXPECT_TRUE(asset_ready(asset)) << asset.path;
    // Compares the kept text with a separate decompression, so a wrong result shared by all
    // threads would still be noticed.
    EXPECT_EQ(*seen[0][i], decompress_asset(asset)) << asset.path;
    for (const auto& list : seen) EXPECT_EQ(list[i], seen[0][i]) << asset.path << ": one kept text";
  }
}

TEST(Assets, ContentTypesFollowTheExtension) {
  for (const Asset* a : all_assets()) {
    std::string ext = fs::path(std::string(a->path)).extension().string();
    const std::map<std::string, std::string> expected = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
        {".png", "image/png"},  {".svg", "image/svg+xml"}};
    auto it = expected.find(ext);
    // Extensions outside the table are passed over, so a new kind of file is not checked until it
    // gets a row.
    if (it != expected.end()) {
      EXPECT_EQ(a->content_type, it->second) << a->path;
    }
  }
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
}

TEST(StartupArgs, QuotedForm) {
  struct Case { std::vector<std::string> args; const char* quoted; };
  const Case cases[] = {
      {{}, "[]"},
      {{"/usr/bin/yarvo-viewer"}, R"(["/usr/bin/yarvo-viewer"])"},
      {{"a", "b c"}, R"(["a", "b c"])"},
      {{"say \"hi\""}, R"(["say \"hi\""])"},
      {{"C:\\dir"}, R"(["C:\\dir"])"},
      {{"line\nnext\ttab\rret"}, R"(["line\nnext\ttab\rret"])"},
      {{std::string("nul\0x", 5), "\x1b[0m"}, R"(["nul\0x", "\u{1b}[0m"])"},
      {{"photo é.jpg"}, R"(["photo é.jpg"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_args(c.args), c.quoted);
}

TEST(AppContext, GeocodingServiceIsThePublicOneByDefaultAndOverridable) {
  AppContext ctx = build_app_context(script_hash());
  EXPECT_EQ(ctx.geocoding.origin, "https://nominatim.openstreetmap.org");
  EXPECT_EQ(ctx.user_agent, "YarvoViewer/1.9.0");
  ContextOverrides local;
  // The trailing slash is dropped, leaving a bare origin.
  local.geocoding_origin = "http://127.0.0.1:8123/";
  EXPECT_EQ(build_app_context(script_hash(), local).geocoding.origin, "http://127.0.0.1:8123");
  // A semicolon ends a directive in the policy, so this text would add a script-src of its own.
  // Building the context throws instead of falling back to the default.
  local.geocoding_origin = "http://127.0.0.1:8123; script-src *";
  EXPECT_THROW(build_app_context(script_hash(), local), std::runtime_error);
}

// An origin is a scheme, a host and an optional port, with at most a single slash after it. Ports
// run up to 65535, so 65536 is refused, as is a colon with no digits. Spaces, semicolons and
// quotes are refused because they have meaning in the policy text.
TEST(AppContext, ServiceOrigins) {
  struct Case {
    const char* text;
    const char* origin;  // nullptr: refused
  } cases[] = {
      {"https://nominatim.openstreetmap.org", "https://nominatim.openstreetmap.org"},
      {"https://geo.example.org/", "https://geo.example.org"},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"http://[::1]:8123", "http://[::1]:8123"},
      {"https://localhost:65535", "https://localhost:65535"},
      {"", nullptr},
      {"nominatim.openstreetmap.org", nullptr},
      {"ftp://geo.example.org", nullptr},
      {"https://", nullptr},
      {"https://geo.example.org/reverse", nullptr},
      {"https://geo.example.org?x=1", nullptr},
      {"https://user@geo.example.org", nullptr},
      {"https://geo.example.org:", nullptr},
      {"https://geo.example.org:65536", nullptr},
      {"https://geo.example.org:80a", nullptr},
      {"https://geo.example.org *", nullptr},
      {"https://geo.example.org;default-src *", nullptr},
      {"https://'self'", nullptr},
      {"https://[::1", nullptr},
      {"https://[]:80", nullptr},
      {"https://.example.org", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = parse_service_origin(c.text);
    if (c.origin) {
      ASSERT_TRUE(origin.has_value()) << c.text;
      EXPECT_EQ(*origin, c.origin) << c.text;
    } else {
      EXPECT_FALSE(origin.has_value()) << c.text;
    }
  }
}

TEST(AppContext, ContentSecurityPolicyAllowsOurSchemeAndTheGeocodingServiceOnly) {
  AppContext ctx = build_app_context(script_hash());
  std::string policy = content_security_policy(ctx);
  // Returns the text between a directive's name and the next semicolon. For "default-src 'self';"
  // at position 0 the semicolon is at 18, and 18 - 0 - 11 - 1 gives the 6 characters of 'self'.
  // The last directive may have no semicolon, and then npos as the length takes the rest. An
  // absent directive gives an empty string, which fails the comparisons below.
  auto directive = [&](const std::string& name) {
    auto at = policy.find(name + " ");
    if (at == std::string::npos) return std::string();
    auto end = policy.find(';', at);
    return policy.substr(at + name.size() + 1, end == std::string::npos ? end : end - at - name.size() - 1);
  };
  EXPECT_EQ(directive("default-src"), "'self'");
  EXPECT_EQ(directive("script-src"), "'self' 'unsafe-eval' " + ctx.script_hash);
  EXPECT_EQ(directive("connect-src"), "'self' blob: https://nominatim.openstreetmap.org");
  EXPECT_EQ(directive("object-src"), "'none'");
  EXPECT_EQ(directive("style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(directive("worker-src"), "'self' blob:");
  // Searches the whole policy, so a wildcard in a directive not listed above fails too.
  EXPECT_EQ(policy.find("*"), std::string::npos);
}
