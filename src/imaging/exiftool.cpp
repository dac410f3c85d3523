/*
 * Runs the program synchronously through GLib and condenses the outcome into one result. Standard
 * output is kept whenever the child started, even if it failed; the message is filled only on
 * failure.
 */
#include "imaging/exiftool.h"

#include <glib.h>
#include <sys/wait.h>

#include "platform/gobject_ptr.h"

namespace yarvo {
namespace {

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

ExifToolRun run_exiftool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("exiftool"));
  // These pointers borrow from args, which outlives the blocking call below.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ExifToolRun run;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  GErrorPtr error;
  const gboolean started =
      g_spawn_sync(nullptr, argv.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                   nullptr, nullptr, &out, &err, &wait_status, error.out());
  GCharPtr out_holder(out), err_holder(err);
  if (!started) {
    run.message = error.message();
    return run;
  }
  run.output = out ? out : "";
  // A child ended by a signal has no exit status, so status stays -1 and the run counts as failed.
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  run.ok = run.status == 0;
  if (!run.ok) {
    // Standard error is preferred, then standard output, then a built text, so a failed child
    // never leaves the message empty.
    run.message = trimmed(err);
    if (run.message.empty()) run.message = trimmed(out);
    if (run.message.empty()) run.message = "exiftool ended with status " + std::to_string(run.status);
  }
  return run;
}

}  // namespace yarvo
