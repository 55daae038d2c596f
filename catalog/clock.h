#pragma once
#include <cstdint>
#include <ctime>

// Every reading of the wall clock goes through current_time(), so that tests
// can fix the start time of a visit, its `now`, the hour of each table and
// the next-update value of a page.
using ClockFn = int32_t (*)();

// Whole seconds since the epoch, as a 32-bit time.
int32_t current_time();

// Replaces the clock; nullptr restores the system clock.
void set_clock(ClockFn fn);

// Local broken-down time of a 32-bit time (the value is taken as signed).
std::tm local_time(int32_t t);
