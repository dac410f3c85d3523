/*
 * Gives tests throwaway folders and a private environment, with small helpers to list, read and
 * write files. Both folder types take a unique directory under one scratch base and delete it when
 * destroyed. TempHome also points process-wide variables into its folder and puts the old values
 * back, so overlapping instances must end in reverse order of creation.
 */
#include "support/test_env.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace yarvo::test {
namespace {

// Below the build tree, which is on a real disk (unlike /tmp on some machines).
fs::path scratch_base() {
  const char* env = std::getenv("YARVO_TEST_SCRATCH");
  // An empty variable counts as unset; the fallback depends on the working directory at the time
  // of the call.
  fs::path base = env && *env ? fs::path(env) : fs::current_path() / "test-scratch";
  fs::create_directories(base);
  return base;
}

fs::path make_unique_dir(const std::string& prefix) {
  // mkdtemp overwrites the six X's in place, so it needs a writable string, which then holds the
  // real name.
  std::string tmpl = (scratch_base() / (prefix + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return fs::path(tmpl);
}

}  // namespace

TempHome::TempHome() : root_(make_unique_dir("home-")) {
  const std::pair<const char*, fs::path> vars[] = {
      {"HOME", home()},
      {"XDG_CACHE_HOME", cache()},
      {"XDG_DATA_HOME", data()},
      {"XDG_CONFIG_HOME", root_ / "home/.config"},
      {"XDG_RUNTIME_DIR", root_ / "runtime"},
  };
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name);
    // Copied before setenv, which may invalidate the old pointer. The marker tells an unset
    // variable from an empty one, so the destructor knows which to remove.
    saved_.emplace_back(name, old ? old : std::string("\x01unset"));
    fs::create_directories(value);
    setenv(name, value.c_str(), 1);
  }
  // Exactly 0700 whatever the umask, as the XDG rules demand of a runtime folder.
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  // The debug log has a fixed name outside HOME; its lines go to a file of this home instead.
  const char* old_log = std::getenv("YARVO_DEBUG_LOG");
  saved_.emplace_back("YARVO_DEBUG_LOG", old_log ? old_log : std::string("\x01unset"));
  setenv("YARVO_DEBUG_LOG", debug_log().c_str(), 1);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value == "\x01unset") unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
  }
  std::error_code ec;
  // The error_code form does not throw on a failed removal; an exception leaving a destructor
  // would end the test program.
  fs::remove_all(root_, ec);
}

TempDir::TempDir() : path_(make_unique_dir("dir-")) {}
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<unsigned char> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Replaces existing content; the parent folder must already exist.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

void write_bytes(const fs::path& p, const std::vector<unsigned char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace yarvo::test
