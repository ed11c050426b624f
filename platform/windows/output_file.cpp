#include "platform/output_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/run_error.h"
#include "platform/system_errors.h"

namespace quarnel {

namespace {

// The most one WriteFile call is given.
constexpr std::size_t kMaxTransfer = 1u << 30;

HANDLE AsHandle(OutputFileHandle file) { return reinterpret_cast<HANDLE>(file); }

[[noreturn]] void RaiseLastError(IoDirection direction) {
  RaiseSystemError(static_cast<int>(::GetLastError()), direction);
}

}  // namespace

// Others may read the file while it is written, but not write or delete it:
// a second run that opens it meets a sharing violation ("Access denied").
// OPEN_ALWAYS keeps an existing file's contents until EmptyOutputFile.
OutputFileHandle CreateOutputFile(const char* path) {
  const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) RaiseLastError(IoDirection::kOpen);
  // A pipe would hand the digits to whoever reads it: only files on disk and
  // character devices are written.
  const DWORD type = ::GetFileType(file);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
    ::CloseHandle(file);
    throw EInOutError(io_error::kAccessDenied);
  }
  return reinterpret_cast<OutputFileHandle>(file);
}

void EmptyOutputFile(OutputFileHandle file) {
  if (::GetFileType(AsHandle(file)) != FILE_TYPE_DISK) return;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(AsHandle(file), start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(AsHandle(file))) {
    RaiseLastError(IoDirection::kWrite);
  }
}

void WriteOutputFile(OutputFileHandle file, const char* data, std::size_t size) {
  while (size > 0) {
    const auto part = static_cast<DWORD>(std::min(size, kMaxTransfer));
    DWORD written = 0;
    if (!::WriteFile(AsHandle(file), data, part, &written, nullptr)) {
      RaiseLastError(IoDirection::kWrite);
    }
    // A write that stores fewer bytes than given means the medium is full.
    if (written < part) throw EInOutError(io_error::kDiskFull);
    data += part;
    size -= part;
  }
}

void CloseOutputFile(OutputFileHandle file) {
  if (!::CloseHandle(AsHandle(file))) RaiseLastError(IoDirection::kWrite);
}

void AbandonOutputFile(OutputFileHandle file) noexcept { ::CloseHandle(AsHandle(file)); }

}  // namespace quarnel
