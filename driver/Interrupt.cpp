#include "driver/Interrupt.h"

#include <ctime>
#include <initializer_list>

InterruptWatch::InterruptWatch() {
  sigemptyset(&watched_);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    // Ignored when the program started (nohup, a shell's background job):
    // whoever started it asked that the signal not stop it, so it is left
    // alone, neither blocked nor waited for.
    struct sigaction current;
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&watched_, s);
  }
  pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
  waiter_ = std::thread([this] {
    // Wakes every 50 ms to see whether the program is done with it.
    const timespec wait{0, 50 * 1000 * 1000};
    while (!closing_.load()) {
      const int caught = sigtimedwait(&watched_, nullptr, &wait);
      if (caught > 0) {
        signal_.store(caught);
        return;
      }
    }
  });
}

InterruptWatch::~InterruptWatch() {
  closing_.store(true);
  waiter_.join();
  if (!Requested()) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
