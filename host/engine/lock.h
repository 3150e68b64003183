// The engine's lock: std::mutex where the C++ library has one, a system lock
// on Windows, whose C++ library (built without a thread library) has none.
#pragma once

#if defined(_WIN32)
namespace kavro::host {

// An SRWLOCK (lock_win32.cpp): one pointer, free when zero, so it needs no
// set-up and is usable before static constructors run.
class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  void* state_ = nullptr;
};

}  // namespace kavro::host
#else
#include <mutex>
namespace kavro::host {
using Mutex = std::mutex;
}  // namespace kavro::host
#endif

namespace kavro::host {

// Holds a Mutex for its lifetime.
class MutexLock {
 public:
  explicit MutexLock(Mutex& m) : m_(m) { m_.lock(); }
  ~MutexLock() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

}  // namespace kavro::host
