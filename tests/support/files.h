#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Small file helpers for tests.

// The whole content of the file at `path`, bytes as they stand; "" when it
// cannot be read.
std::string read_file(const std::filesystem::path& path);

// Makes the file at `path` hold exactly `text` (created or truncated); false
// when it cannot be written.
bool write_file(const std::filesystem::path& path, const std::string& text);

// The names of the entries of `dir`, sorted: to see that nothing but the
// expected files stays behind.
std::vector<std::string> file_names_in(const std::filesystem::path& dir);

// A fresh directory PREFIX-XXXXXX in the system's temporary folder, removed
// with everything in it when the object goes. As a fixture member it gives
// every test a folder of its own, which parallel test processes need.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
