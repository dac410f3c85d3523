// The program as the end-to-end tests of updates run it: the same start-up, with the update
// feed, the public key, the trusted certificate authority and the time a transfer waits for a
// byte taken from the environment of the test run instead of the values compiled into the
// program. Only this test build reads these variables; the program's own executable has no way
// to change where updates come from or what they must be signed with.
#include <cstdlib>
#include <string>

#include "host/services_updater.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  auto text = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  yarvo::updates::UpdateSettings settings;
  if (auto endpoint = text("YARVO_TEST_UPDATE_ENDPOINT"); !endpoint.empty())
    settings.endpoints.push_back(endpoint);
  settings.pubkey = text("YARVO_TEST_UPDATE_PUBKEY");
  settings.ca_file = text("YARVO_TEST_UPDATE_CA_FILE");
  if (auto stall = text("YARVO_TEST_UPDATE_STALL_SECONDS"); !stall.empty())
    settings.stall_seconds = std::stol(stall);
  yarvo::host::override_update_settings(std::move(settings));
  return yarvo::run(argc, argv);
}
