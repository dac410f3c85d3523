/*
 * Feeds parse_request_body both kinds of request: a plain JSON body, and an envelope made of a
 * four-byte length, a JSON header and raw bytes that the header's list cuts into named parts. The
 * envelope helper builds the frames, and wrong lengths inside the header text make the malformed
 * ones. A refusal must also fill the error text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/transport.h"

using namespace yarvo;
using yarvo::host::parse_request_body;

static std::string envelope(const std::string& header, const std::string& tail) {
  std::string out(4, '\0');
  auto n = static_cast<std::uint32_t>(header.size());
  // Writes the lowest byte first on any machine: a header of 300 bytes gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  return out + header + tail;
}

TEST(Transport, PlainJsonBodies) {
  std::string error;
  // An empty body is a call without arguments and not a JSON error.
  auto empty = parse_request_body("", false, error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->args.is_object() && empty->args.empty());
  auto obj = parse_request_body(R"({"path":"/x","n":1})", false, error);
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->args["path"], "/x");
  EXPECT_FALSE(parse_request_body("{", false, error));
  EXPECT_FALSE(error.empty());
}

TEST(Transport, BinaryEnvelopeCarriesBytesBesideTheJson) {
  std::string error;
  // The count of 3 keeps the leading NUL, which would otherwise leave the string empty.
  std::string raw("\x00\xff\x10", 3);
  auto parsed = parse_request_body(
      envelope(R"({"args":{"path":"/a.heic","degrees":90},"binary":[["jpegData",3],["more",0]]})", raw),
      true, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->args["degrees"], 90);
  EXPECT_EQ(parsed->binary.at("jpegData"), (Bytes{0x00, 0xff, 0x10}));
  EXPECT_TRUE(parsed->binary.at("more").empty());
}

TEST(Transport, MalformedEnvelopesAreRefused) {
  struct Case { const char* what; std::string body; };
  // The listed parts must use up the tail exactly, so bytes missing and bytes left over are both
  // refused.
  const Case cases[] = {
      {"shorter than its length field", std::string("\x01\x00", 2)},
      {"header longer than the body", envelope("{}", "").substr(0, 4) + std::string("\x7f", 1)},
      {"header not JSON", envelope("{nope", "")},
      {"header without binary list", envelope(R"({"args":{}})", "")},
      {"part longer than the rest", envelope(R"({"args":{},"binary":[["k",10]]})", "abc")},
      {"negative length", envelope(R"({"args":{},"binary":[["k",-1]]})", "")},
      {"trailing bytes", envelope(R"({"args":{},"binary":[]})", "zz")},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_request_body(c.body, true, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}
