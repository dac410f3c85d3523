/*
 * Turns a folder name such as "pictures" into a path in two steps: the name is matched to an
 * enumerator, then the enumerator to a path. The second step works only from a UserDirsSource, so
 * its rules can run on made-up inputs. The overload with one argument fills that struct from the
 * running system on each call; nothing is cached here.
 */
#include "platform/user_dirs.h"

#include <glib.h>

namespace yarvo::platform {
namespace {

struct FolderName {
  std::string_view name;
  StandardFolder folder;
};

constexpr FolderName kNames[] = {
    {"cache", StandardFolder::Cache},         {"home", StandardFolder::Home},
    {"desktop", StandardFolder::Desktop},     {"documents", StandardFolder::Documents},
    {"pictures", StandardFolder::Pictures},   {"downloads", StandardFolder::Downloads},
    {"volumes", StandardFolder::Volumes},
};

// Drops trailing "/" (never the root's own) so that "/home/me/" and "/home/me" compare equal.
std::string_view without_trailing_slash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string special_or_fallback(const char* xdg, const std::string& home,
                                std::string_view fallback_name) {
  // Both sides lose trailing slashes before the comparison, so a home of "/home/me/" and an XDG
  // folder of "/home/me" count as the same and give "/home/me/Desktop".
  if (xdg && xdg[0] == '/' && without_trailing_slash(xdg) != without_trailing_slash(home))
    return std::string(xdg);
  std::string base(without_trailing_slash(home));
  // A home of "/" already ends in the separator and gives "/Desktop", not "//Desktop".
  if (base != "/") base += '/';
  return base + std::string(fallback_name);
}

}  // namespace

std::optional<StandardFolder> parse_standard_folder(std::string_view name) {
  for (const auto& entry : kNames)
    if (entry.name == name) return entry.folder;
  return std::nullopt;
}

std::string standard_folder_path(StandardFolder which, const UserDirsSource& source) {
  switch (which) {
    case StandardFolder::Cache: return source.cache;
    case StandardFolder::Home: return source.home;
    case StandardFolder::Desktop: return special_or_fallback(source.desktop, source.home, "Desktop");
    case StandardFolder::Documents:
      return special_or_fallback(source.documents, source.home, "Documents");
    case StandardFolder::Pictures:
      return special_or_fallback(source.pictures, source.home, "Pictures");
    case StandardFolder::Downloads:
      return special_or_fallback(source.downloads, source.home, "Downloads");
    case StandardFolder::Volumes:
      return (source.run_media_exists ? "/run/media/" : "/media/") + source.user;
  }
  // Reached only when `which` holds no declared enumerator.
  return source.home;
}

UserDirsSource system_user_dirs() {
  UserDirsSource source;
  source.home = g_get_home_dir();
  source.cache = g_get_user_cache_dir();
  // GLib owns these strings and may answer null; the struct keeps only the pointers, so they must
  // not be freed.
  source.desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  source.documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  source.pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  source.downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  source.user = g_get_user_name();
  // Needs `user` filled in first, since the tested path is built from it.
  source.run_media_exists = g_file_test(("/run/media/" + source.user).c_str(), G_FILE_TEST_IS_DIR);
  return source;
}

std::string standard_folder_path(StandardFolder which) {
  return standard_folder_path(which, system_user_dirs());
}

}  // namespace yarvo::platform
