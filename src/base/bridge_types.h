// What travels between the page and the command handler.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace yarvo {

using Bytes = std::vector<std::uint8_t>;

// One command request as the host hands it over. `args` is the parsed JSON argument object.
// Byte-list arguments may instead arrive in `binary`, keyed by argument name: the page's bridge
// sends large byte lists as raw bytes beside the JSON so that they never pass through the parser.
struct CommandRequest {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  std::map<std::string, Bytes> binary;
  bool bytes_payload = false;  // the whole request was a raw-bytes payload, not JSON
};

// How a command runs beside the others, and the files it touches (the host's command lanes).
// Edits run one at a time in arrival order on the edit lane; the other commands run on the read
// lane, which never waits behind an edit of another file. Whatever its lane, a command waits for
// the earlier commands that change one of its files, and a command that changes files waits for
// the earlier commands on them.
enum class CommandKind {
  Read,    // reads only: the read lane
  Change,  // changes a small store of the program's own (the bookmarks): the read lane
  Edit,    // writes, moves or removes the user's files, or the undo copies: the edit lane
};
struct CommandAccess {
  CommandKind kind = CommandKind::Edit;
  // The files and folders it reads or changes, and the folders whose entries it changes (a
  // writer's temporary file, a move, a removal), each written as one path without "." or ".."
  // parts and without a trailing "/".
  std::vector<std::string> files;
};

// The one answer of a request: JSON text (already written compactly), raw bytes, or a refusal.
struct JsonAnswer { std::string text; };
struct BytesAnswer { Bytes bytes; };
struct Refusal { std::string text; };
using CommandAnswer = std::variant<JsonAnswer, BytesAnswer, Refusal>;

}  // namespace yarvo
