#pragma once
#include <cstdint>
#include <ctime>

// Every reading of the wall clock goes through current_time(), so that tests
// can fix the start time of a visit, its `now`, the hour of each table and
// the next-update value of a page.
using ClockFn = int32_t (*)();

// Whole seconds since the epoch, as a 32-bit time. Every time of the program
// is read as an unsigned 32-bit number of seconds, good to 2106, or compared
// with another by their difference as a signed 32-bit number, so that nothing
// changes at 2038-01-19 03:14:08 UTC, where the value turns negative as a
// signed number.
int32_t current_time();

// Replaces the clock; nullptr restores the system clock.
void set_clock(ClockFn fn);

// Local broken-down time of a 32-bit time, read as unsigned.
std::tm local_time(uint32_t t);
