// The command handler and its table.
//
// Every command has one row in `kTable` below: its name, its argument keys and types in reading
// order, and an adapter (a capture-less lambda or a function taking `const ArgValues&` and
// returning a CommandAnswer) that calls the body. The adapter reads each value with the accessor
// of its declared type (text, texts, bytes, u32, i32, u64, text_map); `answer` (command_table.h)
// writes records, booleans, lists and objects. The page sends exactly these keys and types:
// tests/data/command_contract.json lists them for both sides, and a change to a row goes there
// and into web/src/bridge/commands.ts with it.
#include "shell/dispatch.h"

#include <exception>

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

const std::vector<CommandEntry> kTable = {
    {"log_debug", {{"message", Text}},
     [](const ArgValues& a) { log_debug(a.text("message")); return answer_null(); }},
    {"edit_exif", {{"path", Text}, {"changes", TextMap}},
     [](const ArgValues& a) { return answer(edit_exif(a.text("path"), a.text_map("changes"))); }},
    {"is_hidden", {{"path", Text}},
     [](const ArgValues& a) { return answer(is_hidden(a.text("path"))); }},
    {"move_files", {{"sources", TextList}, {"destinationDir", Text}},
     [](const ArgValues& a) {
       return answer(move_files(a.texts("sources"), a.text("destinationDir")));
     }},
    {"flip_image", {{"path", Text}, {"direction", Text}},
     [](const ArgValues& a) { return answer(flip_image(a.text("path"), a.text("direction"))); }},
    {"crop_image", {{"path", Text}, {"x", U32}, {"y", U32}, {"width", U32}, {"height", U32}},
     [](const ArgValues& a) {
       return answer(crop_image(a.text("path"), a.u32("x"), a.u32("y"), a.u32("width"), a.u32("height")));
     }},
    {"strip_exif", {{"path", Text}},
     [](const ArgValues& a) { return answer(strip_exif(a.text("path"))); }},
    {"file_exists", {{"path", Text}},
     [](const ArgValues& a) { return answer(file_exists(a.text("path"))); }},
    {"backup_file", {{"source", Text}, {"dest", Text}},
     [](const ArgValues& a) { return answer(backup_file(a.text("source"), a.text("dest"))); }},
    {"print_image", {{"path", Text}},
     [](const ArgValues& a) { return answer(print_image(a.text("path"))); }},
    {"rotate_image", {{"path", Text}, {"degrees", I32}},
     [](const ArgValues& a) { return answer(rotate_image(a.text("path"), a.i32("degrees"))); }},
    {"adjust_image",
     {{"path", Text}, {"brightness", I32}, {"contrast", I32}, {"saturation", I32}},
     [](const ArgValues& a) {
       return answer(adjust_image(a.text("path"), a.i32("brightness"), a.i32("contrast"), a.i32("saturation")));
     }},
    {"filter_image", {{"path", Text}, {"filterType", Text}, {"intensity", I32}},
     [](const ArgValues& a) {
       return answer(filter_image(a.text("path"), a.text("filterType"), a.i32("intensity")));
     }},
    {"restore_file", {{"source", Text}, {"dest", Text}},
     [](const ArgValues& a) { return answer(restore_file(a.text("source"), a.text("dest"))); }},
    {"has_bookmark", {{"path", Text}},
     [](const ArgValues& a) { return answer(has_bookmark(a.text("path"))); }},
    {"save_bookmark", {{"path", Text}},
     [](const ArgValues& a) { return answer(save_bookmark(a.text("path"))); }},
    {"get_file_sizes", {{"paths", TextList}},
     [](const ArgValues& a) { return answer(get_file_sizes(a.texts("paths"))); }},
    {"read_directory", {{"path", Text}}, read_directory_answer},
    {"read_file_bytes", {{"path", Text}}, read_file_bytes_answer},
    {"delete_to_trash", {{"path", Text}},
     [](const ArgValues& a) { return answer(delete_to_trash(a.text("path"))); }},
    {"remove_bookmark", {{"path", Text}},
     [](const ArgValues& a) { return answer(remove_bookmark(a.text("path"))); }},
    {"get_pending_file", {}, [](const ArgValues&) { return answer(get_pending_file()); }},
    {"get_hidden_paths", {{"paths", TextList}},
     [](const ArgValues& a) { return answer(get_hidden_paths(a.texts("paths"))); }},
    {"flip_heic_to_jpeg", {{"path", Text}, {"direction", Text}, {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(flip_heic_to_jpeg(a.text("path"), a.text("direction"), a.bytes("jpegData")));
     }},
    {"crop_heic_to_jpeg",
     {{"path", Text}, {"x", U32}, {"y", U32}, {"width", U32}, {"height", U32},
      {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(crop_heic_to_jpeg(a.text("path"), a.u32("x"), a.u32("y"), a.u32("width"),
                                       a.u32("height"), a.bytes("jpegData")));
     }},
    {"restore_bookmarks", {}, [](const ArgValues&) { return answer(restore_bookmarks()); }},
    {"cleanup_undo_cache", {{"cacheDir", Text}, {"maxAgeHours", U64}},
     [](const ArgValues& a) {
       return answer(cleanup_undo_cache(a.text("cacheDir"), a.u64("maxAgeHours")));
     }},
    {"generate_thumbnails", {{"paths", TextList}, {"cacheDir", Text}, {"thumbnailSize", U32}},
     [](const ArgValues& a) {
       return answer(generate_thumbnails(a.texts("paths"), a.text("cacheDir"), a.u32("thumbnailSize")));
     }},
    {"rotate_heic_to_jpeg", {{"path", Text}, {"degrees", I32}, {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(rotate_heic_to_jpeg(a.text("path"), a.i32("degrees"), a.bytes("jpegData")));
     }},
    {"adjust_heic_to_jpeg",
     {{"path", Text}, {"brightness", I32}, {"contrast", I32}, {"saturation", I32},
      {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(adjust_heic_to_jpeg(a.text("path"), a.i32("brightness"), a.i32("contrast"),
                                         a.i32("saturation"), a.bytes("jpegData")));
     }},
    {"filter_heic_to_jpeg",
     {{"path", Text}, {"filterType", Text}, {"intensity", I32}, {"jpegData", ByteList}},
     [](const ArgValues& a) {
       return answer(filter_heic_to_jpeg(a.text("path"), a.text("filterType"), a.i32("intensity"),
                                         a.bytes("jpegData")));
     }},
    {"get_bookmarked_paths", {}, [](const ArgValues&) { return answer(get_bookmarked_paths()); }},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kTable; }

const CommandEntry* find_command(std::string_view name) {
  for (const CommandEntry& entry : kTable)
    if (entry.name == name) return &entry;
  return nullptr;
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
