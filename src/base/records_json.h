// The written form of the result records: compact JSON, members in declaration order, every
// member always present (null when it has no value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/records.h"

namespace yarvo {

// A text as a JSON string: quote, backslash and control characters escaped, everything else as
// itself in UTF-8 (ill-formed UTF-8 becomes U+FFFD).
std::string json_string(std::string_view text);
// A JSON string, or null.
std::string json_string_or_null(const std::optional<std::string>& text);

std::string to_json(const OperationResult& result);
std::string to_json(const RotateResult& result);
std::string to_json(const MoveEntry& entry);
std::string to_json(const MoveFilesResult& result);
std::string to_json(const DirEntryInfo& entry);
std::string to_json(const std::vector<DirEntryInfo>& entries);
std::string to_json(const std::vector<std::string>& texts);

// An object from (key, value) pairs in the given order; a key given again is left out.
std::string to_json_object(const std::vector<std::pair<std::string, std::string>>& members);
std::string to_json_object(const std::vector<std::pair<std::string, std::uint64_t>>& members);

}  // namespace yarvo
