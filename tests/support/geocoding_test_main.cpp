// The program as the end-to-end tests of place names run it: the same start-up, with the
// reverse-geocoding service taken from YARVO_TEST_GEOCODING_SERVICE (a server that the test
// starts on this machine) instead of the compiled-in one. Only this test build reads the
// variable; the program's own executable always asks the service it was built with.
#include <cstdlib>

#include "app/startup.h"

int main(int argc, char** argv) {
  yarvo::ContextOverrides overrides;
  if (const char* service = std::getenv("YARVO_TEST_GEOCODING_SERVICE"))
    overrides.geocoding_origin = service;
  return yarvo::run(argc, argv, std::move(overrides));
}
