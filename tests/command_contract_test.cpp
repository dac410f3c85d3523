// The page's contract with the program, as tests/data/command_contract.json writes it for both
// test suites: the dispatcher's commands with their argument keys and types in reading order, the
// records the answers are written as, and the host's built-in services: which of the granted
// operations it serves, and that every other one is granted only.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "base/records_json.h"
#include "context/app_context.h"
#include "host/host_state.h"
#include "shell/command_table.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const json& contract() {
  static const json parsed = [] {
    std::ifstream in(fs::path(YARVO_SOURCE_DIR) / "tests/data/command_contract.json");
    return json::parse(in);
  }();
  return parsed;
}

std::vector<std::string> keys_of(const std::string& record_json) {
  const nlohmann::ordered_json record = nlohmann::ordered_json::parse(record_json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  return keys;
}

std::set<std::string> texts_of(const json& list) { return list.get<std::set<std::string>>(); }

TEST(CommandContract, TheTableDeclaresEveryCommandWithItsKeysAndTypesInOrder) {
  const char* type_names[] = {"Text", "TextList", "ByteList", "U32", "I32", "U64", "TextMap"};
  const json& commands = contract().at("commands");
  ASSERT_EQ(command_table().size(), commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const CommandEntry& entry = command_table()[i];
    json args = json::array();
    for (const ArgSpec& spec : entry.args)
      args.push_back({std::string(spec.key), type_names[static_cast<int>(spec.type)]});
    EXPECT_EQ(entry.name, commands[i].at("name").get<std::string>());
    EXPECT_EQ(args, commands[i].at("args")) << entry.name;
    EXPECT_NE(entry.body, nullptr) << entry.name;
  }
}

// The members of each record, in the order the core writes them.
TEST(CommandContract, RecordsAreWrittenWithTheirKeys) {
  const std::map<std::string, std::string> written = {
      {"OperationResult", to_json(OperationResult{})},
      {"RotateResult", to_json(RotateResult{})},
      {"MoveFilesResult", to_json(MoveFilesResult{})},
      {"MoveEntry", to_json(MoveEntry{})},
      {"DirEntryInfo", to_json(DirEntryInfo{})},
  };
  const json& records = contract().at("records");
  ASSERT_EQ(records.size(), written.size());
  for (const auto& [kind, text] : written)
    EXPECT_EQ(keys_of(text), records.at(kind).get<std::vector<std::string>>()) << kind;
  for (const json& command : contract().at("commands")) {
    std::string answer = command.at("answer");
    if (answer.ends_with("[]")) answer.resize(answer.size() - 2);
    const bool is_record = answer[0] >= 'A' && answer[0] <= 'Z';
    if (is_record) {
      EXPECT_TRUE(records.contains(answer)) << command.dump();
    }
  }
}

// Every granted operation is either served or granted only; the host registers exactly the
// served ones.
TEST(CommandContract, HostServesTheServedGrantsAndNoOther) {
  const std::set<std::string> served = texts_of(contract().at("services").at("served"));
  const std::set<std::string> granted_only = texts_of(contract().at("services").at("grantedOnly"));
  std::set<std::string> granted;
  for (const Grant& grant : build_permission_set().grants) granted.insert(std::string(grant.operation));
  std::set<std::string> listed = served;
  listed.insert(granted_only.begin(), granted_only.end());
  EXPECT_EQ(listed.size(), served.size() + granted_only.size()) << "an operation is listed twice";
  EXPECT_EQ(granted, listed);

  host::Host running;
  host::g_host = &running;
  host::register_core_services();
  host::register_builtin_services({"dialog", "fs", "updater", "process"});
  host::g_host = nullptr;
  std::set<std::string> registered;
  for (const auto& [operation, handler] : running.services) registered.insert(operation);
  EXPECT_EQ(registered, served);
}

}  // namespace
}  // namespace yarvo
