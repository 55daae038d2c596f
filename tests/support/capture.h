#pragma once
#include <string>

// Captures what the code under test writes to standard error (fd 2) between
// construction and text(), including output of C stdio and of child writes.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Stops the capture (once) and returns everything captured.
  std::string text();

 private:
  int saved_fd_ = -1;
  int file_fd_ = -1;
  bool done_ = false;
  std::string captured_;
};

// Counts the non-overlapping occurrences of `needle` in `hay`.
int count_of(const std::string& hay, const std::string& needle);
