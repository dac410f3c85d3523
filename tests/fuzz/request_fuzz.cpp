// Fuzzes the reading of a command request: the body as the page sends it (plain JSON or the
// binary envelope), then the arguments of one command of the table, then the written form of
// every text that was read.
//
// Input: byte 0 chooses the body kind (even: JSON, odd: envelope), byte 1 the command (index
// into the table), the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/records_json.h"
#include "base/utf8.h"
#include "host/transport.h"
#include "shell/command_args.h"
#include "shell/command_table.h"
#include "fuzz_check.h"

namespace {

// A written text must read back as the same text when it was valid UTF-8.
void check_written(const std::string& text) {
  const std::string written = yarvo::json_string(text);
  const auto back = nlohmann::json::parse(written, nullptr, false);
  check(back.is_string());
  if (yarvo::is_valid_utf8(text)) check(back.get<std::string>() == text);
  else check(yarvo::is_valid_utf8(back.get<std::string>()));
}

bool matches(const yarvo::ArgValue& value, yarvo::ArgType type) {
  using yarvo::ArgType;
  switch (type) {
    case ArgType::Text: return std::holds_alternative<std::string>(value);
    case ArgType::TextList: return std::holds_alternative<std::vector<std::string>>(value);
    case ArgType::ByteList: return std::holds_alternative<yarvo::Bytes>(value);
    case ArgType::U32: return std::holds_alternative<std::uint32_t>(value);
    case ArgType::I32: return std::holds_alternative<std::int32_t>(value);
    case ArgType::U64: return std::holds_alternative<std::uint64_t>(value);
    case ArgType::TextMap: return std::holds_alternative<yarvo::TextMap>(value);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool binary = (data[0] & 1) != 0;
  const auto table = yarvo::command_table();
  const yarvo::CommandEntry& entry = table[data[1] % table.size()];
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);

  std::string error;
  auto parsed = yarvo::host::parse_request_body(body, binary, error);
  if (!parsed) {
    check(!error.empty());
    return 0;
  }
  yarvo::CommandRequest request;
  request.name = std::string(entry.name);
  request.args = std::move(parsed->args);
  request.binary = std::move(parsed->binary);
  request.bytes_payload = (data[0] & 2) != 0 && (data[0] & 4) != 0;

  const yarvo::ReadArgs read = yarvo::read_arguments(entry.name, entry.args, request);
  if (!read.values) {
    check(read.refusal.rfind("invalid args `", 0) == 0);
    check(!entry.args.empty());
    check_written(read.refusal);
    return 0;
  }
  check(read.values->size() == entry.args.size());
  for (std::size_t i = 0; i < entry.args.size(); ++i) {
    const auto& [key, value] = read.values->all()[i];
    check(key == entry.args[i].key);
    check(matches(value, entry.args[i].type));
    if (const auto* text = std::get_if<std::string>(&value)) check_written(*text);
    if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
      check_written(yarvo::to_json(*texts));
      for (const auto& t : *texts) check_written(t);
    }
    if (const auto* map = std::get_if<yarvo::TextMap>(&value)) {
      for (const auto& [k, v] : *map) {
        check_written(k);
        if (v) check_written(*v);
      }
    }
  }
  return 0;
}
