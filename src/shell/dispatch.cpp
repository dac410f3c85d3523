// The command handler and its table.
//
// Every command has one row in `kTable` below: its name, its argument keys and types in reading
// order, an adapter (a capture-less lambda or a function taking `const ArgValues&` and returning
// a CommandAnswer) that calls the body, and what it touches. The adapter reads each value with
// the accessor of its declared type (text, texts, bytes, u32, i32, u64, text_map); `answer`
// (command_table.h) writes records, booleans, lists and objects. The page sends exactly these
// keys and types: tests/data/command_contract.json lists them for both sides, and a change to a
// row goes there and into web/src/bridge/commands.ts with it.
//
// What a command touches decides where the host runs it: a command that only reads (`reads`)
// never waits behind an edit of another file; one that writes, moves or removes the user's files
// or the undo copies (`edits`, or a Touches of kind Edit naming each argument that holds a path)
// runs in arrival order with the other edits. Name every path it reads or changes, or a read
// queued after it may overtake it.
#include "shell/dispatch.h"

#include <exception>
#include <filesystem>

#include "base/debug_log.h"
#include "base/records_json.h"
#include "files/bookmarks.h"
#include "files/listing.h"
#include "files/move_files.h"
#include "files/undo_copies.h"
#include "imaging/edit_commands.h"
#include "imaging/heic_variants.h"
#include "imaging/metadata.h"
#include "imaging/printing.h"
#include "imaging/thumbnails.h"
#include "shell/command_table.h"
#include "shell/pending_file.h"

