// Ctrl-C (SIGINT), SIGTERM and SIGHUP, turned from the end of the process
// into a request that the render loops see between ticks: they then stop,
// their unfinished files are removed, and the program says what happened.
// A signal the program inherited as ignored stays ignored.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

class InterruptWatch {
 public:
  // Blocks the signals in this thread and in every thread started after
  // it, so make it before any other thread.
  InterruptWatch();
  // Unblocks them again, unless one came: a second Ctrl-C must not cut
  // the clean-up short.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch &) = delete;
  InterruptWatch &operator=(const InterruptWatch &) = delete;

  bool Requested() const { return signal_.load() != 0; }
  // The exit status a shell expects of a process the signal ended.
  int ExitStatus() const { return 128 + signal_.load(); }

 private:
  sigset_t watched_, previous_;
  std::atomic<int> signal_{0};
  std::atomic<bool> closing_{false};
  std::thread waiter_;  // last: starts once the rest exists
};
