// The address space the calling process has mapped, for tests that cap it a
// little above what they already use.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace quarnel::test {

// VmSize of /proc/self/status in bytes, or 0 where it cannot be read.
inline std::uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::uint64_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

}  // namespace quarnel::test
