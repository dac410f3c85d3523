/*
 * Turns a request's JSON and raw bytes into typed values, or into one refusal text. read_arguments
 * walks the declared keys, takes each value from the raw bytes or the JSON, and has read_value
 * convert it. dispatch_command then passes the finished ArgValues to the command's body, whose
 * accessors all end in `get`. Bad input travels back as text in `reason`, while a body that
 * disagrees with its own declaration gets an exception.
 */
#include "shell/command_args.h"

#include <limits>
#include <stdexcept>

namespace yarvo {

// Scans the values in order, which suits the handful of arguments a command has. The reference
// points into `values_`, so it lasts only while this object lives and no further value is added.
template <typename T>
const T& ArgValues::get(std::string_view key) const {
  for (const auto& [k, v] : values_) {
    if (k != key) continue;
    if (const T* value = std::get_if<T>(&v)) return *value;
    throw std::logic_error("argument `" + std::string(key) + "` read with the wrong type");
  }
  throw std::logic_error("argument `" + std::string(key) + "` is not declared");
}

// The template's body is visible only in this file, while the header's inline accessors call it
// from others. Each type they ask for therefore needs an instantiation here, or linking fails.
template const std::string& ArgValues::get<std::string>(std::string_view) const;
template const std::vector<std::string>& ArgValues::get<std::vector<std::string>>(
    std::string_view) const;
template const Bytes& ArgValues::get<Bytes>(std::string_view) const;
template const std::uint32_t& ArgValues::get<std::uint32_t>(std::string_view) const;
template const std::int32_t& ArgValues::get<std::int32_t>(std::string_view) const;
template const std::uint64_t& ArgValues::get<std::uint64_t>(std::string_view) const;
template const TextMap& ArgValues::get<TextMap>(std::string_view) const;

namespace {

using nlohmann::json;

// With the `replace` handler, invalid UTF-8 in a value becomes a replacement character; the
// default handler would throw while the refusal is being written.
std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// How a value found in the request is named in a refusal.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer: return "integer `" + json_text(value) + "`";
    case json::value_t::number_float: return "floating point `" + json_text(value) + "`";
    // The dumped text brings its own double quotes, so no backticks are added.
    case json::value_t::string: return "string " + json_text(value);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: break;
  }
  return "unknown value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

// An integer within [lo, hi]. Only JSON integers qualify: 1.0, 1e2 and integers too long for
// 64 bits (which the parser keeps as floating point) are of the wrong type.
template <typename T>
std::optional<T> read_integer(const json& value, std::string_view expected, std::string& reason) {
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  // Must come before the signed test, because is_number_integer is also true for unsigned values
  // and reading 18446744073709551615 as int64 would change it. For u8, 255 passes and 256 falls
  // through to the "invalid value" refusal.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(hi)) return static_cast<T>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // `n < 0` is tested before the cast, which would turn a negative number into a huge unsigned
    // one. So -1 passes for i32, but for u32, where `lo` is 0, the first condition already refuses
    // it.
    if (n >= static_cast<std::int64_t>(lo) &&
        (n < 0 || static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(hi)))
      return static_cast<T>(n);
  } else {
    reason = invalid_type(value, expected);
    return std::nullopt;
  }
  reason = invalid_value(value, expected);
  return std::nullopt;
}

std::optional<std::string> read_text(const json& value, std::string_view expected,
                                     std::string& reason) {
  if (value.is_string()) return value.get<std::string>();
  reason = invalid_type(value, expected);
  return std::nullopt;
}

}  // namespace

