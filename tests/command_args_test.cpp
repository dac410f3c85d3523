// The argument reader and the dispatcher: every refusal text, and the answers as the core writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "shell/command_args.h"
#include "shell/command_table.h"
#include "shell/dispatch.h"

namespace yarvo {
namespace {

using nlohmann::json;

// One row of the reader's table. It covers only acceptance or the exact refusal text; the values
// handed over are checked in a test of their own.
struct ReadCase {
  std::string command;
  std::string args;     // the JSON argument value
  std::string refusal;  // empty when the arguments are accepted
};

// Takes names and argument specs from the real command table, so the tests follow its key order
// and types. An unknown name throws instead of returning a refusal, so that a typing error in a
// row cannot pass for an answer of the reader.
ReadArgs read(const std::string& command, const CommandRequest& request) {
  const CommandEntry* entry = find_command(command);
  if (!entry) throw std::runtime_error("no command " + command);
  return read_arguments(entry->name, entry->args, request);
}

// Goes through the JSON parser on purpose: it decides whether a number is an integer or floating
// point, and the refusals depend on that.
ReadArgs read(const std::string& command, const std::string& args_json) {
  CommandRequest request;
  request.name = command;
  request.args = json::parse(args_json);
  return read(command, request);
}

TEST(ArgumentReader, AcceptsOrRefusesWithTheFirstFailingKey) {
  // Everything crop_image needs except "x", so that a row varies just that key. Its place at the
  // end of the text does not matter, since arguments are checked in table order.
  const std::string crop = R"("path":"/a.jpg","y":0,"width":1,"height":1)";
  // The same for the HEIC rows, which add only "jpegData".
  const std::string heic = R"("path":"/a.heic","degrees":90)";
  // Two kinds of refusal are told apart. A number of the right kind outside the range is an
  // "invalid value", such as 4294967296, one above the u32 limit, or 256 for a byte. Anything of
  // another kind is an "invalid type", and that includes whole numbers written as 1.0 or 1e2,
  // because the parser makes them floating point. An array in place of the argument object has no
  // keys, so it fails on the first required one.
  const std::vector<ReadCase> cases = {
      // Unsigned 32-bit.
      {"crop_image", "{" + crop + R"(,"x":4294967295})", ""},
      {"crop_image", "{" + crop + R"(,"x":0})", ""},
      {"crop_image", "{" + crop + R"(,"x":-1})",
       "invalid args `x` for command `crop_image`: invalid value: integer `-1`, expected u32"},
      {"crop_image", "{" + crop + R"(,"x":4294967296})",
       "invalid args `x` for command `crop_image`: invalid value: integer `4294967296`, expected u32"},
      {"crop_image", "{" + crop + R"(,"x":10.5})",
       "invalid args `x` for command `crop_image`: invalid type: floating point `10.5`, expected u32"},
      {"crop_image", "{" + crop + R"(,"x":1e2})",
       "invalid args `x` for command `crop_image`: invalid type: floating point `100.0`, expected u32"},
      {"crop_image", "{" + crop + R"(,"x":1.0})",
       "invalid args `x` for command `crop_image`: invalid type: floating point `1.0`, expected u32"},
      {"crop_image", "{" + crop + R"(,"x":"5"})",
       "invalid args `x` for command `crop_image`: invalid type: string \"5\", expected u32"},
      {"crop_image", "{" + crop + R"(,"x":true})",
       "invalid args `x` for command `crop_image`: invalid type: boolean `true`, expected u32"},
      {"crop_image", "{" + crop + R"(,"x":null})",
       "invalid args `x` for command `crop_image`: invalid type: null, expected u32"},
      // Missing keys: the first in table order is named, whatever else is wrong later.
      {"crop_image", R"({"x":1,"y":2,"width":3,"height":4})",
       "invalid args `path` for command `crop_image`: command crop_image missing required key path"},
      {"crop_image", R"({"path":"/a.jpg","x":-1})",
       "invalid args `x` for command `crop_image`: invalid value: integer `-1`, expected u32"},
      {"move_files", "{}",
       "invalid args `sources` for command `move_files`: command move_files missing required key sources"},
      {"move_files", "[]",
       "invalid args `sources` for command `move_files`: command move_files missing required key sources"},
      {"move_files", R"({"sources":[],"destinationDir":"/d"})", ""},
      // Signed 32-bit.
      {"rotate_image", R"({"path":"/a.jpg","degrees":-90})", ""},
      {"rotate_image", R"({"path":"/a.jpg","degrees":-2147483648})", ""},
      {"rotate_image", R"({"path":"/a.jpg","degrees":2147483647})", ""},
      {"rotate_image", R"({"path":"/a.jpg","degrees":2147483648})",
       "invalid args `degrees` for command `rotate_image`: invalid value: integer `2147483648`, expected i32"},
      {"rotate_image", R"({"path":"/a.jpg","degrees":-2147483649})",
       "invalid args `degrees` for command `rotate_image`: invalid value: integer `-2147483649`, expected i32"},
      // Unsigned 64-bit; an integer too long for 64 bits is read as floating point.
      {"cleanup_undo_cache", R"({"cacheDir":"/c","maxAgeHours":24})", ""},
      {"cleanup_undo_cache", R"({"cacheDir":"/c","maxAgeHours":18446744073709551615})", ""},
      {"cleanup_undo_cache", R"({"cacheDir":"/c","maxAgeHours":-1})",
       "invalid args `maxAgeHours` for command `cleanup_undo_cache`: invalid value: integer `-1`, expected u64"},
      {"cleanup_undo_cache", R"({"cacheDir":"/c","maxAgeHours":18446744073709551616})",
       "invalid args `maxAgeHours` for command `cleanup_undo_cache`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      // Texts: null is a wrong type, not a missing key; extra members are ignored.
      {"file_exists", R"({"path":null})",
       "invalid args `path` for command `file_exists`: invalid type: null, expected a string"},
      {"file_exists", R"({"path":"/x","other":[1,2],"Path":5})", ""},
      {"file_exists", R"({"path":{"a":1}})",
       "invalid args `path` for command `file_exists`: invalid type: map, expected a string"},
      {"get_pending_file", R"({"unexpected":true})", ""},
      {"get_pending_file", "null", ""},
      // Lists of texts: the first bad element decides.
      {"get_file_sizes", R"({"paths":[]})", ""},
      {"get_file_sizes", R"({"paths":["/a",1,null]})",
       "invalid args `paths` for command `get_file_sizes`: invalid type: integer `1`, expected a string"},
      {"get_file_sizes", R"({"paths":"/a"})",
       "invalid args `paths` for command `get_file_sizes`: invalid type: string \"/a\", expected a sequence of strings"},
      // Byte lists.
      {"rotate_heic_to_jpeg", "{" + heic + R"(,"jpegData":[0,255]})", ""},
      {"rotate_heic_to_jpeg", "{" + heic + R"(,"jpegData":[]})", ""},
      {"rotate_heic_to_jpeg", "{" + heic + R"(,"jpegData":[1,256,-1]})",
       "invalid args `jpegData` for command `rotate_heic_to_jpeg`: invalid value: integer `256`, expected u8"},
      {"rotate_heic_to_jpeg", "{" + heic + R"(,"jpegData":[-1]})",
       "invalid args `jpegData` for command `rotate_heic_to_jpeg`: invalid value: integer `-1`, expected u8"},
      {"rotate_heic_to_jpeg", "{" + heic + R"(,"jpegData":[1.5]})",
       "invalid args `jpegData` for command `rotate_heic_to_jpeg`: invalid type: floating point `1.5`, expected u8"},
      {"rotate_heic_to_jpeg", "{" + heic + R"(,"jpegData":[null]})",
       "invalid args `jpegData` for command `rotate_heic_to_jpeg`: invalid type: null, expected u8"},
      {"rotate_heic_to_jpeg", "{" + heic + R"(,"jpegData":"AAEC"})",
       "invalid args `jpegData` for command `rotate_heic_to_jpeg`: invalid type: string \"AAEC\", expected a sequence of bytes"},
      // Text maps: null members reach the body, other types refuse.
      {"edit_exif", R"({"path":"/a.jpg","changes":{}})", ""},
      {"edit_exif", R"({"path":"/a.jpg","changes":{"Make":null,"Model":"X"}})", ""},
      {"edit_exif", R"({"path":"/a.jpg","changes":{"Make":5}})",
       "invalid args `changes` for command `edit_exif`: invalid type: integer `5`, expected a string or null"},
      {"edit_exif", R"({"path":"/a.jpg","changes":null})",
       "invalid args `changes` for command `edit_exif`: invalid type: null, expected a map of strings or null"},
      {"edit_exif", R"({"path":"/a.jpg","changes":[]})",
       "invalid args `changes` for command `edit_exif`: invalid type: sequence, expected a map of strings or null"},
  };
  for (const ReadCase& c : cases) {
    // Names the row in a failure message, since all rows share the same checks.
    SCOPED_TRACE(c.command + " " + c.args);
    const ReadArgs result = read(c.command, c.args);
    if (c.refusal.empty()) {
      // Prints the refusal when a row that should pass does not, as the missing values alone would
      // not say why.
      EXPECT_TRUE(result.values.has_value()) << result.refusal;
    } else {
      EXPECT_FALSE(result.values.has_value());
      EXPECT_EQ(result.refusal, c.refusal);
    }
  }
}

// Reads each argument type back through its accessor. The largest u32 and u64 values show that
// nothing is narrowed or turned negative on the way, and the byte list includes 128 and 255, which
// a signed byte could not hold.
TEST(ArgumentReader, HandsTheValuesOverAsTyped) {
  ReadArgs crop = read("crop_image",
                       R"({"path":"/p q.jpg","x":4294967295,"y":0,"width":7,"height":8})");
  ASSERT_TRUE(crop.values);
  EXPECT_EQ(crop.values->text("path"), "/p q.jpg");
  EXPECT_EQ(crop.values->u32("x"), 4294967295u);
  EXPECT_EQ(crop.values->u32("height"), 8u);

  ReadArgs rotate = read("rotate_heic_to_jpeg",
                         R"({"path":"/a","degrees":-90,"jpegData":[0,128,255]})");
  ASSERT_TRUE(rotate.values);
  EXPECT_EQ(rotate.values->i32("degrees"), -90);
  EXPECT_EQ(rotate.values->bytes("jpegData"), (Bytes{0, 128, 255}));

  ReadArgs cleanup = read("cleanup_undo_cache",
                          R"({"cacheDir":"/c","maxAgeHours":18446744073709551615})");
  ASSERT_TRUE(cleanup.values);
  EXPECT_EQ(cleanup.values->u64("maxAgeHours"), 18446744073709551615ull);

  ReadArgs exif = read("edit_exif", R"({"path":"/a","changes":{"Make":null,"Model":"X"}})");
  ASSERT_TRUE(exif.values);
  const TextMap& changes = exif.values->text_map("changes");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].first, "Make");
  // A JSON null stays in the map as a key without a value, so a command can tell it from a key
  // that was not given.
  EXPECT_FALSE(changes[0].second.has_value());
  EXPECT_EQ(changes[1].second, std::optional<std::string>("X"));

