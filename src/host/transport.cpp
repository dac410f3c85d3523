/*
 * Turns a request body into JSON arguments and named byte blocks, stopping with a message at the
 * first part that does not fit. A binary body is read front to back, with a running offset that
 * moves past the header and then past each block.
 */
#include "host/transport.h"

#include <cstdint>

namespace yarvo::host {

std::optional<ParsedBody> parse_request_body(const std::string& body, bool binary,
                                             std::string& error) {
  ParsedBody out;
  if (!binary) {
    if (body.empty()) {
      out.args = nlohmann::json::object();
      return out;
    }
    // With exceptions off, bad JSON comes back as a discarded value.
    out.args = nlohmann::json::parse(body, nullptr, false);
    if (out.args.is_discarded()) {
      error = "The request body is not valid JSON";
      return std::nullopt;
    }
    return out;
  }

  if (body.size() < 4) {
    error = "The request envelope is truncated";
    return std::nullopt;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  // Unsigned bytes keep values from 0x80 up from sign-extending; 10 01 00 00 in hex gives 16 + 256
  // = 272.
  std::uint64_t header_len = std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 |
                             std::uint64_t(p[2]) << 16 | std::uint64_t(p[3]) << 24;
  if (header_len > body.size() - 4) {
    error = "The request envelope is truncated";
    return std::nullopt;
  }
  auto header = nlohmann::json::parse(body.begin() + 4, body.begin() + 4 + static_cast<long>(header_len),
                                      nullptr, false);
  if (header.is_discarded() || !header.is_object() || !header.contains("args") ||
      !header.contains("binary") || !header["binary"].is_array()) {
    error = "The request envelope header is malformed";
    return std::nullopt;
  }
  out.args = std::move(header["args"]);
  std::uint64_t offset = 4 + header_len;
  for (const auto& part : header["binary"]) {
    // A negative or fractional length is refused here.
    if (!part.is_array() || part.size() != 2 || !part[0].is_string() ||
        !part[1].is_number_unsigned()) {
      error = "The request envelope header is malformed";
      return std::nullopt;
    }
    std::uint64_t len = part[1].get<std::uint64_t>();
    // The offset never passes the body's end, so this subtraction cannot wrap, whereas offset +
    // len could.
    if (len > body.size() - offset) {
      error = "The request envelope is truncated";
      return std::nullopt;
    }
    auto begin = body.begin() + static_cast<long>(offset);
    // A repeated key keeps its last block.
    out.binary[part[0].get<std::string>()] = Bytes(begin, begin + static_cast<long>(len));
    offset += len;
  }
  if (offset != body.size()) {
    error = "The request envelope has trailing bytes";
    return std::nullopt;
  }
  return out;
}

}  // namespace yarvo::host
