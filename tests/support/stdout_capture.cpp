/*
 * Points standard output at another descriptor for a scope. That is used to collect a body's
 * writes through a sequenced-packet socket pair, where each write call arrives as its own message.
 */
#include "tests/support/stdout_capture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace quarnel::test {

namespace {

[[noreturn]] void FailWith(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

StdoutRedirect::StdoutRedirect(int fd) {
  // Flushing before the swap sends anything already buffered to the old output. The destructor
  // flushes again for the same reason.
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  if (saved_ < 0) FailWith("dup");
  if (::dup2(fd, STDOUT_FILENO) < 0) FailWith("dup2");
}

StdoutRedirect::~StdoutRedirect() {
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

std::vector<std::string> StdoutWrites(const std::function<void()>& body) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) FailWith("socketpair");
  std::exception_ptr error;
  {
    StdoutRedirect redirect(ends[1]);
    try {
      body();
    } catch (...) {
      error = std::current_exception();
    }
  }
  ::close(ends[1]);  // the last writing end: the reader then meets the end
  std::vector<std::string> writes;
  for (;;) {
    char buffer[4096];
    const ssize_t got = ::recv(ends[0], buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // A zero-length receive means the writing ends are closed and the queued messages are read.
    // Other errors also end the loop.
    if (got <= 0) break;
    writes.emplace_back(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  // The body's exception is rethrown only after both socket ends are closed.
  if (error) std::rethrow_exception(error);
  return writes;
}

}  // namespace quarnel::test
