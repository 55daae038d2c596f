/*
 * Small file helpers built on streams and std::filesystem, plus TempDir, which makes a unique
 * folder with mkdtemp and removes it when destroyed.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> file_names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // Checking after close() also catches a failure to flush the last buffered bytes.
  return static_cast<bool>(out);
}

TempDir::TempDir(const std::string& prefix) {
  std::error_code ec;
  std::string name = (std::filesystem::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
  // mkdtemp fills in the six X's in place, so afterwards name holds the folder actually made.
  if (ec || mkdtemp(name.data()) == nullptr) {
    // Without its folder a test would write into the working directory.
    std::fprintf(stderr, "cannot make a temporary directory %s\n", name.c_str());
    std::abort();
  }
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the folder is already gone or
  // cannot be fully removed.
  std::filesystem::remove_all(path_, ec);
}
