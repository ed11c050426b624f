#include "platform/call_trace.h"

#include <windows.h>

#include <array>

namespace quarnel {

namespace {

constexpr DWORD kMaxFrames = 32;

// The executable's image in memory: [base, base + size of image).
struct ProgramImage {
  std::uintptr_t base = 0;
  std::uintptr_t size = 0;
};

ProgramImage ReadProgramImage() {
  // The module handle is the load address, where the image's headers lie.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(::GetModuleHandleW(nullptr));
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(dos) + dos->e_lfanew);
  return {reinterpret_cast<std::uintptr_t>(dos), nt->OptionalHeader.SizeOfImage};
}

const ProgramImage& Program() {
  static const ProgramImage image = ReadProgramImage();
  return image;
}

}  // namespace

std::uintptr_t ProgramLoadAddress() { return Program().base; }

bool IsProgramCode(std::uintptr_t address) {
  return address >= Program().base && address - Program().base < Program().size;
}

int CaptureProgramFrames(int skip, std::uintptr_t* trace, int capacity) noexcept {
  std::array<void*, kMaxFrames> frames{};
  // One more frame skipped: this function's own.
  const WORD count =
      ::CaptureStackBackTrace(static_cast<DWORD>(skip + 1), kMaxFrames, frames.data(), nullptr);
  // Frames in system libraries have no meaning as offsets from the program's
  // load address: only the program's own are kept.
  int kept = 0;
  for (WORD i = 0; i < count && kept < capacity; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (IsProgramCode(address)) trace[kept++] = address - Program().base;
  }
  return kept;
}

std::vector<std::uintptr_t> CaptureCallTrace(int skip) {
  std::array<std::uintptr_t, kMaxFrames> frames{};
  // One more frame skipped: this function's own.
  const int count = CaptureProgramFrames(skip + 1, frames.data(), static_cast<int>(kMaxFrames));
  return {frames.begin(), frames.begin() + count};
}

std::vector<std::uintptr_t> CaptureCallTraceFrom(const void* raisedAt) {
  const std::uintptr_t raised = reinterpret_cast<std::uintptr_t>(raisedAt) - ProgramLoadAddress();
  std::vector<std::uintptr_t> trace = CaptureCallTrace(0);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i] == raised) return {trace.begin() + static_cast<std::ptrdiff_t>(i), trace.end()};
  }
  return {raised};
}

}  // namespace quarnel
