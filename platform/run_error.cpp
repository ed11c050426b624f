#include "platform/run_error.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>

#include "platform/call_trace.h"
#include "platform/console.h"

namespace quarnel {

namespace {

std::string Hex8(std::uintptr_t value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%08llX",
                static_cast<unsigned long long>(value & 0xFFFF'FFFFu));
  return text.data();
}

// Appends "$" and the eight upper-case hexadecimal digits of value.
char* PutAddress(char* out, std::uintptr_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  *out++ = '$';
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xF];
  return out;
}

char* PutText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

void OutOfMemoryHandler() { EndRunOutOfMemory(); }

}  // namespace

[[gnu::noinline]] void EndRunOutOfMemory() noexcept {
  static std::atomic_flag reporting = ATOMIC_FLAG_INIT;
  static std::atomic<std::thread::id> reporter{};
  // Should the report itself run out of memory, the process ends unreported.
  if (reporter.load() == std::this_thread::get_id()) std::_Exit(kErrorExitStatus);
  if (reporting.test_and_set()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  reporter.store(std::this_thread::get_id());
  // Skipped: this function's frame and the handler's or allocation hook's
  // that called it; the first program frame left is where memory was asked
  // for (the allocator's own frames lie outside the program).
  constexpr int kMaxAddresses = 32;
  std::array<std::uintptr_t, kMaxAddresses> trace{};
  int count = CaptureProgramFrames(2, trace.data(), kMaxAddresses);
  if (count == 0) count = 1;  // the report always names a raising address
  // One header, one error line, the trace lines and an empty line.
  std::array<char, 128 + kMaxAddresses * 16> report{};
  char* out = report.data();
  out = PutText(out, "An unhandled exception occurred at ");
  out = PutAddress(out, trace[0]);
  out = PutText(out, ":\r\nEOutOfMemory: Out of memory\r\n");
  for (int i = 0; i < count; ++i) {
    out = PutText(out, "  ");
    out = PutAddress(out, trace[static_cast<std::size_t>(i)]);
    out = PutText(out, "\r\n");
  }
  out = PutText(out, "\r\n");
  WriteErrorBytes({report.data(), static_cast<std::size_t>(out - report.data())});
  std::_Exit(kErrorExitStatus);
}

void InstallOutOfMemoryHandler() {
  // The first trace loads what it needs now, while memory is at hand.
  std::array<std::uintptr_t, 1> warmUp{};
  CaptureProgramFrames(0, warmUp.data(), 1);
  std::set_new_handler(OutOfMemoryHandler);
}

std::string InOutErrorMessage(int number) {
  switch (number) {
    case io_error::kFileNotFound: return "File not found";
    case io_error::kInvalidFilename: return "Invalid filename";
    case io_error::kTooManyOpenFiles: return "Too many open files";
    case io_error::kAccessDenied: return "Access denied";
    case io_error::kInvalidFileHandle: return "Invalid file handle";
    case io_error::kInvalidDrive: return "Invalid drive specified";
    case io_error::kReadPastEnd: return "Read past end of file";
    case io_error::kDiskFull: return "Disk Full";
    case io_error::kFileNotAssigned: return "File not assigned";
    case io_error::kFileNotOpen: return "File not open";
    case io_error::kFileNotOpenForInput: return "File not open for input";
    case io_error::kFileNotOpenForOutput: return "File not open for output";
    case io_error::kInvalidInput: return "Invalid input";
    default: {
      std::array<char, 48> text{};
      std::snprintf(text.data(), text.size(), "Unknown Run-Time error : %3.3d", number);
      return text.data();
    }
  }
}

// The constructors are kept out of line so that QUARNEL_RETURN_ADDRESS()
// is the address in the code that raised the error.
[[gnu::noinline]] RunError::RunError(std::string kind, std::string message)
    : RunError(std::move(kind), std::move(message), QUARNEL_RETURN_ADDRESS()) {}

RunError::RunError(std::string kind, std::string message, const void* raisedAt)
    : kind_(std::move(kind)),
      message_(std::move(message)),
      trace_(CaptureCallTraceFrom(raisedAt)) {}

[[gnu::noinline]] EInOutError::EInOutError(int number)
    : RunError("EInOutError", InOutErrorMessage(number), QUARNEL_RETURN_ADDRESS()),
      number_(number) {}

EInOutError::EInOutError(int number, const void* raisedAt)
    : RunError("EInOutError", InOutErrorMessage(number), raisedAt), number_(number) {}

[[gnu::noinline]] EThread::EThread(const std::string& systemText)
    : RunError("EThread", "Thread creation error: " + systemText, QUARNEL_RETURN_ADDRESS()) {}

std::string FormatErrorReport(const RunError& error) {
  const std::uintptr_t raisedAt = error.Trace().empty() ? 0 : error.Trace().front();
  std::string report = "An unhandled exception occurred at $" + Hex8(raisedAt) + ":\r\n";
  report += error.Kind() + ": " + error.Message() + "\r\n";
  for (const std::uintptr_t address : error.Trace()) report += "  $" + Hex8(address) + "\r\n";
  report += "\r\n";
  return report;
}

}  // namespace quarnel
