// Files written by the program: opened, emptied just before the first write,
// written, closed. Every failure raises EInOutError with the run-time error
// number of its cause.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

using OutputFileHandle = std::intptr_t;

// Opens the file at path for writing, creating it if absent, and holds it
// for this process alone until it is closed: a file held by another run is
// "Access denied". An existing file keeps its contents until
// EmptyOutputFile, so a run that ends before its first write destroys
// nothing. Only regular files and character devices (such as a null or full
// device) are accepted; a FIFO, a socket or a block device is "Access
// denied", refused without waiting and without writing into it.
OutputFileHandle CreateOutputFile(const char* path);

// Empties a regular file before its first write; a device is left as it is.
void EmptyOutputFile(OutputFileHandle file);

// Writes all `size` bytes; one that stores fewer raises "Disk Full" (101).
void WriteOutputFile(OutputFileHandle file, const char* data, std::size_t size);

// Closes the file, reporting a failure.
void CloseOutputFile(OutputFileHandle file);

// Closes the file on an error path, reporting nothing.
void AbandonOutputFile(OutputFileHandle file) noexcept;

}  // namespace quarnel
