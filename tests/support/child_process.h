// Runs a program as a child process under chosen conditions, for tests that
// check a whole run from outside: the exact bytes it writes, how it ends,
// what it leaves in its working directory. Its standard streams piped,
// closed, full or with the reader gone; its working directory, environment,
// processors, user, resource limits and a read-only mount.
//
// The child starts with every signal at its default action and none blocked,
// as from a terminal, whatever the test process inherited. A step of the
// set-up that fails in the child (before the program runs) is reported in
// the result, not as the program's own failure.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::test {

enum class Stream {
  kPipe,        // a pipe to or from the test
  kClosed,      // the descriptor is closed when the program starts
  kBrokenPipe,  // output only: a pipe whose reading end is already closed
  kPackets,     // output only: a sequenced-packet socket, one record per write
  kFile,        // output only: the file at ChildSetting::outPath, opened for writing
  kDevFull,     // output only: /dev/full, where every write fails for lack of space
};

struct ResourceLimit {
  int resource;           // RLIMIT_...
  rlim_t value;           // the soft limit, and the hard one unless softOnly
  bool softOnly = false;  // the hard limit left as inherited
};

struct ChildSetting {
  std::vector<std::string> arguments;  // after the program's path
  std::string input;                   // written to standard input, which then ends
  // Variables set (a value) or removed (nullopt). The rest is inherited, or
  // with a clean environment only PATH, LC_ALL=C and the sanitizers' options.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  bool cleanEnvironment = false;
  std::filesystem::path workingDirectory;  // empty: the test's own
  Stream in = Stream::kPipe;
  Stream out = Stream::kPipe;
  Stream err = Stream::kPipe;
  std::string outPath;                // for out = kFile
  bool onOneProcessor = false;        // bound to the first processor the test may use
  std::vector<int> processors;        // bound to these; empty: those the test may use
  std::optional<uid_t> user;          // run as this user (and group of the same number)
  std::vector<ResourceLimit> limits;  // set last, after the user change
  std::string readOnlyMount;          // a private read-only tmpfs over this path
};

struct ChildResult {
  std::string out;
  std::string err;
  std::vector<std::string> outWrites;  // with out = kPackets: each write, in order
  int exitStatus = -1;                 // -1 when a signal ended it
  int signal = 0;                      // the signal that ended it, if any
  bool timedOut = false;               // killed after the time allowed
  std::string setupFailure;  // the set-up step that failed in the child; empty when it ran
  int setupErrno = 0;

  bool Ran() const { return setupFailure.empty(); }
  // "exit status N" or "killed by signal N", for messages.
  std::string Describe() const;
};

// A running child. The destructor kills it if it is still running.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const ChildSetting& setting);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's process id, while it runs.
  pid_t Pid() const { return pid_; }

  // Writes bytes to standard input (kept open until CloseInput or Finish);
  // false when the child has stopped reading.
  bool SendInput(std::string_view bytes);
  void CloseInput();

  void Signal(int signal);

  // Collects output until standard output holds `text`; false if it did not
  // within the time allowed, or the output ended first.
  bool AwaitOutput(std::string_view text, std::chrono::milliseconds timeout);

  // Closes standard input, collects all output and waits for the end; kills
  // the child after `timeout`.
  ChildResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  // Moves whatever the child has written into result_, waiting up to
  // `wait`; returns false when both outputs have ended.
  bool Collect(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int inFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool packets_ = false;
  ChildResult result_;
};

// Starts the program, sends setting.input, and finishes it.
ChildResult RunChild(const std::string& program, const ChildSetting& setting,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Waits until process `pid` has the file at `path` open (one of its
// descriptors names it); false when time runs out first.
bool AwaitFileOpened(pid_t pid, const std::string& path, std::chrono::milliseconds timeout);

// Runs body in a forked child and returns its result as the child's exit
// status (0..255), or -1 when the child died of a signal.
int RunInForkedChild(const std::function<int()>& body);

// A fresh directory under the system's temporary directory, removed with
// all its contents at the end (read-only ones included).
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty if it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace quarnel::test
