// Reading the body of a command or service request sent by the page.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/bridge_types.h"

namespace yarvo::host {

struct ParsedBody {
  nlohmann::json args;
  std::map<std::string, Bytes> binary;
};

// A plain body is one JSON value (an empty body counts as {}). A binary body is the envelope:
// a 4-byte little-endian header length, the JSON header {"args": {...}, "binary": [[key, n], ...]}
// and then the raw bytes of each key in header order. Gives nullopt with `error` set when the
// body is malformed.
std::optional<ParsedBody> parse_request_body(const std::string& body, bool binary,
                                             std::string& error);

}  // namespace yarvo::host
