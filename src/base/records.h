// Result records answered by the commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace yarvo {

// ok leaves `error` empty and fail fills it; a default-built record is a failure without a
// message.
struct OperationResult {
  bool success = false;
  std::optional<std::string> error;

  static OperationResult ok() { return {true, std::nullopt}; }
  static OperationResult fail(std::string message) { return {false, std::move(message)}; }
};

// ok sets only `new_path` and fail only `error`, so the two factories do not fill both.
struct RotateResult {
  bool success = false;
  std::optional<std::string> new_path;
  std::optional<std::string> error;

  static RotateResult ok(std::string path) { return {true, std::move(path), std::nullopt}; }
  static RotateResult fail(std::string message) { return {false, std::nullopt, std::move(message)}; }
};

struct MoveEntry {
  std::string source;
  std::string destination;
};

// `moved` stands apart from `error`, so a record can carry both.
struct MoveFilesResult {
  bool success = false;
  std::vector<MoveEntry> moved;
  std::optional<std::string> error;
};

struct DirEntryInfo {
  std::string name;
  bool isFile = false;
  bool isDirectory = false;
};

}  // namespace yarvo
