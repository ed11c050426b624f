#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

extern char** environ;

namespace quarnel::test {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The set-up steps of the child, in order; the index is what the child
// reports through the status pipe.
constexpr std::array<const char*, 9> kSetupSteps = {"standard streams",
                                                    "unshare(CLONE_NEWNS)",
                                                    "mount --make-rprivate /",
                                                    "read-only mount",
                                                    "chdir",
                                                    "sched_setaffinity",
                                                    "setgid/setgroups",
                                                    "setuid",
                                                    "setrlimit"};

// What the child writes to the status pipe when a step fails.
struct SetupFailure {
  int step;
  int error;
};

[[noreturn]] void FailStep(int statusFd, int step) {
  const SetupFailure failure{step, errno};
  [[maybe_unused]] const ssize_t written = ::write(statusFd, &failure, sizeof failure);
  ::_exit(127);
}

// Variables a clean environment keeps when the test process has them.
constexpr std::array<const char*, 4> kPassedThrough = {"ASAN_OPTIONS", "UBSAN_OPTIONS",
                                                       "LSAN_OPTIONS", "TSAN_OPTIONS"};

// The child's environment as NAME=VALUE texts: the test's own (or a clean
// one) with the setting's variables set or removed.
std::vector<std::string> ChildEnvironment(const ChildSetting& setting) {
  std::vector<std::string> base;
  if (setting.cleanEnvironment) {
    base = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    for (const char* name : kPassedThrough) {
      if (const char* value = std::getenv(name)) base.push_back(std::string(name) + "=" + value);
    }
  } else {
    for (char** entry = environ; *entry != nullptr; ++entry) base.emplace_back(*entry);
  }
  std::vector<std::string> entries;
  for (const std::string& text : base) {
    const std::string name = text.substr(0, text.find('='));
    bool overridden = false;
    for (const auto& [overrideName, value] : setting.environment)
      overridden |= overrideName == name;
    if (!overridden) entries.push_back(text);
  }
  for (const auto& [name, value] : setting.environment) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The two ends of a pipe, both close-on-exec.
std::pair<int, int> MakePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) Fail("pipe2");
  return {ends[0], ends[1]};
}

// The processors the child is bound to: those of the setting, or the first
// one the test may use; false when the test's own mask cannot be read.
bool ChildProcessors(const ChildSetting& setting, cpu_set_t& set) {
  CPU_ZERO(&set);
  for (const int cpu : setting.processors) CPU_SET(static_cast<std::size_t>(cpu), &set);
  if (!setting.onOneProcessor) return true;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return false;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &mask)) continue;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return true;
  }
  return false;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Everything the child needs, built before the fork: after it, the child
// only makes async-signal-safe calls.
struct Prepared {
  std::vector<std::string> strings;  // the argument and environment texts
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string directory;
  bool bind = false;
  cpu_set_t processors;
};

