// Test helpers: a private HOME and XDG folders on a real disk (the Trash refuses tmpfs), and
// small file utilities. No test ever touches the user's own folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace yarvo::test {

// Makes a fresh folder below the build tree (a real disk) and points HOME, XDG_CACHE_HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at folders inside it for its lifetime, and
// the debug log at a file inside it.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path cache() const { return root_ / "home/.cache"; }
  std::filesystem::path data() const { return root_ / "home/.local/share"; }
  // Where the debug log is written while this home is in use (YARVO_DEBUG_LOG).
  std::filesystem::path debug_log() const { return root_ / "yarvo-debug.log"; }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// A fresh empty folder on a real disk, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& p);
std::vector<unsigned char> read_bytes(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);
void write_bytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes);
// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

}  // namespace yarvo::test
