// Shared pieces of the built-in services (each group registers its own operations).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "host/launch_frame.h"

namespace yarvo::host {

void register_app_services();      // app:version, app:name
void register_path_services();     // path:resolve_directory, path:resolve
void register_dialog_services();   // dialog:open, dialog:ask, dialog:message
void register_file_services();     // fs:read_file, fs:write_file, fs:exists, fs:stat, fs:mkdir,
                                   // fs:remove
void register_process_services();  // process:exit, process:restart
void register_window_services();   // window:set_fullscreen, window:is_fullscreen; focus events
void register_update_services();   // updater:check, updater:download, updater:install,
                                   // updater:download_and_install
void register_script_dialog_services();  // dialog:set_labels
void register_image_services();    // image:heic_rendition
void register_launch_frame_services();  // window:stage_area
// Lays the launch picture that has arrived over the web view (the window exists now).
void show_launch_picture_when_ready();
// Starts making the launch picture on a thread of its own, for the window's first frame: the
// photo of `path` (a file or folder named on the command line) fitted where `area` lays the
// stage's picture, or with no path the page's start screen as last kept. True when one is being
// made; false when there is nothing to show before the page.
bool prepare_launch_picture(const std::string& path, const StageArea& area, const std::string& identifier);
// Starts loading the page: at once, or, when the web view is deferred (view_deferred), once the
// window's first frame is on screen (starting the web process holds the main thread a while).
void load_main_view_after_launch_frame();

CommandAnswer json_answer(const nlohmann::json& value);
CommandAnswer null_answer();

// An optional argument: absent and null both count as missing. A present value of the wrong
// type is an error, reported by `invalid_args`.
std::optional<std::string> text_arg(const ServiceRequest& request, const char* key, bool& bad);
std::optional<bool> bool_arg(const ServiceRequest& request, const char* key, bool& bad);
CommandAnswer invalid_args(const ServiceRequest& request, const char* key);

// Runs `work` on a worker thread and hands its answer to `reply` on the main thread.
void answer_off_main_thread(std::function<CommandAnswer()> work, Reply reply);

// The worker threads that keep their own order: the file service, and the renditions the core
// makes for the page.
enum class Lane { Files, Renditions };
// Runs `work` on the lane's thread after everything queued there before it, and hands its
// answer to `reply` on the main thread.
void answer_in_order(Lane lane, std::function<CommandAnswer()> work, Reply reply);

// Quits the application's loop (on the main thread, after the current request is answered).
void quit_application(int status);

}  // namespace yarvo::host
