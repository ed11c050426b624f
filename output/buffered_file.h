// A file written through a 256-byte buffer, handed to the system whenever
// it is full and once more at closing. Every failure raises EInOutError.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/output_file.h"

namespace quarnel {

class BufferedFile {
 public:
  static constexpr std::size_t kBufferSize = 256;

  // Opens the file, or creates it; an existing file is emptied only at the
  // first hand-over, so it survives a run that ends before that.
  explicit BufferedFile(const char* path);
  // Closes without reporting, for the error path; Close() reports.
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  void Write(std::string_view text);
  void Close();

 private:
  void HandOver();

  OutputFileHandle file_;
  bool open_ = true;
  bool emptied_ = false;
  std::size_t used_ = 0;
  std::array<char, kBufferSize> buffer_{};
};

}  // namespace quarnel
