// Decimals of pi from the independent fixture, and the body of the result
// file that holds them.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/child_process.h"

namespace quarnel::test {

// The first n decimals of pi from the independent fixture (up to 100,000).
inline std::string FixtureDecimals(std::int32_t n) {
  const std::string all = ReadWholeFile(QUARNEL_SOURCE_DIR "/tests/data/pi-100000.txt");
  return all.substr(0, static_cast<std::size_t>(n));
}

// The result file's lines after the header for the given decimals: "3.",
// then lines of five blocks of ten digits, every line ending with CR LF.
inline std::string ExpectedBody(const std::string& decimals) {
  std::string body = "3.\r\n";
  for (std::size_t line = 0; line < decimals.size(); line += 50) {
    for (std::size_t block = 0; block < 5; ++block) {
      body += decimals.substr(line + 10 * block, 10);
      body += block < 4 ? " " : "\r\n";
    }
  }
  return body;
}

}  // namespace quarnel::test
