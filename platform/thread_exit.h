// A value each thread may hold until it ends, given back by a function of
// the slot's when the thread ends: the memory a thread keeps for its next
// use. The system calls that function (a pthread key's destructor on Linux,
// a fiber-local storage callback on Windows), which leaves out the C++
// destructors of thread_local objects: the Windows build keeps those
// objects in storage that the thread's end may free before their
// destructors run, and a destructor run on freed storage corrupted the
// blocks of the next thread to take it.
#pragma once

#include <cstdint>

namespace quarnel {

class ThreadExitSlot {
 public:
  // release(value) is called for the thread's value, if it set one that is
  // not null, when the thread ends; for the thread that ends the process,
  // when static objects are destroyed. A slot lives as long as the process
  // (a static; it has nothing to destroy), and a process has at most
  // kMostSlots of them.
  static constexpr int kMostSlots = 8;
  explicit ThreadExitSlot(void (*release)(void*));
  ThreadExitSlot(const ThreadExitSlot&) = delete;
  ThreadExitSlot& operator=(const ThreadExitSlot&) = delete;

  // The calling thread's value; null until it sets one.
  void* Get() const;
  // Sets the calling thread's value; the value it replaces is not released.
  // Throws std::bad_alloc where the system has no room for it.
  void Set(void* value);

  // Releases the calling thread's value now, if it has one, leaving none.
  void ReleaseCallingThread();

 private:
  // Makes the slot's key (per system).
  void MakeKey();

  void (*release_)(void*);
  std::uintptr_t key_ = 0;
};

}  // namespace quarnel