namespace yarvo {
namespace {

constexpr ArgType Text = ArgType::Text;
constexpr ArgType TextList = ArgType::TextList;
constexpr ArgType ByteList = ArgType::ByteList;
constexpr ArgType U32 = ArgType::U32;
constexpr ArgType I32 = ArgType::I32;
constexpr ArgType U64 = ArgType::U64;
constexpr ArgType TextMap = ArgType::TextMap;

CommandAnswer read_directory_answer(const ArgValues& a) {
  DirListing listing = read_directory(a.text("path"));
  if (listing.error) return Refusal{std::move(*listing.error)};
  return answer(listing.entries);
}

CommandAnswer read_file_bytes_answer(const ArgValues& a) {
  FileContent content = read_file_bytes(a.text("path"));
  if (content.error) return Refusal{std::move(*content.error)};
  return BytesAnswer{std::move(content.bytes)};
}

constexpr CommandKind Read = CommandKind::Read;
constexpr CommandKind Change = CommandKind::Change;
constexpr CommandKind Edit = CommandKind::Edit;

// A path as the lanes compare it: without "." or ".." parts, repeated or trailing slashes.
std::string file_key(const std::string& path) {
  std::string key = std::filesystem::path(path).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// A file whose folder entry changes: the file and its folder.
void add_entry(const std::string& key, std::vector<std::string>& files) {
  const std::size_t slash = key.rfind('/');
  files.push_back(slash == std::string::npos ? "." : slash == 0 ? "/" : key.substr(0, slash));
  files.push_back(key);
}

// The texts of argument `key`, a text or a list of texts (anything else holds none: the command
// refuses it).
std::vector<std::string> path_args(const nlohmann::json& args, std::string_view key) {
  std::vector<std::string> paths;
  const auto found = args.find(key);
  if (found == args.end()) return paths;
  if (found->is_string()) paths.push_back(found->get<std::string>());
  if (found->is_array())
    for (const auto& item : *found)
      if (item.is_string()) paths.push_back(item.get<std::string>());
  return paths;
}

// A move changes the destination folder's entries and each source's name in it.
void move_destinations(const nlohmann::json& args, std::vector<std::string>& files) {
  for (const std::string& folder : path_args(args, "destinationDir")) {
    const std::string dir = file_key(folder);
    files.push_back(dir);
    for (const std::string& source : path_args(args, "sources")) {
      const std::string name = std::filesystem::path(file_key(source)).filename().string();
      files.push_back(file_key(dir + "/" + name));
    }
  }
}

// A HEIC edit writes its JPEG beside the HEIC file.
void jpeg_beside(const nlohmann::json& args, std::vector<std::string>& files) {
  for (const std::string& path : path_args(args, "path")) add_entry(file_key(jpeg_sibling_path(path)), files);
}

// The bookmark store, under a key no path can equal (no path holds a NUL).
void bookmark_store(const nlohmann::json&, std::vector<std::string>& files) {
  files.push_back(std::string("\0bookmarks", 10));
}

Touches reads(std::string_view key) { return {Read, {key}, {}}; }
Touches edits(std::string_view key) { return {Edit, {}, {key}}; }
const Touches kNothing{Read, {}, {}};
const Touches kHeicEdit{Edit, {"path"}, {}, jpeg_beside};
const Touches kReadsBookmarks{Read, {}, {}, bookmark_store};
const Touches kChangesBookmarks{Change, {}, {}, bookmark_store};

const std::vector<CommandEntry> kTable = {
    {"log_debug", {{"message", Text}},
     [](const ArgValues& a) { log_debug(a.text("message")); return answer_null(); },
     kNothing},
    {"edit_exif", {{"path", Text}, {"changes", TextMap}},
     [](const ArgValues& a) { return answer(edit_exif(a.text("path"), a.text_map("changes"))); },
     edits("path")},
    {"is_hidden", {{"path", Text}},
     [](const ArgValues& a) { return answer(is_hidden(a.text("path"))); },
     reads("path")},
    {"move_files", {{"sources", TextList}, {"destinationDir", Text}},
     [](const ArgValues& a) {
       return answer(move_files(a.texts("sources"), a.text("destinationDir")));
     },
     {Edit, {}, {"sources"}, move_destinations}},
    {"flip_image", {{"path", Text}, {"direction", Text}},
     [](const ArgValues& a) { return answer(flip_image(a.text("path"), a.text("direction"))); },
     edits("path")},
    {"crop_image", {{"path", Text}, {"x", U32}, {"y", U32}, {"width", U32}, {"height", U32}},
     [](const ArgValues& a) {
       return answer(crop_image(a.text("path"), a.u32("x"), a.u32("y"), a.u32("width"), a.u32("height")));
     },
     edits("path")},
    {"strip_exif", {{"path", Text}},
     [](const ArgValues& a) { return answer(strip_exif(a.text("path"))); },
     edits("path")},
    {"file_exists", {{"path", Text}},
     [](const ArgValues& a) { return answer(file_exists(a.text("path"))); },
     reads("path")},
    {"backup_file", {{"source", Text}, {"dest", Text}},
     [](const ArgValues& a) { return answer(backup_file(a.text("source"), a.text("dest"))); },
     {Edit, {"source"}, {"dest"}}},
    {"print_image", {{"path", Text}},
     [](const ArgValues& a) { return answer(print_image(a.text("path"))); },
     reads("path")},
    {"rotate_image", {{"path", Text}, {"degrees", I32}},
     [](const ArgValues& a) { return answer(rotate_image(a.text("path"), a.i32("degrees"))); },
     edits("path")},
    {"adjust_image",
     {{"path", Text}, {"brightness", I32}, {"contrast", I32}, {"saturation", I32}},
     [](const ArgValues& a) {
       return answer(adjust_image(a.text("path"), a.i32("brightness"), a.i32("contrast"), a.i32("saturation")));
     },
     edits("path")},
    {"filter_image", {{"path", Text}, {"filterType", Text}, {"intensity", I32}},
     [](const ArgValues& a) {
       return answer(filter_image(a.text("path"), a.text("filterType"), a.i32("intensity")));
     },
     edits("path")},
    {"restore_file", {{"source", Text}, {"dest", Text}},
     [](const ArgValues& a) { return answer(restore_file(a.text("source"), a.text("dest"))); },
     {Edit, {"source"}, {"dest"}}},
    {"has_bookmark", {{"path", Text}},
     [](const ArgValues& a) { return answer(has_bookmark(a.text("path"))); },
     kReadsBookmarks},
    {"save_bookmark", {{"path", Text}},
     [](const ArgValues& a) { return answer(save_bookmark(a.text("path"))); },
     kChangesBookmarks},
    {"get_file_sizes", {{"paths", TextList}},
     [](const ArgValues& a) { return answer(get_file_sizes(a.texts("paths"))); },
     reads("paths")},
    {"read_directory", {{"path", Text}}, read_directory_answer, reads("path")},
    {"read_file_bytes", {{"path", Text}}, read_file_bytes_answer, reads("path")},
    {"delete_to_trash", {{"path", Text}},
     [](const ArgValues& a) { return answer(delete_to_trash(a.text("path"))); },
     edits("path")},
    {"remove_bookmark", {{"path", Text}},
     [](const ArgValues& a) { return answer(remove_bookmark(a.text("path"))); },
     kChangesBookmarks},
    {"get_pending_file", {}, [](const ArgValues&) { return answer(get_pending_file()); },
     kNothing},
    {"get_hidden_paths", {{"paths", TextList}},
     [](const ArgValues& a) { return answer(get_hidden_paths(a.texts("paths"))); },
     reads("paths")},
    {"flip_heic_to_jpeg", {{"path", Text}, {"direction", Text}, {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(flip_heic_to_jpeg(a.text("path"), a.text("direction"), a.bytes("jpegData")));
     },
     kHeicEdit},
    {"crop_heic_to_jpeg",
     {{"path", Text}, {"x", U32}, {"y", U32}, {"width", U32}, {"height", U32},
      {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(crop_heic_to_jpeg(a.text("path"), a.u32("x"), a.u32("y"), a.u32("width"),
                                       a.u32("height"), a.bytes("jpegData")));
     },
     kHeicEdit},
    {"restore_bookmarks", {}, [](const ArgValues&) { return answer(restore_bookmarks()); },
     kChangesBookmarks},
    {"cleanup_undo_cache", {{"cacheDir", Text}, {"maxAgeHours", U64}},
     [](const ArgValues& a) {
       return answer(cleanup_undo_cache(a.text("cacheDir"), a.u64("maxAgeHours")));
     },
     {Edit, {"cacheDir"}, {}}},
    {"generate_thumbnails", {{"paths", TextList}, {"cacheDir", Text}, {"thumbnailSize", U32}},
     [](const ArgValues& a) {
       return answer(generate_thumbnails(a.texts("paths"), a.text("cacheDir"), a.u32("thumbnailSize")));
     },
     reads("paths")},
    {"rotate_heic_to_jpeg", {{"path", Text}, {"degrees", I32}, {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(rotate_heic_to_jpeg(a.text("path"), a.i32("degrees"), a.bytes("jpegData")));
     },
     kHeicEdit},
    {"adjust_heic_to_jpeg",
     {{"path", Text}, {"brightness", I32}, {"contrast", I32}, {"saturation", I32},
      {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(adjust_heic_to_jpeg(a.text("path"), a.i32("brightness"), a.i32("contrast"),
                                         a.i32("saturation"), a.bytes("jpegData")));
     },
     kHeicEdit},
    {"filter_heic_to_jpeg",
     {{"path", Text}, {"filterType", Text}, {"intensity", I32}, {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(filter_heic_to_jpeg(a.text("path"), a.text("filterType"), a.i32("intensity"),
                                         a.bytes("jpegData")));
     },
     kHeicEdit},
    {"get_bookmarked_paths", {}, [](const ArgValues&) { return answer(get_bookmarked_paths()); },
     kReadsBookmarks},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kTable; }

const CommandEntry* find_command(std::string_view name) {
  for (const CommandEntry& entry : kTable)
    if (entry.name == name) return &entry;
  return nullptr;
}

CommandAccess command_access(const CommandRequest& request) {
  const CommandEntry* entry = find_command(request.name);
  if (!entry || !entry->body) return {Read, {}};
  const Touches& touches = entry->touches;
  CommandAccess access{touches.kind, {}};
  if (!request.args.is_object()) return access;
  for (std::string_view key : touches.paths)
    for (const std::string& path : path_args(request.args, key)) access.files.push_back(file_key(path));
  for (std::string_view key : touches.entries)
    for (const std::string& path : path_args(request.args, key)) add_entry(file_key(path), access.files);
  if (touches.more) touches.more(request.args, access.files);
  return access;
}

CommandAnswer answer_null() { return JsonAnswer{"null"}; }
CommandAnswer answer(bool value) { return JsonAnswer{value ? "true" : "false"}; }
CommandAnswer answer(const std::optional<std::string>& text) { return JsonAnswer{json_string_or_null(text)}; }
CommandAnswer answer(const OperationResult& result) { return JsonAnswer{to_json(result)}; }
CommandAnswer answer(const RotateResult& result) { return JsonAnswer{to_json(result)}; }
CommandAnswer answer(const MoveFilesResult& result) { return JsonAnswer{to_json(result)}; }
CommandAnswer answer(const std::vector<std::string>& texts) { return JsonAnswer{to_json(texts)}; }
CommandAnswer answer(const std::vector<DirEntryInfo>& entries) {
  return JsonAnswer{to_json(entries)};
}
CommandAnswer answer(const std::vector<std::pair<std::string, std::string>>& members) {
  return JsonAnswer{to_json_object(members)};
}
CommandAnswer answer(const std::vector<std::pair<std::string, std::uint64_t>>& members) {
  return JsonAnswer{to_json_object(members)};
}

bool dispatch_command(const CommandRequest& request, CommandAnswer& answer) {
  const CommandEntry* entry = find_command(request.name);
  if (!entry || !entry->body) return false;
  ReadArgs read = read_arguments(entry->name, entry->args, request);
  if (!read.values) {
    answer = Refusal{std::move(read.refusal)};
    return true;
  }
  // A body reports its failures in its answer; an exception escaping one (memory exhausted, a
  // library fault) refuses the request instead of unwinding into the host's C callbacks.
  try {
    answer = entry->body(*read.values);
  } catch (const std::exception& e) {
    answer = Refusal{e.what()};
  } catch (...) {
    answer = Refusal{"internal error"};
  }
  return true;
}

}  // namespace yarvo
