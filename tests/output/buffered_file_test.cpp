// The 256-byte file buffer: what reaches the file, and where a failed
// hand-over is raised. The failures are real: /dev/full, a directory in the
// way, a missing directory.
#include "output/buffered_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/run_error.h"
#include "tests/support/child_process.h"

namespace quarnel {
namespace {

using test::ReadWholeFile;
using test::TemporaryDirectory;

constexpr std::size_t kBuffer = BufferedFile::kBufferSize;

// The number of the EInOutError that f raises, or 0 when it raises none.
template <typename F>
int InOutErrorOf(F&& f) {
  try {
    f();
  } catch (const EInOutError& error) {
    return error.Number();
  }
  return 0;
}

TEST(BufferedFile, WritesEveryByteInOrderWhateverTheWriteSizes) {
  TemporaryDirectory dir;
  const std::string path = dir.File("out.txt");
  std::string want;
  BufferedFile file(path.c_str());
  // Sizes around the buffer's: below, exactly, across and several buffers.
  for (const std::size_t size : {1u, 255u, 1u, 256u, 257u, 0u, 1000u, 3u}) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + (want.size() + i) % 26);
    file.Write(text);
    want += text;
  }
  file.Close();
  EXPECT_EQ(ReadWholeFile(path), want);
}

TEST(BufferedFile, HandsOverOnlyFullBuffersUntilClosing) {
  TemporaryDirectory dir;
  const std::string path = dir.File("out.txt");
  BufferedFile file(path.c_str());
  file.Write(std::string(kBuffer, 'x'));
  EXPECT_EQ(ReadWholeFile(path).size(), 0u) << "a write that fits stays in the buffer";
  file.Write("y");
  EXPECT_EQ(ReadWholeFile(path), std::string(kBuffer, 'x')) << "one full buffer";
  file.Close();
  EXPECT_EQ(ReadWholeFile(path), std::string(kBuffer, 'x') + "y");
}

TEST(BufferedFile, AFullDiskShowsAtTheWriteThatOverflowsTheBuffer) {
  BufferedFile file("/dev/full");
  EXPECT_EQ(InOutErrorOf([&] { file.Write(std::string(kBuffer, 'x')); }), 0);
  EXPECT_EQ(InOutErrorOf([&] { file.Write("y"); }), io_error::kDiskFull);
}

TEST(BufferedFile, AFullDiskShowsAtClosingForAShortContent) {
  BufferedFile file("/dev/full");
  EXPECT_EQ(InOutErrorOf([&] { file.Write(std::string(100, 'x')); }), 0);
  EXPECT_EQ(InOutErrorOf([&] { file.Close(); }), io_error::kDiskFull);
}

TEST(BufferedFile, OpeningFailuresRaiseTheirNumbers) {
  TemporaryDirectory dir;
  std::filesystem::create_directory(dir.Path() / "pi.txt");
  EXPECT_EQ(InOutErrorOf([&] { BufferedFile file(dir.File("pi.txt").c_str()); }),
            io_error::kAccessDenied)
      << "a directory of that name";
  EXPECT_EQ(InOutErrorOf([&] { BufferedFile file(dir.File("missing/pi.txt").c_str()); }),
            io_error::kInvalidFilename)
      << "path not found";
}

// An existing file is emptied only when the first block is handed over, so
// a run that fails before that leaves it whole; one that gets that far
// replaces it entirely, longer or shorter.
TEST(BufferedFile, KeepsAnExistingFileUntilTheFirstHandOver) {
  TemporaryDirectory dir;
  const std::string path = dir.File("out.txt");
  const std::string earlier(1000, 'x');
  {
    BufferedFile file(path.c_str());
    file.Write(earlier);
    file.Close();
  }
  {
    BufferedFile file(path.c_str());
    file.Write(std::string(kBuffer, 'y'));
    EXPECT_EQ(ReadWholeFile(path), earlier) << "nothing handed over yet";
  }
  EXPECT_EQ(ReadWholeFile(path), earlier) << "abandoned before the first hand-over";
  {
    BufferedFile file(path.c_str());
    file.Write(std::string(kBuffer, 'y'));
    file.Write("z");
    EXPECT_EQ(ReadWholeFile(path), std::string(kBuffer, 'y')) << "emptied, then the first block";
  }
  BufferedFile file(path.c_str());
  file.Write("short");
  EXPECT_EQ(ReadWholeFile(path), std::string(kBuffer, 'y'));
  file.Close();
  EXPECT_EQ(ReadWholeFile(path), "short");
}

// An empty content still replaces the earlier file at closing.
TEST(BufferedFile, ClosingWithNothingWrittenEmptiesTheFile) {
  TemporaryDirectory dir;
  const std::string path = dir.File("out.txt");
  {
    BufferedFile file(path.c_str());
    file.Write("earlier");
    file.Close();
  }
  BufferedFile file(path.c_str());
  file.Close();
  EXPECT_EQ(ReadWholeFile(path), "");
}

}  // namespace
}  // namespace quarnel
