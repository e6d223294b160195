// Preloaded into a server built with LeakSanitizer: the headless server has no
// orderly exit (it runs until killed), so SIGUSR2 runs a leak check of the live
// process instead. Memory still reachable from the running objects is no leak;
// memory that nothing points to any more is reported.
//
// The signal is blocked before main, so every thread inherits the mask and only
// the waiting thread below takes it; the check itself runs in that thread, not
// in a signal handler.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

void* waitForSignal(void*) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (__lsan_do_recoverable_leak_check) {
      const int leaks = __lsan_do_recoverable_leak_check();
      std::fprintf(stderr, "leak check done: %s\n", leaks ? "leaks found" : "no leaks");
    } else {
      std::fprintf(stderr, "leak check done: no LeakSanitizer in this process\n");
    }
    std::fflush(stderr);
  }
  return nullptr;
}

__attribute__((constructor)) void installTrigger() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, waitForSignal, nullptr) == 0) pthread_detach(thread);
}

}  // namespace
