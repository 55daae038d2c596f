#pragma once
#include <string>
#include <vector>

// Helpers for comparing what the program logged.

// `err` with every "[hh:mm:ss] " stamp replaced by "[T] ": log lines carry the
// local time, which a whole-program test does not fix.
std::string without_times(const std::string& err);

// The lines of `text` without their line feeds; a last line without one counts.
std::vector<std::string> lines_of(const std::string& text);
