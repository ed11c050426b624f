// The compiler- and CPU-specific pieces the portable code needs, in one
// place. Everything else builds with any C++20 compiler for any 64-bit
// target; GCC and Clang are the compilers this header knows.
#pragma once

#if !defined(__GNUC__)
#error "UInt128 and the CPU queries below need GCC or Clang"
#endif

// 1 when the target is x86-64, where the AVX2 and AVX-512 kernel variants
// are built; 0 elsewhere (64-bit ARM, for one), where only the plain and
// portable variants are.
#if defined(__x86_64__)
#define QUARNEL_X86_64 1
#else
#define QUARNEL_X86_64 0
#endif

namespace quarnel {

// A 128-bit unsigned integer, for the exact products of 64-bit values.
__extension__ using UInt128 = unsigned __int128;

#if QUARNEL_X86_64
// Whether the running CPU has AVX2 and FMA.
inline bool CpuHasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

// Whether the running CPU has AVX-512 F and DQ.
inline bool CpuHasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
#endif

}  // namespace quarnel
