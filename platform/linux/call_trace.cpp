/*
 * Finds the executable's load address and executable segments once, through dl_iterate_phdr. It
 * turns backtrace frames into offsets from that address and keeps only the frames inside those
 * segments. Program() caches the image in a function-local static, and its first use also warms up
 * backtrace so that later captures need no allocation. CaptureProgramFrames writes into the
 * caller's buffer, while the two vector forms collect through AppendProgramFrames. Each capture
 * sees at most 64 frames.
 */
#include "platform/call_trace.h"

#include <execinfo.h>
#include <link.h>

#include <array>
#include <cstddef>
#include <utility>

namespace quarnel {

namespace {

constexpr int kMaxFrames = 64;

// Where the executable lies in memory: its load address and the address
// ranges of its executable segments.
struct ProgramImage {
  std::uintptr_t base = 0;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> code;  // [begin, end)
};

ProgramImage ReadProgramImage() {
  // backtrace loads its unwinder, which allocates, at its first call: done
  // here, so that later traces need no memory.
  std::array<void*, 1> frame{};
  backtrace(frame.data(), 1);
  ProgramImage image;
  // The executable is the first object dl_iterate_phdr lists.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& found = *static_cast<ProgramImage*>(data);
        found.base = info->dlpi_addr;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
          const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          found.code.emplace_back(begin, begin + segment.p_memsz);
        }
        // Returning nonzero stops the iteration after the first object listed, which is the
        // executable.
        return 1;
      },
      &image);
  return image;
}

const ProgramImage& Program() {
  // The static is initialized once, safely across threads, so only the first caller pays for
  // dl_iterate_phdr and the backtrace warm-up.
  static const ProgramImage image = ReadProgramImage();
  return image;
}

// The program's frames among frames[first..count), as offsets.
void AppendProgramFrames(const std::array<void*, kMaxFrames>& frames, int first, int count,
                         std::vector<std::uintptr_t>& trace) {
  for (int i = first; i < count; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(frames[static_cast<std::size_t>(i)]);
    // Frames outside the executable, such as library code, are dropped, and the kept ones become
    // offsets from the load address.
    if (IsProgramCode(address)) trace.push_back(address - Program().base);
  }
}

}  // namespace

std::uintptr_t ProgramLoadAddress() { return Program().base; }

bool IsProgramCode(std::uintptr_t address) {
  for (const auto& [begin, end] : Program().code) {
    if (address >= begin && address < end) return true;
  }
  return false;
}

int CaptureProgramFrames(int skip, std::uintptr_t* trace, int capacity) noexcept {
  std::array<void*, kMaxFrames> frames{};
  const int count = backtrace(frames.data(), kMaxFrames);
  int kept = 0;
  // Frame 0 is this function itself, which is why skipping starts at skip + 1.
  for (int i = skip + 1; i < count && kept < capacity; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(frames[static_cast<std::size_t>(i)]);
    if (IsProgramCode(address)) trace[kept++] = address - Program().base;
  }
  return kept;
}

std::vector<std::uintptr_t> CaptureCallTrace(int skip) {
  std::array<void*, kMaxFrames> frames{};
  const int count = backtrace(frames.data(), kMaxFrames);
  std::vector<std::uintptr_t> trace;
  AppendProgramFrames(frames, skip + 1, count, trace);
  return trace;
}

std::vector<std::uintptr_t> CaptureCallTraceFrom(const void* raisedAt) {
  std::array<void*, kMaxFrames> frames{};
  const int count = backtrace(frames.data(), kMaxFrames);
  // The index of the raising frame, or count when it is not among the captured frames, which
  // leaves the trace as raisedAt alone.
  int raising = 0;
  while (raising < count && frames[static_cast<std::size_t>(raising)] != raisedAt) ++raising;

  std::vector<std::uintptr_t> trace{reinterpret_cast<std::uintptr_t>(raisedAt) - Program().base};
  AppendProgramFrames(frames, raising + 1, count, trace);
  return trace;
}

}  // namespace quarnel
