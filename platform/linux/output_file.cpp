#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_errors.h"
#include "platform/run_error.h"

namespace quarnel {

namespace {

// What may be written to: a regular file, or a character device such as
// /dev/null or /dev/full. A FIFO would hand the digits to whoever reads it
// (or wait forever for a reader); a block device would be overwritten.
bool IsWritableKind(mode_t mode) { return S_ISREG(mode) || S_ISCHR(mode); }

}  // namespace

OutputFileHandle CreateOutputFile(const char* path) {
  // Non-blocking, so that a FIFO without a reader is refused at once
  // (ENXIO) instead of waiting for one. No O_TRUNC: see EmptyOutputFile.
  int fd = -1;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    struct stat status {};
    if (error == ENXIO && ::stat(path, &status) == 0 && !IsWritableKind(status.st_mode)) {
      throw EInOutError(io_error::kAccessDenied);
    }
    RaiseSystemError(error, IoDirection::kOpen);
  }

  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    RaiseSystemError(error, IoDirection::kOpen);
  }
  if (!IsWritableKind(status.st_mode)) {
    ::close(fd);
    throw EInOutError(io_error::kAccessDenied);
  }
  if (S_ISREG(status.st_mode)) {
    // Another run writing the same file holds this lock until it closes it.
    // A file system without locks leaves the file unlocked.
    int locked = -1;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      throw EInOutError(io_error::kAccessDenied);
    }
  }
  // Writes wait as usual from here on.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    RaiseSystemError(error, IoDirection::kOpen);
  }
  return fd;
}

void EmptyOutputFile(OutputFileHandle file) {
  const int fd = static_cast<int>(file);
  struct stat status {};
  if (::fstat(fd, &status) != 0) RaiseSystemError(errno, IoDirection::kWrite);
  if (!S_ISREG(status.st_mode)) return;
  int emptied = -1;
  do {
    emptied = ::ftruncate(fd, 0);
  } while (emptied != 0 && errno == EINTR);
  if (emptied != 0) RaiseSystemError(errno, IoDirection::kWrite);
}

void WriteOutputFile(OutputFileHandle file, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t written = ::write(static_cast<int>(file), data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) RaiseSystemError(errno, IoDirection::kWrite);
    // A write that stores fewer bytes than given means the medium is full.
    if (static_cast<std::size_t>(written) < size) throw EInOutError(io_error::kDiskFull);
    return;
  }
}

void CloseOutputFile(OutputFileHandle file) {
  // Linux releases the descriptor even when close reports EINTR; retrying
  // could close another file.
  if (::close(static_cast<int>(file)) != 0 && errno != EINTR) {
    RaiseSystemError(errno, IoDirection::kWrite);
  }
}

void AbandonOutputFile(OutputFileHandle file) noexcept { ::close(static_cast<int>(file)); }

}  // namespace quarnel
