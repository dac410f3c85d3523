// Reading a command's arguments by key and type from the request the host hands over.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/bridge_types.h"

namespace yarvo {

// The argument types of the bridge. None is optional and none accepts null.
enum class ArgType {
  Text,      // a JSON string
  TextList,  // an array of strings (may be empty)
  ByteList,  // an array of integers 0..255, or raw bytes sent beside the JSON
  U32,       // a JSON integer 0..4294967295
  I32,       // a JSON integer -2147483648..2147483647
  U64,       // a JSON integer 0..18446744073709551615
  TextMap,   // an object whose member values are strings or null
};

// Member order of a text map. The host parses requests with nlohmann::json, whose objects keep
// their members sorted by name, so a map arrives in name order, not in the order it was sent.
using TextMap = std::vector<std::pair<std::string, std::optional<std::string>>>;

using ArgValue =
    std::variant<std::string, std::vector<std::string>, Bytes, std::uint32_t, std::int32_t,
                 std::uint64_t, TextMap>;

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// The values of one request, in the command's key order. Looking up a key the command does not
// declare, or with the wrong type, is a programming error (std::logic_error).
class ArgValues {
 public:
  void add(std::string_view key, ArgValue value) { values_.emplace_back(key, std::move(value)); }

  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  const std::vector<std::string>& texts(std::string_view key) const {
    return get<std::vector<std::string>>(key);
  }
  const Bytes& bytes(std::string_view key) const { return get<Bytes>(key); }
  std::uint32_t u32(std::string_view key) const { return get<std::uint32_t>(key); }
  std::int32_t i32(std::string_view key) const { return get<std::int32_t>(key); }
  std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
  const TextMap& text_map(std::string_view key) const { return get<TextMap>(key); }

  std::size_t size() const { return values_.size(); }
  const std::vector<std::pair<std::string_view, ArgValue>>& all() const { return values_; }

 private:
  template <typename T>
  const T& get(std::string_view key) const;

  std::vector<std::pair<std::string_view, ArgValue>> values_;
};

// Converts one JSON value to `type`. On failure gives back nullopt and sets `reason` to an
// "invalid type: ..." or "invalid value: ..." text.
std::optional<ArgValue> read_value(const nlohmann::json& value, ArgType type, std::string& reason);

// Reads every argument of `command` in `specs` order. At the first failing key, `refusal` holds
// the whole refusal text ("invalid args `key` for command `name`: reason") and nothing is read
// after it.
struct ReadArgs {
  std::optional<ArgValues> values;
  std::string refusal;
};
ReadArgs read_arguments(std::string_view command, std::span<const ArgSpec> specs,
                        const CommandRequest& request);

}  // namespace yarvo
