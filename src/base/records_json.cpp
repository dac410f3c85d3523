/*
 * Writes the result records as JSON by joining text, in the order the members are spelled out
 * here. Strings pass through json_string, the one place that uses the JSON library, while lists
 * and key-value objects share two templates that take the element writer as an argument.
 */
#include "base/records_json.h"

#include <unordered_set>

#include <nlohmann/json.hpp>

namespace yarvo {
namespace {

const char* json_bool(bool value) { return value ? "true" : "false"; }

template <typename T, typename WriteElement>
std::string json_array(const std::vector<T>& items, WriteElement write) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += write(items[i]);
  }
  out += ']';
  return out;
}

// The first of several equal keys wins: a=1, b=2, a=3 gives {"a":1,"b":2}. `seen` holds views into
// `members`, which outlives it.
template <typename V, typename WriteValue>
std::string json_object(const std::vector<std::pair<std::string, V>>& members, WriteValue write) {
  std::string out = "{";
  std::unordered_set<std::string_view> seen;
  for (const auto& [key, value] : members) {
    if (!seen.insert(key).second) continue;
    if (out.size() > 1) out += ',';
    out += json_string(key);
    out += ':';
    out += write(value);
  }
  out += '}';
  return out;
}

}  // namespace

std::string json_string(std::string_view text) {
  // Indent -1 keeps the text on one line and `false` leaves non-ASCII characters unescaped. The
  // default error handler would throw on ill-formed UTF-8, which file names may contain.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_string_or_null(const std::optional<std::string>& text) {
  return text ? json_string(*text) : std::string("null");
}

std::string to_json(const OperationResult& result) {
  // Starting from a std::string matters: json_bool gives a bare pointer, and + cannot join two of
  // those.
  return std::string("{\"success\":") + json_bool(result.success) +
         ",\"error\":" + json_string_or_null(result.error) + "}";
}

std::string to_json(const RotateResult& result) {
  return std::string("{\"success\":") + json_bool(result.success) +
         ",\"new_path\":" + json_string_or_null(result.new_path) +
         ",\"error\":" + json_string_or_null(result.error) + "}";
}

std::string to_json(const MoveEntry& entry) {
  return "{\"source\":" + json_string(entry.source) +
         ",\"destination\":" + json_string(entry.destination) + "}";
}

std::string to_json(const MoveFilesResult& result) {
  // The lambda picks the overload; the bare name to_json would be ambiguous as a template
  // argument.
  return std::string("{\"success\":") + json_bool(result.success) +
         ",\"moved\":" + json_array(result.moved, [](const MoveEntry& e) { return to_json(e); }) +
         ",\"error\":" + json_string_or_null(result.error) + "}";
}

std::string to_json(const DirEntryInfo& entry) {
  return "{\"name\":" + json_string(entry.name) + ",\"isFile\":" + json_bool(entry.isFile) +
         ",\"isDirectory\":" + json_bool(entry.isDirectory) + "}";
}

std::string to_json(const std::vector<DirEntryInfo>& entries) {
  return json_array(entries, [](const DirEntryInfo& e) { return to_json(e); });
}

std::string to_json(const std::vector<std::string>& texts) {
  return json_array(texts, [](const std::string& t) { return json_string(t); });
}

std::string to_json_object(const std::vector<std::pair<std::string, std::string>>& members) {
  return json_object(members, [](const std::string& v) { return json_string(v); });
}

std::string to_json_object(const std::vector<std::pair<std::string, std::uint64_t>>& members) {
  return json_object(members, [](std::uint64_t v) { return std::to_string(v); });
}

}  // namespace yarvo
