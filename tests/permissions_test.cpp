// The permission check of the built-in services: grants, window, origin and file scopes.
#include "host/permissions.h"

#include <gtest/gtest.h>

#include <climits>

#include <filesystem>

#include "support/test_env.h"

namespace fs = std::filesystem;
using yarvo::build_permission_set;
using yarvo::host::check_service_request;
using yarvo::host::resolve_path;
using yarvo::host::ServiceRequest;

namespace {

// The defaults describe a caller that passes the window and origin checks, so a test has to name
// just the part it wants to vary.
ServiceRequest request(std::string op, std::string window = "main", bool local = true,
                       nlohmann::json args = nlohmann::json::object()) {
  ServiceRequest r;
  r.operation = std::move(op);
  r.window_label = std::move(window);
  r.from_local_page = local;
  r.args = std::move(args);
  return r;
}

// The name becomes part of the gtest name, so it must be unique in the table and consist of
// letters, digits and underscores.
struct GrantCase {
  const char* name;
  const char* operation;
  const char* window;
  bool local;
  bool allowed;
};

// Gtest finds this through the argument's namespace and shows the case by name; without it, it
// would print the raw bytes of the struct.
void PrintTo(const GrantCase& c, std::ostream* os) { *os << c.name; }

class Grants : public testing::TestWithParam<GrantCase> {};

TEST_P(Grants, AllowOnlyGrantedOperationsFromMainAndOurPage) {
  const auto& c = GetParam();
  // An empty verdict means allowed, a text is the reason for the refusal. The cache folder given
  // here does not exist, which is harmless because the table has no file operation in it.
  auto verdict = check_service_request(build_permission_set(),
                                       request(c.operation, c.window, c.local), "/nonexistent");
  EXPECT_EQ(!verdict.has_value(), c.allowed) << verdict.value_or("allowed");
  if (verdict) {
    // For the empty operation this holds trivially, since find of an empty string returns 0.
    EXPECT_NE(verdict->find(c.operation), std::string::npos) << *verdict;
  }
}

// The window, origin and grant conditions are tested apart: dialog:open passes from main on a
// local page, then fails when just the window or just the origin changes. Operation names are
// compared with their case.
INSTANTIATE_TEST_SUITE_P(
    Table, Grants,
    testing::Values(
        GrantCase{"version_from_main", "app:version", "main", true, true},
        GrantCase{"fullscreen_from_main", "window:set_fullscreen", "main", true, true},
        GrantCase{"open_dialog_from_main", "dialog:open", "main", true, true},
        GrantCase{"relaunch_from_main", "process:restart", "main", true, true},
        GrantCase{"open_dialog_from_other_window", "dialog:open", "settings", true, false},
        GrantCase{"version_from_unlabelled_view", "app:version", "", true, false},
        GrantCase{"open_dialog_from_remote_page", "dialog:open", "main", false, false},
        GrantCase{"log_service_not_granted", "log:log", "main", true, false},
        GrantCase{"shell_service_not_granted", "shell:open", "main", true, false},
        GrantCase{"command_name_is_no_service", "rotate_image", "main", true, false},
        GrantCase{"empty_operation", "", "main", true, false},
        GrantCase{"case_matters", "App:Version", "main", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- scopes ----------------------------------------------------------------------------------

class Scopes : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(cache_ / "com.yarvo.viewer/heic-cache");
    fs::create_directories(outside_);
    // Looks like a folder of the cache but leads outside, so comparing path texts alone would be
    // fooled by it.
    fs::create_directory_symlink(outside_, cache_ / "escape");
    // The target is never created. Writing through this link would create a file outside the
    // cache, so the check has to follow it even though nothing is there yet.
    fs::create_symlink(outside_ / "new.jpg", cache_ / "dangling");
    // A relative target counts from the folder that holds the link, so this stays inside the
    // cache.
    fs::create_directory_symlink("com.yarvo.viewer", cache_ / "inner");
    // The two links point at each other, so following them never reaches a real file.
    fs::create_symlink(cache_ / "loop2", cache_ / "loop1");
    fs::create_symlink(cache_ / "loop1", cache_ / "loop2");
    fs::create_directory_symlink(cache_, dir_ / "cache-link");
  }

  // The window and origin are fixed to allowed values, which leaves the operation and the path to
  // decide. The cache folder is a parameter so that a test can name it through a link.
  std::optional<std::string> check(const std::string& op, const std::string& path,
                                   const fs::path& cache_dir) {
    return check_service_request(build_permission_set(),
                                 request(op, "main", true, {{"path", path}}), cache_dir.string());
  }

  // Must stay the first member: the two paths below are built from it, and members are initialised
  // in the order of their declaration.
  yarvo::test::TempDir dir_;
  fs::path cache_ = dir_ / "cache";
  fs::path outside_ = dir_ / "outside";
};

struct ScopeCase {
  const char* name;
  const char* path;  // "$C" is the cache folder, "$O" the folder outside it, "$D" their parent
  bool cache_ops_allowed;  // fs:write_file, fs:mkdir, fs:remove
  bool read_ops_allowed;   // fs:read_file, fs:read_dir, fs:exists
};

std::string expand(std::string text, const fs::path& dir) {
  // The loop takes its element type from the first pair, the one that spells it out.
  for (auto [mark, value] : {std::pair<std::string, fs::path>{"$C", dir / "cache"},
                             {"$O", dir / "outside"}, {"$D", dir}}) {
    // The search starts again from the beginning after each replacement, so the inserted path must
    // not contain the mark itself or the loop would not end.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
      text.replace(at, mark.size(), value.string());
  }
  return text;
}

// Changing operations need a place strictly below the cache, so the cache folder itself is
// refused. Links are followed before ".." is applied: $C/escape/../cache/x goes to the outside
// folder, up to the common parent and back into the cache. $C/missing/../../x climbs out although
// missing does not exist. $C-other shares the beginning of the text but is a different folder. A
// link loop, a relative path and an empty one cannot be resolved, so reading is refused too.
const ScopeCase kScopeCases[] = {
    {"thumbnail_below_cache", "$C/com.yarvo.viewer/heic-cache/thumb_v2_1.jpg", true, true},
    {"missing_folders_below_cache", "$C/com.yarvo.viewer/undo-cache/a/b", true, true},
    {"program_folder", "$C/com.yarvo.viewer", true, true},
    {"cache_itself", "$C", false, true},
    {"cache_with_slash", "$C/", false, true},
    {"dot_dot_out_of_cache", "$C/../x", false, true},
    {"dot_dot_after_missing_folder", "$C/missing/../../x", false, true},
    {"dot_dot_staying_inside", "$C/missing/../x", true, true},
    {"dot_components", "$C/./com.yarvo.viewer/./x", true, true},
    {"link_pointing_out", "$C/escape/x", false, true},
    {"link_pointing_out_itself", "$C/escape", false, true},
    {"dangling_link_pointing_out", "$C/dangling", false, true},
    {"link_staying_inside", "$C/inner/heic-cache/x", true, true},
    {"dot_dot_after_link_goes_to_its_target_parent", "$C/escape/../cache/x", true, true},
    {"link_loop", "$C/loop1/x", false, false},
    {"outside", "$O/x", false, true},
    {"cache_name_prefix_is_not_inside", "$C-other/x", false, true},
    {"root", "/", false, true},
    {"system_file", "/etc/passwd", false, true},
    {"relative", "cache/x", false, false},
    {"empty", "", false, false},
};

TEST_F(Scopes, WritingCreatingRemovingOnlyBelowCacheReadingAnywhere) {
  for (const auto& c : kScopeCases) {
    const std::string path = expand(c.path, dir_.path());
    for (const char* op : {"fs:write_file", "fs:mkdir", "fs:remove"})
      EXPECT_EQ(!check(op, path, cache_).has_value(), c.cache_ops_allowed) << c.name << " " << op;
    // fs:stat and image:screen_copy follow the same rule as the three reading operations named at
    // the field.
    for (const char* op : {"fs:read_file", "fs:read_dir", "fs:exists", "fs:stat", "image:screen_copy"})
      EXPECT_EQ(!check(op, path, cache_).has_value(), c.read_ops_allowed) << c.name << " " << op;
  }
}

// Tries the link once as the cache folder and once in the requested path. Both sides have to be
// resolved before they are compared, or one of the two calls would be refused.
TEST_F(Scopes, CacheFolderReachedThroughALinkIsTheSameFolder) {
  const std::string real = (cache_ / "com.yarvo.viewer/x").string();
  const std::string via_link = (dir_ / "cache-link/com.yarvo.viewer/x").string();
  EXPECT_FALSE(check("fs:write_file", real, dir_ / "cache-link"));
  EXPECT_FALSE(check("fs:write_file", via_link, cache_));
}

TEST_F(Scopes, RefusalNamesOperationAndPath) {
  const std::string path = (outside_ / "x").string();
  auto verdict = check("fs:write_file", path, cache_);
  ASSERT_TRUE(verdict);
  EXPECT_NE(verdict->find("fs:write_file"), std::string::npos);
  EXPECT_NE(verdict->find(path), std::string::npos);
}

TEST_F(Scopes, FileOperationWithoutTextPathIsRefused) {
  // No path, a number, a null, and arguments that are no object at all. fs:exists may look outside
  // the cache, so the refusal can come only from the argument and not from the scope.
  for (auto args : {nlohmann::json::object(), nlohmann::json{{"path", 3}},
                    nlohmann::json{{"path", nullptr}}, nlohmann::json::array()}) {
    auto verdict = check_service_request(build_permission_set(),
                                         request("fs:exists", "main", true, args), cache_.string());
    EXPECT_TRUE(verdict) << args.dump();
  }
}

TEST_F(Scopes, PathWithNulIsRefused) {
  // The NUL is added as a string of length 1 because a literal would end there. System calls stop
  // at it as well and would act on the shorter path ending in "a", not on the text that was
  // checked.
  std::string path = (cache_ / "a").string() + std::string(1, '\0') + "b";
  EXPECT_TRUE(check("fs:write_file", path, cache_));
}

// Four million "a/.." pieces would cost millions of system calls to normalise: a path longer than
// the system takes is refused before any of that, and one just within the limit is still judged.
TEST_F(Scopes, PathLongerThanTheSystemTakesIsRefusedBeforeNormalising) {
  std::string huge = (cache_ / "x").string();
  for (int i = 0; i < 4'000'000; ++i) huge += "/a/..";
  const auto verdict = check("fs:read_file", huge, cache_);
  ASSERT_TRUE(verdict);
  // PATH_MAX is 4096 on Linux and includes the terminating NUL, which leaves 4095 characters. The
  // failure output is cut to 200 characters, as the path alone has about twenty million.
  EXPECT_NE(verdict->find("more than the system's limit of 4095"), std::string::npos) << verdict->substr(0, 200);
  EXPECT_EQ(resolve_path(huge), std::nullopt);

  std::string longest = (cache_ / "com.yarvo.viewer").string();
  while (longest.size() + 5 < PATH_MAX) longest += "/a/..";
  // The loop adds five characters at a time and stops between 4091 and 4095, so this pads with "b"
  // to exactly 4095 and never shortens the path.
  longest.resize(PATH_MAX - 1, 'b');
  EXPECT_EQ(check("fs:read_file", longest, cache_), std::nullopt);
  // One more character makes 4096, the first length that is refused.
  EXPECT_TRUE(check("fs:read_file", longest + "b", cache_));
}

TEST_F(Scopes, ResolvedPathFollowsLinksAndFoldsDots) {
  const fs::path real = fs::canonical(dir_.path());  // the scratch folder may lie behind a link
  // escape leads to the outside folder, then a/.. cancels out although a does not exist, which
  // leaves outside/b. The last part need not exist either.
  EXPECT_EQ(resolve_path((cache_ / "escape/a/../b").string()), (real / "outside/b").string());
  EXPECT_EQ(resolve_path((cache_ / "inner/./x").string()),
            (real / "cache/com.yarvo.viewer/x").string());
  // The parent of the root is the root itself, so extra ".." parts have no effect there.
  EXPECT_EQ(resolve_path("/../.."), "/");
  EXPECT_EQ(resolve_path("relative"), std::nullopt);
}

}  // namespace
