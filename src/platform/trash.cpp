/*
 * Moves an item to the trash through GIO; an empty result means success.
 */
#include "platform/trash.h"

#include <gio/gio.h>

#include "platform/gobject_ptr.h"

namespace yarvo::platform {

std::optional<std::string> move_to_trash(const std::string& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GErrorPtr error;
  if (g_file_trash(file.get(), nullptr, error.out())) return std::nullopt;
  // The fixed text covers a failure that set no error.
  return error ? error.message() : std::string("the item could not be moved to the Trash");
}

}  // namespace yarvo::platform
