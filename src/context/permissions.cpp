// The grants of the host's built-in services: window "main", embedded pages only. The host serves
// only some of the granted operations (tests/data/command_contract.json says which); a granted
// operation with no handler is answered "not available".
#include "context/app_context.h"

namespace yarvo {
namespace {

constexpr std::string_view kPlainOperations[] = {
    // application information
    "app:version", "app:name", "app:shell_version", "app:identifier", "app:bundle_type",
    "app:register_listener", "app:remove_listener",
    // events
    "event:listen", "event:unlisten", "event:emit", "event:emit_to",
    // images
    "image:new", "image:from_bytes", "image:from_path", "image:rgba", "image:size",
    // menus
    "menu:new", "menu:append", "menu:prepend", "menu:insert", "menu:remove", "menu:remove_at",
    "menu:items", "menu:get", "menu:popup", "menu:create_default", "menu:set_as_app_menu",
    "menu:set_as_window_menu", "menu:text", "menu:set_text", "menu:is_enabled",
    "menu:set_enabled", "menu:set_accelerator", "menu:set_as_windows_menu_for_nsapp",
    "menu:set_as_help_menu_for_nsapp", "menu:is_checked", "menu:set_checked", "menu:set_icon",
    // paths
    "path:resolve_directory", "path:resolve", "path:normalize", "path:join", "path:dirname",
    "path:extname", "path:basename", "path:is_absolute",
    // resources
    "resources:close",
    // tray
    "tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon", "tray:set_menu",
    "tray:set_tooltip", "tray:set_title", "tray:set_visible", "tray:set_temp_dir_path",
    "tray:set_icon_as_template", "tray:set_show_menu_on_left_click",
    // web views
    "webview:get_all_webviews", "webview:webview_position", "webview:webview_size",
    "webview:internal_toggle_devtools",
    // windows: queries and the full-screen switch
    "window:available_monitors", "window:cursor_position", "window:get_all_windows",
    "window:inner_position", "window:inner_size", "window:outer_position", "window:outer_size",
    "window:internal_toggle_maximize", "window:is_always_on_top", "window:is_closable",
    "window:is_decorated", "window:is_enabled", "window:is_focused", "window:is_fullscreen",
    "window:is_maximizable", "window:is_maximized", "window:is_minimizable",
    "window:is_minimized", "window:is_resizable", "window:is_visible",
    "window:monitor_from_point", "window:primary_monitor", "window:scale_factor",
    "window:theme", "window:title", "window:current_monitor", "window:set_fullscreen",
    // Where the page lays its stage's picture, and that it is on screen: the window draws the
    // photo of the next launch there until the page draws its own.
    "window:stage_area",
    // The start screen is drawn: the window keeps its picture for a launch with nothing to open.
    "window:empty_screen",
    // dialogs
    "dialog:ask", "dialog:confirm", "dialog:message", "dialog:open", "dialog:save",
    // The button labels of the page's alerts and confirmations, in the
    // interface language (the host shows them as its own dialogs).
    "dialog:set_labels",
    // process
    "process:exit", "process:restart",
    // updates
    "updater:check", "updater:download", "updater:install", "updater:download_and_install",
};

constexpr Grant kFileGrants[] = {
    {"fs:read_file", FileScope::Read},
    {"fs:read_dir", FileScope::List},
    {"fs:exists", FileScope::Exists},
    // Size and modification time, so the page can tell a cache file made from an older version
    // of its picture. It reveals nothing that reading does not.
    {"fs:stat", FileScope::Exists},
    {"fs:open", FileScope::Write},
    {"fs:write", FileScope::Write},
    {"fs:write_file", FileScope::Write},
    {"fs:mkdir", FileScope::Mkdir},
    {"fs:remove", FileScope::Remove},
    // The core's renditions of pictures the web view cannot draw (HEIC/HEIF, TIFF), which the
    // page could make itself from the bytes that reading gives; a rendition goes to the
    // program's own cache.
    {"image:heic_rendition", FileScope::Read},
    {"image:rendition", FileScope::Read},
    // A photo made small enough for the stage, with its natural size; the page could make it
    // from the bytes that reading gives.
    {"image:screen_copy", FileScope::Read},
};

constexpr ScopeRule kScopes[] = {
    {FileScope::Read, "**"},         {FileScope::List, "**"},
    {FileScope::Write, "$CACHE/**"}, {FileScope::Mkdir, "$CACHE/**"},
    {FileScope::Exists, "**"},       {FileScope::Remove, "$CACHE/**"},
};

}  // namespace

PermissionSet build_permission_set() {
  PermissionSet set;
  for (auto op : kPlainOperations) set.grants.push_back({op, FileScope::None});
  for (const auto& g : kFileGrants) set.grants.push_back(g);
  set.scopes.assign(std::begin(kScopes), std::end(kScopes));
  return set;
}

const Grant* PermissionSet::find(std::string_view operation) const {
  for (const auto& g : grants)
    if (g.operation == operation) return &g;
  return nullptr;
}

}  // namespace yarvo
