#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The file that a board's page is written into until it takes the page's
// place. A kill at any moment leaves the old page or the new one.
//
//   PageFile file;
//   if (open_page_file(path, file)) {
//     ... write to file.stream, skipping once file.error is set ...
//     commit_page_file(file);
//   }
//   if (file.error) ... strerror(file.error) ...
struct PageFile {
  PageFile() = default;
  PageFile(const PageFile&) = delete;  // the stream refers to this very record
  PageFile& operator=(const PageFile&) = delete;

  enum class Kind {
    unnamed,   // a file without a name in the page's folder, named when complete
    named,     // a temporary file with a short name beside the page
    in_place,  // the page itself, truncated: the folder takes no new file
  };
  std::string target;  // the file the page is: a symbolic link's target
  Kind kind = Kind::unnamed;
  int fd = -1;
  std::string temp;             // the temporary file's name, once it has one
  std::FILE* stream = nullptr;  // buffered, over fd; its writes record their failure below
  int error = 0;                // errno of the first call that failed, 0 while all went well
  std::vector<char> buffer;     // the stream's buffer
};

// Records `error` (errno of a failed call; 0 counts as EIO) as the file's
// error unless one was recorded before: the first failure is the reason.
void record_page_error(PageFile& file, int error);

// Whether the page can go into a file without a name (O_TMPFILE). Tests turn
// it off to take the path of file systems that refuse such files.
extern bool page_file_unnamed_allowed;

// Opens the file that the page at `path` is written into. When `path` is a
// symbolic link, its target is the page that gets replaced and the link
// stays. The file is a temporary one beside the target; only where the
// folder lets no new file be made is it the target itself. Returns false with
// `file.error` set when no file could be opened; nothing is left behind.
bool open_page_file(const std::string& path, PageFile& file);

// Flushes and closes the stream and puts the complete page in the target's
// place. REQUIRES: open_page_file succeeded. When anything failed (a write
// before, or a step here), the temporary file is removed, the target is left
// as it was (except when written in place), `file.error` holds the failing
// call's errno and false is returned.
bool commit_page_file(PageFile& file);
