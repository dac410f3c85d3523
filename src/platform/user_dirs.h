// The user's standard folders: home, cache, desktop, documents, pictures and downloads, and the
// folder that holds the mounted volumes.
// The XDG user folders are used when they are set up; otherwise the usual names below HOME, so
// that a lookup never fails on a machine without them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yarvo::platform {

enum class StandardFolder { Cache, Home, Desktop, Documents, Pictures, Downloads, Volumes };

// "cache", "home", "desktop", "documents", "pictures", "downloads", "volumes"; nullopt for
// anything else.
std::optional<StandardFolder> parse_standard_folder(std::string_view name);

// What the lookup is made from: the home and cache folders, and the XDG user folder of each
// kind (null or empty when the system has none).
struct UserDirsSource {
  std::string home;
  std::string cache;
  const char* desktop = nullptr;
  const char* documents = nullptr;
  const char* pictures = nullptr;
  const char* downloads = nullptr;
  std::string user;               // the login name
  bool run_media_exists = false;  // /run/media/<user> is there (udisks mounts volumes there)
};

// The folder of one kind from explicit inputs. An XDG user folder that is missing, relative or
// the home folder itself (the XDG tools' way of switching one off) gives HOME + "/Desktop",
// "/Documents", "/Pictures" or "/Downloads" instead. The volumes folder is /run/media/<user>
// when it exists, else /media/<user>.
std::string standard_folder_path(StandardFolder which, const UserDirsSource& source);

// The same, from the running system (GLib's XDG lookup).
UserDirsSource system_user_dirs();
std::string standard_folder_path(StandardFolder which);

}  // namespace yarvo::platform
