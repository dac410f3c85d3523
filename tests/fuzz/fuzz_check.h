// What a fuzz target does when a property it checks fails: abort, so the fuzzer keeps the input.
#pragma once

#include <cstdlib>

namespace {

inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace
