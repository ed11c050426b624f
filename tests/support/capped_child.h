// Tests that must run in a fresh process, e.g. under an address-space cap
// that the test process itself cannot take back: the parent test runs this
// executable again with one test selected and an environment variable set,
// and reads the child's exit status. Linux only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quarnel::test {

// The child's status where this executable cannot be run again: under a
// user-mode emulator without binfmt_misc the host cannot execute it.
inline constexpr int kCannotExecute = 126;

// Runs the test `filter` of this executable in a child process with
// `variable`=1 in its environment; returns the child's exit status, or -1
// where it could not be started or did not exit normally.
inline int RunTestInChild(const char* filter, const char* variable) {
  const std::string selection = std::string("--gtest_filter=") + filter;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    setenv(variable, "1", 1);
    execl("/proc/self/exe", "test-child", selection.c_str(), static_cast<char*>(nullptr));
    _exit(errno == ENOEXEC ? kCannotExecute : 127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quarnel::test
