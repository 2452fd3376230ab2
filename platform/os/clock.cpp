/*
 * Reads the monotonic clock in whole milliseconds and sleeps until an absolute moment on that same
 * clock.
 */
#include "platform/os/clock.h"

#include <cerrno>
#include <ctime>

namespace vellora::os {

std::uint64_t MonotonicMs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void SleepMs(std::uint32_t ms) noexcept {
  if (ms == 0) return;
  // An absolute deadline, so a signal does not stretch or cut the wait.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000u);
  deadline.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
  // tv_nsec must stay below 1000000000, else the sleep fails with EINVAL: 900000000 plus 200 ms
  // carries into one second and 100000000.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace vellora::os
