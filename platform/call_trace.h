// The code addresses of the running call chain, for the error report.
//
// Addresses are offsets from the executable's load address, so that they
// mean the same in every run; only frames inside the executable itself are
// kept, since the offsets of library code would mean nothing.
#pragma once

#include <cstdint>
#include <vector>

// Where the function it is written in returns to: the address a report
// gives as the one an error was raised at. A macro, as it must expand inside
// that function; the one compiler-specific piece of the call traces.
#if defined(__GNUC__)
#define QUARNEL_RETURN_ADDRESS() __builtin_return_address(0)
#else
#error "QUARNEL_RETURN_ADDRESS needs GCC or Clang"
#endif

namespace quarnel {

// Return addresses of the calling thread's stack, innermost first, without
// the `skip` innermost frames besides this function's own.
std::vector<std::uintptr_t> CaptureCallTrace(int skip);

// The trace from the frame whose return address is raisedAt outwards,
// raisedAt first. Where that frame is not found the trace is raisedAt alone.
std::vector<std::uintptr_t> CaptureCallTraceFrom(const void* raisedAt);

// The program's own frames of the calling thread's stack as offsets,
// innermost first, without the `skip` innermost frames besides this
// function's own; at most `capacity` of them. Allocates nothing once
// ProgramLoadAddress has been called, so it may run where memory has run out.
int CaptureProgramFrames(int skip, std::uintptr_t* trace, int capacity) noexcept;

// The executable's load address: the offsets above are taken from it.
std::uintptr_t ProgramLoadAddress();

// True if address (absolute) lies in one of the executable's code segments.
bool IsProgramCode(std::uintptr_t address);

}  // namespace quarnel
