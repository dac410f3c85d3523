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

// The one answer of a request: JSON text (already written compactly), raw bytes, or a refusal.
struct JsonAnswer { std::string text; };
struct BytesAnswer { Bytes bytes; };
struct Refusal { std::string text; };
using CommandAnswer = std::variant<JsonAnswer, BytesAnswer, Refusal>;

}  // namespace yarvo
