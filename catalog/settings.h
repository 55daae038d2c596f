#pragma once
#include <cstdint>
#include <string>

// Process-wide settings. main sets them from the command line before the
// first visit; the stages of a visit only read them.
extern std::string output_dir;      // -o, default "."
extern std::string boards_path;     // -b, default "boards.txt"
extern std::string ng_word_path;    // -n, default "ngword.txt"
extern int32_t max_thread_count;    // -m, default 700, rounded up to a multiple of 25 at start

// Domain of the image board service: the host of every board is
// "<server>." + service_domain. Compiled in from the SERVICE_DOMAIN build
// setting; tests can point it at the fake service ("localhost:PORT").
extern std::string service_domain;
