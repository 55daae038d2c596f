/*
 * Serves the time from a replaceable function or the system clock, and converts times to local
 * time.
 */
#include "catalog/clock.h"

namespace {
ClockFn clock_fn = nullptr;
}

int32_t current_time() {
  if (clock_fn) return clock_fn();
  return static_cast<int32_t>(std::time(nullptr));
}

void set_clock(ClockFn fn) { clock_fn = fn; }

std::tm local_time(uint32_t t) {
  // Widening from unsigned keeps times past 2038 positive.
  std::time_t wide = t;
  std::tm out{};
  localtime_r(&wide, &out);
  return out;
}