  ReadArgs sizes = read("get_file_sizes", R"({"paths":["/b","/a","/b"]})");
  ASSERT_TRUE(sizes.values);
  // Order and repeats are kept; the reader does not sort or merge the list.
  EXPECT_EQ(sizes.values->texts("paths"), (std::vector<std::string>{"/b", "/a", "/b"}));

  // Asking for a list as a single text, or for a key the command does not have, is a mistake in
  // the calling code. It therefore throws instead of giving a refusal.
  EXPECT_THROW(sizes.values->text("paths"), std::logic_error);
  EXPECT_THROW(sizes.values->text("path"), std::logic_error);
}

// The JSON here has no "jpegData" at all; the bytes beside it fill the gap and are not reported as
// a missing key. The zero in the middle shows they are not treated as a text that ends there.
TEST(ArgumentReader, TakesByteListsFromTheBinaryForm) {
  CommandRequest request;
  request.name = "flip_heic_to_jpeg";
  request.args = json::parse(R"({"path":"/a.heic","direction":"horizontal"})");
  request.binary["jpegData"] = Bytes{0xFF, 0xD8, 0x00, 0x01};
  ReadArgs result = read(request.name, request);
  ASSERT_TRUE(result.values) << result.refusal;
  EXPECT_EQ(result.values->bytes("jpegData"), (Bytes{0xFF, 0xD8, 0x00, 0x01}));

  // Raw bytes beside the JSON only count for byte lists.
  request.name = "file_exists";
  request.args = json::object();
  // Replaces the earlier map, so "path" is the only binary member. Its bytes would read as "/a",
  // yet they are not converted to text and the key still counts as missing.
  request.binary = {{"path", Bytes{'/', 'a'}}};
  EXPECT_EQ(read(request.name, request).refusal,
            "invalid args `path` for command `file_exists`: command file_exists missing required key path");
}

// With a bytes payload there is no JSON object to look keys up in, so the first key in the table,
// "path", is refused with its own text instead of the usual one for a missing key.
TEST(ArgumentReader, RefusesEveryKeyOfABytesPayload) {
  CommandRequest request;
  request.name = "crop_heic_to_jpeg";
  request.bytes_payload = true;
  request.args = nullptr;
  EXPECT_EQ(read(request.name, request).refusal,
            "invalid args `path` for command `crop_heic_to_jpeg`: command crop_heic_to_jpeg expected "
            "a value for key path but the IPC call used a bytes payload");
  // This command asks for no keys, so nothing is left to refuse and the same payload is accepted.
  request.name = "get_pending_file";
  EXPECT_TRUE(read(request.name, request).values.has_value());
}

// Changed case, surrounding spaces, a trailing line break and the empty name must all fail to
// match. The arguments would suit file_exists, so only the name can be the cause.
TEST(Dispatch, MatchesNamesExactly) {
  for (const std::string name : {"Read_Directory", "read_directory ", " file_exists", "", "FILE_EXISTS",
                                 "file_exists\n", "nonexistent"}) {
    CommandRequest request;
    request.name = name;
    request.args = json::parse(R"({"path":"/"})");
    // A recognisable answer set beforehand shows that dispatch leaves it alone when it returns
    // false.
    CommandAnswer answer = JsonAnswer{"untouched"};
    EXPECT_FALSE(dispatch_command(request, answer)) << name;
    EXPECT_EQ(std::get<JsonAnswer>(answer).text, "untouched");
  }
}

// The return value only says whether the name was found, so it is true even here; the refusal
// itself comes back in the answer.
TEST(Dispatch, RefusesBadArgumentsWithoutRunningTheBody) {
  CommandRequest request;
  request.name = "file_exists";
  request.args = json::parse(R"({"path":null})");
  CommandAnswer answer;
  ASSERT_TRUE(dispatch_command(request, answer));
  ASSERT_TRUE(std::holds_alternative<Refusal>(answer));
  EXPECT_EQ(std::get<Refusal>(answer).text,
            "invalid args `path` for command `file_exists`: invalid type: null, expected a string");
}

// The answers are compared as text, so added spaces or line breaks would fail. The rows need "/"
// to exist and the "/no/such" paths not to. A missing path counts as not hidden instead of as an
// error, and sizes of an empty list give an object, not an array.
TEST(Dispatch, AnswersAvailableCommandsCompactly) {
  struct Case {
    std::string name, args, answer;
  };
  const std::vector<Case> cases = {
      {"file_exists", R"({"path":"/"})", "true"},
      {"file_exists", R"({"path":"/no/such/path/here"})", "false"},
      {"is_hidden", R"({"path":"/no/such/path/here"})", "false"},
      {"get_hidden_paths", R"({"paths":["/no/such/path"]})", "[]"},
      {"get_file_sizes", R"({"paths":[]})", "{}"},
  };
  for (const Case& c : cases) {
    CommandRequest request;
    request.name = c.name;
    request.args = json::parse(c.args);
    CommandAnswer answer;
    ASSERT_TRUE(dispatch_command(request, answer)) << c.name;
    // Checked first because std::get throws when the answer holds another alternative, and the
    // row's name would then be lost.
    ASSERT_TRUE(std::holds_alternative<JsonAnswer>(answer)) << c.name;
    EXPECT_EQ(std::get<JsonAnswer>(answer).text, c.answer) << c.name;
  }
}

// A command body that fails answers with a Refusal as well, the same alternative used for bad
// arguments. The text is the system's message for error 2, a missing file, without the path in it.
TEST(Dispatch, FailsListingAndReadingWithTheSystemErrorText) {
  for (const std::string name : {"read_directory", "read_file_bytes"}) {
    CommandRequest request;
    request.name = name;
    request.args = json::parse(R"({"path":"/no/such/folder/at/all"})");
    CommandAnswer answer;
    ASSERT_TRUE(dispatch_command(request, answer));
    ASSERT_TRUE(std::holds_alternative<Refusal>(answer)) << name;
    EXPECT_EQ(std::get<Refusal>(answer).text, "No such file or directory (os error 2)");
  }
}

// What each command touches decides where the host runs it: the kind and the files, each once.
TEST(CommandAccess, NamesTheLaneAndEveryFileACommandTouches) {
  // The length is given because the text begins with a zero byte, where the constructor without a
  // length would stop and yield an empty string: one zero plus nine letters make 10. No file path
  // can contain a zero byte, so this name cannot collide with a real file.
  const std::string store("\0bookmarks", 10);
  // One request with the access expected for it. The files must be listed sorted and without
  // repeats, because the actual ones are brought into that form before the comparison.
  struct Case {
    std::string name, args;
    CommandKind kind;
    std::vector<std::string> files;  // sorted
  };
  // Paths are expected in one normal form, so that two spellings of a file compare equal:
  // "/p//./b.png" and "/q/../p/b.png" both become "/p/b.png". An edit also names the folder of
  // each file it changes, so "/p/a.png" brings "/p". A file that is only read comes without its
  // folder, like the source of backup_file. Moving "/r/b.png" to "/q/" adds the resulting
  // "/q/b.png", and a HEIC edit adds the ".jpg" beside the original.
  const std::vector<Case> cases = {
      {"read_file_bytes", R"({"path":"/p/a.png"})", CommandKind::Read, {"/p/a.png"}},
      {"file_exists", R"({"path":"/p//./b.png"})", CommandKind::Read, {"/p/b.png"}},
      {"read_directory", R"({"path":"/p/"})", CommandKind::Read, {"/p"}},
      {"read_directory", R"({"path":"/"})", CommandKind::Read, {"/"}},
      {"get_file_sizes", R"({"paths":["/p/a.png","/q/../p/b.png"]})", CommandKind::Read, {"/p/a.png", "/p/b.png"}},
      {"generate_thumbnails", R"({"paths":["/p/a.png"],"cacheDir":"/c/t","thumbnailSize":300})", CommandKind::Read, {"/p/a.png"}},
      {"print_image", R"({"path":"/p/a.png"})", CommandKind::Read, {"/p/a.png"}},
      {"log_debug", R"({"message":"/p/a.png"})", CommandKind::Read, {}},
      {"get_pending_file", "{}", CommandKind::Read, {}},
      {"has_bookmark", R"({"path":"/p"})", CommandKind::Read, {store}},
      {"get_bookmarked_paths", "{}", CommandKind::Read, {store}},
      {"save_bookmark", R"({"path":"/p"})", CommandKind::Change, {store}},
      {"restore_bookmarks", "{}", CommandKind::Change, {store}},
      {"filter_image", R"({"path":"/p/a.png","filterType":"blur","intensity":50})", CommandKind::Edit, {"/p", "/p/a.png"}},
      {"strip_exif", R"({"path":"/a.jpg"})", CommandKind::Edit, {"/", "/a.jpg"}},
      {"delete_to_trash", R"({"path":"/p/a.png"})", CommandKind::Edit, {"/p", "/p/a.png"}},
      {"backup_file", R"({"source":"/p/a.png","dest":"/c/u/1.png"})", CommandKind::Edit, {"/c/u", "/c/u/1.png", "/p/a.png"}},
      {"restore_file", R"({"source":"/c/u/1.png","dest":"/p/a.png"})", CommandKind::Edit, {"/c/u/1.png", "/p", "/p/a.png"}},
      {"move_files", R"({"sources":["/p/a.png","/r/b.png"],"destinationDir":"/q/"})", CommandKind::Edit,
       {"/p", "/p/a.png", "/q", "/q/a.png", "/q/b.png", "/r", "/r/b.png"}},
      {"rotate_heic_to_jpeg", R"({"path":"/p/a.HEIC","degrees":90,"jpegData":[]})", CommandKind::Edit, {"/p", "/p/a.HEIC", "/p/a.jpg"}},
      {"cleanup_undo_cache", R"({"cacheDir":"/c/u","maxAgeHours":24})", CommandKind::Edit, {"/c/u"}},
      // Arguments the command refuses name no file; an unknown command touches nothing.
      {"rotate_image", R"({"path":7,"degrees":90})", CommandKind::Edit, {}},
      {"read_file_bytes", "[]", CommandKind::Read, {}},
      {"no_such_command", R"({"path":"/p/a.png"})", CommandKind::Read, {}},
  };
  for (const Case& c : cases) {
    CommandRequest request;
    request.name = c.name;
    request.args = json::parse(c.args);
    // Asked without running the command, so none of the paths in the table need to exist and no
    // file is changed by the edit rows.
    CommandAccess access = command_access(request);
    // Makes the comparison independent of the order in which files are named and of repeats. The
    // order is by byte value, which puts "/p/a.HEIC" before "/p/a.jpg".
    std::sort(access.files.begin(), access.files.end());
    access.files.erase(std::unique(access.files.begin(), access.files.end()), access.files.end());
    // The kind is checked even where no files are expected: rotate_image with a number as path
    // stays an Edit, while an unknown command comes out as a Read.
    EXPECT_EQ(access.kind, c.kind) << c.name;
    EXPECT_EQ(access.files, c.files) << c.name << " " << c.args;
  }
}

// Every argument named as a path is one of the command's text or text-list arguments.
TEST(CommandAccess, NamesOnlyTheCommandsOwnPathArguments) {
  // Walks the whole table, so a command added later is covered without a new row here.
  for (const CommandEntry& entry : command_table()) {
    // Both lists hold argument keys and follow the same rule, so they are joined in a copy and
    // checked in one pass.
    std::vector<std::string_view> named = entry.touches.paths;
    named.insert(named.end(), entry.touches.entries.begin(), entry.touches.entries.end());
    for (std::string_view key : named) {
      const auto spec = std::find_if(entry.args.begin(), entry.args.end(), [&](const ArgSpec& s) { return s.key == key; });
      // Must be an ASSERT: the next check dereferences spec, which is not allowed when the key was
      // not found.
      ASSERT_NE(spec, entry.args.end()) << entry.name << " " << key;
      // The other argument types, such as numbers, byte lists and text maps, are not accepted as
      // the source of a path.
      EXPECT_TRUE(spec->type == ArgType::Text || spec->type == ArgType::TextList) << entry.name << " " << key;
    }
    // A command that changes the user's files names them.
    if (entry.touches.kind == CommandKind::Edit) {
      // An edit passes if it names at least one argument or has `more` set; with neither, it would
      // claim to change files without saying which.
      EXPECT_FALSE(named.empty() && !entry.touches.more) << entry.name;
    }
  }
}

}  // namespace
}  // namespace yarvo
