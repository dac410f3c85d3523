// The exact written form of the result records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/records_json.h"

namespace yarvo {
namespace {

// Compares whole strings, so member order, spacing and explicit nulls are all part of the
// contract. An empty optional is written as null rather than left out, and an empty list as [].
TEST(RecordsJson, WritesEveryMemberInOrderWithoutWhiteSpace) {
  struct Case {
    std::string written, expected;
  };
  // Objects built from pairs keep the order of first appearance, and the first value wins for a
  // repeated key: "/z" keeps 18446744073709551615, the largest 64-bit unsigned value, and the
  // later 5 is dropped. Plain string lists keep their duplicates.
  const std::vector<Case> cases = {
      {to_json(RotateResult::ok("/a/b.jpg")), R"({"success":true,"new_path":"/a/b.jpg","error":null})"},
      {to_json(RotateResult::fail("Erreur de chargement: x")),
       R"({"success":false,"new_path":null,"error":"Erreur de chargement: x"})"},
      {to_json(RotateResult{}), R"({"success":false,"new_path":null,"error":null})"},
      {to_json(OperationResult::ok()), R"({"success":true,"error":null})"},
      {to_json(OperationResult::fail("no")), R"({"success":false,"error":"no"})"},
      {to_json(MoveFilesResult{}), R"({"success":false,"moved":[],"error":null})"},
      {to_json(MoveFilesResult{true, {{"/a/1.jpg", "/b/1.jpg"}, {"/a/2.jpg", "/b/2.jpg"}}, std::nullopt}),
       R"({"success":true,"moved":[{"source":"/a/1.jpg","destination":"/b/1.jpg"},)"
       R"({"source":"/a/2.jpg","destination":"/b/2.jpg"}],"error":null})"},
      {to_json(std::vector<DirEntryInfo>{{"a.jpg", true, false}, {"sub", false, true}, {"l", false, false}}),
       R"([{"name":"a.jpg","isFile":true,"isDirectory":false},{"name":"sub","isFile":false,"isDirectory":true},)"
       R"({"name":"l","isFile":false,"isDirectory":false}])"},
      {to_json(std::vector<DirEntryInfo>{}), "[]"},
      {to_json(std::vector<std::string>{"/b", "/a", "/b"}), R"(["/b","/a","/b"])"},
      {to_json_object(std::vector<std::pair<std::string, std::uint64_t>>{
           {"/z", 18446744073709551615ull}, {"/a", 0}, {"/z", 5}}),
       R"({"/z":18446744073709551615,"/a":0})"},
      {to_json_object(std::vector<std::pair<std::string, std::string>>{{"/s.jpg", "/c/t.jpg"}}),
       R"({"/s.jpg":"/c/t.jpg"})"},
      {to_json_object(std::vector<std::pair<std::string, std::string>>{}), "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(RecordsJson, EscapesOnlyWhatJsonRequires) {
  const std::string message = "quote \" backslash \\ line\nbreak tab\t bell\x07 del\x7f é ✓";
  EXPECT_EQ(json_string(message),
            "\"quote \\\" backslash \\\\ line\\nbreak tab\\t bell\\u0007 del\x7f é ✓\"");
  // The page gets the text back unchanged after decoding.
  const auto decoded = nlohmann::json::parse(to_json(OperationResult::fail(message)));
  // Decoding with an independent parser guards against an escape that matches the expected text
  // but means something else.
  EXPECT_EQ(decoded["error"].get<std::string>(), message);
  // Bytes that are not UTF-8 cannot be written as themselves; they become U+FFFD.
  EXPECT_EQ(json_string(std::string("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
  // A missing string becomes the bare word null, without quotes, so it cannot be confused with the
  // text "null".
  EXPECT_EQ(json_string_or_null(std::nullopt), "null");
}

}  // namespace
}  // namespace yarvo
