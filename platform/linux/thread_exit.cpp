/*
 * Maps ThreadExitSlot onto a POSIX thread-specific key, whose destructor release_ runs at thread
 * exit for each thread's non-null value.
 */
#include "platform/thread_exit.h"

#include <pthread.h>

#include <new>

namespace quarnel {

void ThreadExitSlot::MakeKey() {
  pthread_key_t key{};
  // Running out of keys or memory is reported as std::bad_alloc.
  if (pthread_key_create(&key, release_) != 0) throw std::bad_alloc();
  key_ = static_cast<std::uintptr_t>(key);
}

void* ThreadExitSlot::Get() const { return pthread_getspecific(static_cast<pthread_key_t>(key_)); }

void ThreadExitSlot::Set(void* value) {
  if (pthread_setspecific(static_cast<pthread_key_t>(key_), value) != 0) throw std::bad_alloc();
}

}  // namespace quarnel