std::optional<ArgValue> read_value(const json& value, ArgType type, std::string& reason) {
  switch (type) {
    case ArgType::Text:
      if (auto text = read_text(value, "a string", reason)) return ArgValue(std::move(*text));
      return std::nullopt;

    case ArgType::TextList: {
      if (!value.is_array()) {
        reason = invalid_type(value, "a sequence of strings");
        return std::nullopt;
      }
      std::vector<std::string> texts;
      texts.reserve(value.size());
      // One bad element refuses the whole list, and the reason describes that element without its
      // position.
      for (const auto& element : value) {
        auto text = read_text(element, "a string", reason);
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
      }
      return ArgValue(std::move(texts));
    }

    case ArgType::ByteList: {
      if (!value.is_array()) {
        reason = invalid_type(value, "a sequence of bytes");
        return std::nullopt;
      }
      Bytes bytes;
      bytes.reserve(value.size());
      for (const auto& element : value) {
        // [12, 256] ends here with "invalid value: integer `256`, expected u8", and the 12 already
        // read is dropped.
        auto byte = read_integer<std::uint8_t>(element, "u8", reason);
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
      }
      return ArgValue(std::move(bytes));
    }

    case ArgType::U32:
      if (auto n = read_integer<std::uint32_t>(value, "u32", reason)) return ArgValue(*n);
      return std::nullopt;
    case ArgType::I32:
      if (auto n = read_integer<std::int32_t>(value, "i32", reason)) return ArgValue(*n);
      return std::nullopt;
    case ArgType::U64:
      if (auto n = read_integer<std::uint64_t>(value, "u64", reason)) return ArgValue(*n);
      return std::nullopt;

    case ArgType::TextMap: {
      if (!value.is_object()) {
        reason = invalid_type(value, "a map of strings or null");
        return std::nullopt;
      }
      TextMap map;
      map.reserve(value.size());
      for (const auto& [key, member] : value.items()) {
        // A null member stays in the map as a key without text, so the command can tell it from a
        // key that was not sent.
        if (member.is_null()) {
          map.emplace_back(key, std::nullopt);
          continue;
        }
        auto text = read_text(member, "a string or null", reason);
        if (!text) return std::nullopt;
        map.emplace_back(key, std::move(*text));
      }
      return ArgValue(std::move(map));
    }
  }
  reason = "unknown argument type";
  return std::nullopt;
}

// Only the declared keys are looked up, so extra members of the request are ignored. A command
// that declares none succeeds with an empty ArgValues, whatever the payload.
ReadArgs read_arguments(std::string_view command, std::span<const ArgSpec> specs,
                        const CommandRequest& request) {
  ReadArgs result;
  ArgValues values;
  for (const ArgSpec& spec : specs) {
    std::string reason;
    std::optional<ArgValue> value;
    // A bytes payload has no keys to look in, so the first declared argument is refused.
    if (request.bytes_payload) {
      reason = "command " + std::string(command) + " expected a value for key " +
               std::string(spec.key) + " but the IPC call used a bytes payload";
    } else if (auto raw = request.binary.find(std::string(spec.key));
               spec.type == ArgType::ByteList && raw != request.binary.end()) {
      // Raw bytes win over a JSON member of the same name. For any other type they are passed over
      // and the JSON is used.
      value = ArgValue(raw->second);
    } else {
      const json* member = nullptr;
      // Arguments that are not an object are treated as having no members, giving "missing
      // required key". A member that is present but null goes on to read_value and is refused
      // there by type.
      if (request.args.is_object()) {
        auto it = request.args.find(spec.key);
        if (it != request.args.end()) member = &*it;
      }
      if (!member) {
        reason = "command " + std::string(command) + " missing required key " +
                 std::string(spec.key);
      } else {
        value = read_value(*member, spec.type, reason);
      }
    }
    if (!value) {
      // For example, 90.0 sent as `degrees` gives "invalid args `degrees` for command
      // `rotate_image`: invalid type: floating point `90.0`, expected i32".
      result.refusal = "invalid args `" + std::string(spec.key) + "` for command `" +
                       std::string(command) + "`: " + reason;
      return result;
    }
    // Stores the key as a view, so the text behind `specs` must outlive the values.
    values.add(spec.key, std::move(*value));
  }
  // Set only once every key has been read; dispatch_command takes an empty `values` as a refusal.
  result.values = std::move(values);
  return result;
}

}  // namespace yarvo
