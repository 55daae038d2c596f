#pragma once

// Writes "[HH:MM:SS] " (local time) and the formatted message to standard
// error, then flushes it. The caller ends the format with "\n".
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
