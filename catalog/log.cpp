/*
 * Writes log lines to standard error, stamped with the time from current_time, so a clock set
 * through set_clock shows in the prefix.
 */
#include "catalog/log.h"

#include <cstdarg>
#include <cstdio>

#include "catalog/clock.h"

void log_printf(const char* format, ...) {
  std::tm t = local_time(current_time());
  std::fprintf(stderr, "[%02d:%02d:%02d] ", t.tm_hour, t.tm_min, t.tm_sec);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}