// The child's side of the fork: its standard streams from childFds (-1
// closes one), the set-up steps in order, then exec.
[[noreturn]] void BecomeChild(const ChildSetting& setting, Prepared& prepared, int statusFd,
                              std::array<int, 3> childFds) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaultAction, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Moved clear of 0..2 first, so that no dup2 below overwrites another.
  for (int& fd : childFds) {
    if (fd >= 0 && fd <= 2) fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  for (int target = 0; target <= 2; ++target) {
    const int fd = childFds[static_cast<std::size_t>(target)];
    if (fd >= 0 ? ::dup2(fd, target) != target : ::close(target) != 0 && errno != EBADF) {
      FailStep(statusFd, 0);
    }
  }
  if (!setting.readOnlyMount.empty()) {
    if (::unshare(CLONE_NEWNS) != 0) FailStep(statusFd, 1);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) FailStep(statusFd, 2);
    if (::mount("quarnel-read-only", setting.readOnlyMount.c_str(), "tmpfs",
                MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
      FailStep(statusFd, 3);
    }
  }
  if (!prepared.directory.empty() && ::chdir(prepared.directory.c_str()) != 0) {
    FailStep(statusFd, 4);
  }
  if (prepared.bind &&
      ::sched_setaffinity(0, sizeof prepared.processors, &prepared.processors) != 0) {
    FailStep(statusFd, 5);
  }
  if (setting.user) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(*setting.user) != 0) FailStep(statusFd, 6);
    if (::setuid(*setting.user) != 0) FailStep(statusFd, 7);
  }
  // Limits come after the user change: a process limit in force at setuid
  // time would make the exec itself fail.
  for (const ResourceLimit& limit : setting.limits) {
    const auto resource = static_cast<__rlimit_resource>(limit.resource);
    rlimit value{limit.value, limit.value};
    if (limit.softOnly && ::getrlimit(resource, &value) == 0) value.rlim_cur = limit.value;
    if (::setrlimit(resource, &value) != 0) FailStep(statusFd, 8);
  }
  ::execve(prepared.argv[0], prepared.argv.data(), prepared.envp.data());
  FailStep(statusFd, static_cast<int>(kSetupSteps.size()));
}

}  // namespace

std::string ChildResult::Describe() const {
  if (!Ran()) return "set-up failed at " + setupFailure + ": " + std::strerror(setupErrno);
  if (timedOut) return "killed for running too long";
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "exit status " + std::to_string(exitStatus);
}

