/*
 * Keeps thread-exit slots in fiber-local storage: each slot's index has ReleaseEntry as its
 * callback, run when a thread ends, and each thread's value sits in a heap Entry beside the slot's
 * release function, made by that thread's first Set.
 */
#include "platform/thread_exit.h"

#include <windows.h>

#include <new>

namespace quarnel {

namespace {

// A fiber-local storage callback receives only the value, so each value
// goes with its slot's release function.
struct Entry {
  void (*release)(void*);
  void* value;
};

void WINAPI ReleaseEntry(void* data) {
  auto* entry = static_cast<Entry*>(data);
  if (entry == nullptr) return;
  // After ReleaseCallingThread the entry remains with a null value, so then only the entry is
  // freed.
  if (entry->value != nullptr) entry->release(entry->value);
  delete entry;
}

}  // namespace

void ThreadExitSlot::MakeKey() {
  const DWORD index = ::FlsAlloc(&ReleaseEntry);
  if (index == FLS_OUT_OF_INDEXES) throw std::bad_alloc();
  key_ = index;
}

void* ThreadExitSlot::Get() const {
  const auto* entry = static_cast<const Entry*>(::FlsGetValue(static_cast<DWORD>(key_)));
  return entry != nullptr ? entry->value : nullptr;
}

void ThreadExitSlot::Set(void* value) {
  auto* entry = static_cast<Entry*>(::FlsGetValue(static_cast<DWORD>(key_)));
  if (entry == nullptr) {
    entry = new Entry{release_, nullptr};
    if (!::FlsSetValue(static_cast<DWORD>(key_), entry)) {
      delete entry;
      throw std::bad_alloc();
    }
  }
  entry->value = value;
}

}  // namespace quarnel
