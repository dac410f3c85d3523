// The command table: each command's name, its argument keys and types in reading order, and the
// adapter that calls its body. Defined in dispatch.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bridge_types.h"
#include "base/records.h"
#include "shell/command_args.h"

namespace yarvo {

// Calls a command's body with the read arguments and turns its result into the answer.
using CommandBody = CommandAnswer (*)(const ArgValues& args);

// What a command touches, read from its arguments when the request arrives (command_access).
struct Touches {
  CommandKind kind;
  // Argument keys (Text or TextList) of the paths it reads or changes where they are.
  std::vector<std::string_view> paths;
  // Argument keys of the files it writes through a temporary file beside them, creates or
  // removes: the folder that holds each changes too.
  std::vector<std::string_view> entries;
  // Adds the further paths it changes, worked out from the arguments (a move's destinations,
  // the JPEG a HEIC edit writes, the bookmark store).
  void (*more)(const nlohmann::json& args, std::vector<std::string>& files) = nullptr;
};

struct CommandEntry {
  std::string_view name;
  std::vector<ArgSpec> args;
  CommandBody body;  // a null body is refused like an unknown name
  Touches touches;
};

// Every command, in the table's order.
std::span<const CommandEntry> command_table();
// The entry named exactly `name` (byte for byte), or null.
const CommandEntry* find_command(std::string_view name);

// Answers, written compactly.
CommandAnswer answer_null();
CommandAnswer answer(bool value);
CommandAnswer answer(const char*) = delete;  // would silently be taken as a boolean
CommandAnswer answer(const std::optional<std::string>& text);
CommandAnswer answer(const OperationResult& result);
CommandAnswer answer(const RotateResult& result);
CommandAnswer answer(const MoveFilesResult& result);
CommandAnswer answer(const std::vector<std::string>& texts);
CommandAnswer answer(const std::vector<DirEntryInfo>& entries);
// JSON objects: key -> text, key -> unsigned 64-bit number.
CommandAnswer answer(const std::vector<std::pair<std::string, std::string>>& members);
CommandAnswer answer(const std::vector<std::pair<std::string, std::uint64_t>>& members);

}  // namespace yarvo
