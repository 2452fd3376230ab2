// Monotonic time and sleeping waits for lock retries.
//
// MonotonicMs never goes backwards and ignores changes of the wall clock.
// SleepMs gives the processor away for at least the given time (it resumes
// after signals until the time is up); nothing in the program busy-waits.
// Any code may call these.
#pragma once

#include <cstdint>

namespace vellora::os {

// Milliseconds since an arbitrary fixed point (boot), monotonic.
std::uint64_t MonotonicMs() noexcept;

// Sleeps for at least ms milliseconds; 0 returns at once.
void SleepMs(std::uint32_t ms) noexcept;

}  // namespace vellora::os
