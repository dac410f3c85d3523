// The compiled-in application context: identity, the one window, update, security and build
// settings, the embedded page files, the default icon and the permission set of the host's
// built-in services. Built once at start-up, read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  bool operator==(const SemVer&) const = default;
};

// Parses "MAJOR.MINOR.PATCH" (no pre-release or build parts); nullopt when it is not one.
std::optional<SemVer> parse_semver(std::string_view text);

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title = "Yarvo Viewer";
  int width = 800, height = 600;
  // The smallest the window may be made: the page's toolbar and edit bars still fit (folded).
  int min_width = 640, min_height = 480;
  bool maximized = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true, visible = true, focus = true, focusable = true;
  bool center = false, fullscreen = false, transparent = false, always_on_top = false,
       always_on_bottom = false, visible_on_all_workspaces = false, content_protected = false,
       skip_taskbar = false, hidden_title = false, accept_first_mouse = false;
  bool drag_drop_enabled = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // one address, or none when the build supplied none
  std::string pubkey;                  // base64 minisign public key; empty when not supplied
};

// The reverse-geocoding service the page asks for place names: an origin, "https://host" or
// "http://host:port", with nothing after it. An installation setting, like the update feed.
struct GeocodingConfig {
  std::string origin;
};

struct BuildConfig {
  std::string frontend_dist = "../dist";
  std::string dev_url = "http://localhost:5199/";
  std::vector<std::string> icons;
};

// ---- Permission set of the host's built-in services ----------------------------------------

enum class FileScope : int {
  None = 0,
  Read = 1,       // "**"
  List = 2,       // "**"
  Write = 3,      // "$CACHE/**"
  Mkdir = 4,      // "$CACHE/**"
  Exists = 5,     // "**"
  Remove = 6,     // "$CACHE/**"
};

struct Grant {
  std::string_view operation;  // "service:operation"
  FileScope scope = FileScope::None;
};

struct ScopeRule {
  FileScope id;
  std::string_view pattern;  // "**" or "$CACHE/**"
};

struct PermissionSet {
  std::string window = "main";  // the one window label the grants hold for
  bool local_pages_only = true;
  std::vector<Grant> grants;    // every operation the page may ask of the host's services
  std::vector<ScopeRule> scopes;  // the six file scopes, numbered 1 to 6
  const Grant* find(std::string_view operation) const;
};

PermissionSet build_permission_set();

struct AppContext {
  std::string product_name = "Yarvo Viewer";
  std::string version = "1.24.6";
  SemVer semver;
  std::string identifier = "com.yarvo.viewer";
  std::string author;       // empty: this build names no author
  std::string description;  // empty: this build carries no description
  std::vector<WindowConfig> windows;
  BuildConfig build;
  UpdaterConfig updater;
  GeocodingConfig geocoding;
  std::string user_agent = "YarvoViewer/1.9.0";  // sent by the web view with every request
  std::string script_hash;
  PermissionSet permissions;
  std::array<unsigned char, 32 * 32 * 4> default_icon{};  // RGBA, rows from the top
};

// Installation settings that a build for the end-to-end tests takes from its environment
// instead of the compiled-in values; the program's own build passes none.
struct ContextOverrides {
  std::optional<std::string> geocoding_origin;
};

// Builds the record from constants and the embedded page's script hash; throws
// std::runtime_error when a compiled-in or overriding value does not parse (the development
// address, the version, the geocoding service's origin).
AppContext build_app_context(std::string_view page_script_hash,
                             const ContextOverrides& overrides = {});

// The origin of a service setting ("https://host", "http://host:port"), without a trailing
// slash; nullopt when the text is not one: another scheme, a path, a query, user information,
// or any character outside host names, IPv6 brackets and ports.
std::optional<std::string> parse_service_origin(std::string_view text);

// The page's content security policy: scripts and styles only from our own scheme (the script
// also by its hash), pictures and workers also from blob: URLs, and connections only to our own
// scheme and the geocoding service.
std::string content_security_policy(const AppContext& ctx);

}  // namespace yarvo
