/*
 * Redirects fd 2 into an unnamed temporary file for the object's life. The file is read back once,
 * by whichever of text() or the destructor runs first. count_of counts non-overlapping matches.
 */
#include "tests/support/capture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  char name[] = "/tmp/catwatch-stderr-XXXXXX";
  file_fd_ = mkstemp(name);
  // Unlinking at once leaves the file reachable only through file_fd_, so it is gone when that
  // descriptor closes.
  unlink(name);
  saved_fd_ = dup(2);
  dup2(file_fd_, 2);
}

StderrCapture::~StderrCapture() { text(); }

std::string StderrCapture::text() {
  if (done_) return captured_;
  done_ = true;
  std::fflush(stderr);
  dup2(saved_fd_, 2);
  close(saved_fd_);
  lseek(file_fd_, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(file_fd_, buf, sizeof buf)) > 0) captured_.append(buf, static_cast<size_t>(n));
  close(file_fd_);
  return captured_;
}

int count_of(const std::string& hay, const std::string& needle) {
  if (needle.empty()) return 0;
  int n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}
