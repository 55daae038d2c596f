/*
 * Defines the process-wide settings and their defaults; the service domain comes from the build.
 */
#include "catalog/settings.h"

std::string output_dir = ".";
std::string boards_path = "boards.txt";
std::string ng_word_path = "ngword.txt";
int32_t max_thread_count = 700;

std::string service_domain = CATWATCH_SERVICE_DOMAIN;