ChildProcess::ChildProcess(const std::string& program, const ChildSetting& setting) {
  Prepared prepared;
  prepared.strings.push_back(program);
  for (const std::string& argument : setting.arguments) prepared.strings.push_back(argument);
  const std::size_t argumentCount = prepared.strings.size();
  for (std::string& entry : ChildEnvironment(setting)) prepared.strings.push_back(std::move(entry));
  for (std::size_t i = 0; i < prepared.strings.size(); ++i) {
    (i < argumentCount ? prepared.argv : prepared.envp).push_back(prepared.strings[i].data());
  }
  prepared.argv.push_back(nullptr);
  prepared.envp.push_back(nullptr);
  prepared.directory = setting.workingDirectory.string();
  prepared.bind = setting.onOneProcessor || !setting.processors.empty();
  if (!ChildProcessors(setting, prepared.processors)) Fail("sched_getaffinity");

  // childFds[i] becomes descriptor i in the child; -1 leaves it closed.
  std::array<int, 3> childFds = {-1, -1, -1};
  if (setting.in == Stream::kPipe) std::tie(childFds[0], inFd_) = MakePipe();
  const auto prepareOutput = [&](Stream stream, int& parentFd, int& childFd) {
    switch (stream) {
      case Stream::kPipe: std::tie(parentFd, childFd) = MakePipe(); break;
      case Stream::kBrokenPipe: {
        int readEnd = -1;
        std::tie(readEnd, childFd) = MakePipe();
        ::close(readEnd);  // the reader is gone before the child writes anything
        break;
      }
      case Stream::kPackets: {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) Fail("socketpair");
        parentFd = ends[0];
        childFd = ends[1];
        packets_ = true;
        break;
      }
      case Stream::kFile:
        childFd = ::open(setting.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (childFd < 0) Fail("open " + setting.outPath);
        break;
      case Stream::kDevFull:
        childFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (childFd < 0) Fail("open /dev/full");
        break;
      case Stream::kClosed: break;
    }
  };
  prepareOutput(setting.out, outFd_, childFds[1]);
  prepareOutput(setting.err, errFd_, childFds[2]);
  const auto [statusRead, statusWrite] = MakePipe();

  // A child that ends before reading all its input must not kill the test
  // with SIGPIPE: the write fails with EPIPE instead.
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) BecomeChild(setting, prepared, statusWrite, childFds);

  ::close(statusWrite);
  for (int fd : childFds) {
    if (fd >= 0) ::close(fd);
  }
  // The status pipe closes at the exec, or carries the step that failed.
  SetupFailure failure{};
  ssize_t got = 0;
  do {
    got = ::read(statusRead, &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(statusRead);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    const auto step = static_cast<std::size_t>(failure.step);
    result_.setupFailure = step < kSetupSteps.size() ? kSetupSteps[step] : "execve";
    result_.setupErrno = failure.error;
  }
  for (int fd : {inFd_, outFd_, errFd_}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

ChildProcess::~ChildProcess() {
  CloseIfOpen(inFd_);
  CloseIfOpen(outFd_);
  CloseIfOpen(errFd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::SendInput(std::string_view bytes) {
  while (!bytes.empty() && inFd_ >= 0) {
    const ssize_t written = ::write(inFd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EPIPE) {
      return false;  // the child has stopped reading; what it did is in its output
    } else {
      // The pipe is full: drain the child's output meanwhile, or it might
      // block writing and never read.
      Collect(milliseconds(10));
    }
  }
  return bytes.empty();
}

void ChildProcess::CloseInput() { CloseIfOpen(inFd_); }

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

bool ChildProcess::Collect(milliseconds wait) {
  pollfd entries[2];
  nfds_t count = 0;
  for (int fd : {outFd_, errFd_}) {
    if (fd >= 0) entries[count++] = {fd, POLLIN, 0};
  }
  if (count == 0) return false;
  if (::poll(entries, count, static_cast<int>(wait.count())) < 0 && errno != EINTR) Fail("poll");
  for (nfds_t i = 0; i < count; ++i) {
    if (entries[i].revents == 0) continue;
    const bool isOut = entries[i].fd == outFd_;
    char buffer[65536];
    const ssize_t got = ::read(entries[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      const std::string chunk(buffer, static_cast<std::size_t>(got));
      (isOut ? result_.out : result_.err) += chunk;
      if (isOut && packets_) result_.outWrites.push_back(chunk);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      CloseIfOpen(isOut ? outFd_ : errFd_);
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

bool ChildProcess::AwaitOutput(std::string_view text, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (result_.out.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !Collect(std::min(left, milliseconds(100)))) {
      return result_.out.find(text) != std::string::npos;
    }
  }
  return true;
}

ChildResult ChildProcess::Finish(milliseconds timeout) {
  CloseInput();
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline && Collect(milliseconds(100))) {
  }
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      result_.timedOut = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  pid_ = -1;
  // Whatever a grandchild or the last writes left in the pipes.
  while (Collect(milliseconds(1'000))) {
  }
  CloseIfOpen(outFd_);
  CloseIfOpen(errFd_);
  if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

ChildResult RunChild(const std::string& program, const ChildSetting& setting,
                     milliseconds timeout) {
  ChildProcess child(program, setting);
  child.SendInput(setting.input);
  return child.Finish(timeout);
}

bool AwaitFileOpened(pid_t pid, const std::string& path, milliseconds timeout) {
  namespace fs = std::filesystem;
  const fs::path wanted = fs::weakly_canonical(path);
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = Clock::now() + timeout;
  do {
    std::error_code error;
    for (fs::directory_iterator entry(descriptors, error), end; !error && entry != end;
         entry.increment(error)) {
      std::error_code linkError;
      if (fs::read_symlink(entry->path(), linkError) == wanted) return true;
    }
    std::this_thread::sleep_for(milliseconds(1));
  } while (Clock::now() < deadline);
  return false;
}

int RunInForkedChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    int result = 125;
    try {
      result = body();
    } catch (...) {
    }
    ::_exit(result);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TemporaryDirectory::TemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the six trailing X's with a unique name.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/quarnel-test-" + std::string(6, 'X');
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  path_ = pattern;
  // Open to every user: some children run unprivileged.
  namespace fs = std::filesystem;
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // A test may have made it read-only.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace quarnel::test
