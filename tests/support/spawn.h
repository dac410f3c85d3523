// Running a helper program from a test: an argument vector (never a shell), its output captured.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace yarvo::test {

// Runs the program and answers its standard output; a failure to run it, or an exit status other
// than 0, fails the current test.
inline std::string run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  const gboolean ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                   nullptr, &out, &err, &status, nullptr);
  std::string text = out ? out : "";
  EXPECT_TRUE(ok && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << args.at(0) << ": " << (err ? err : "");
  g_free(out);
  g_free(err);
  return text;
}

}  // namespace yarvo::test
