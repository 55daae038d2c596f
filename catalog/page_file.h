#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The file that a board's page is written into until it takes the page's
// place. Where the page can be replaced without anyone seeing a difference
// but the safety, a kill at any moment leaves the old page or the new one;
// elsewhere the page is written in place, as a plain write would write it.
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
    unnamed,   // a file without a name in the target's folder, named when complete
    named,     // a temporary file with a short name beside the target
    in_place,  // the page itself, truncated
  };
  std::string path;    // the page as the caller names it
  std::string target;  // the file that is replaced: `path`, or where its links lead
  Kind kind = Kind::unnamed;
  int fd = -1;         // the file written; a temporary one stays open until it is gone
  int page_fd = -1;    // the existing regular page, open for writing; -1 when there is none
  int folder_fd = -1;  // the folder that holds the target (O_PATH); -1 when not needed
  std::string name;    // the target's name in that folder
  std::string temp;    // the temporary file's name in that folder, once it has one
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

// Flushes a complete temporary file to the disk before it replaces the page
// (fdatasync); tests put their own in its place (a failing one, say).
extern int (*page_file_sync)(int fd);

// Opens the file that the page at `path` is written into. Links are followed
// by the kernel, as a plain write follows them, and refused where it would
// refuse them. A missing page, or a regular one with a single name whose
// inode flags, owner, group, mode and extended attributes a new file can be
// given, is written into a temporary file beside it (beside a link's target:
// the link stays), in the folder in which it was found and nowhere else;
// anything else (a device, a FIFO, a page with several names, another user's
// page, a folder that takes no new file, a folder that keeps every name made
// in it: append-only, or one where a temporary file could not be removed
// before in this process) is opened in place, truncated. A page that may not
// be written is refused as a plain write refuses it. Returns false with
// `file.error` set when no file could be opened, or the temporary file could
// not be given the page's attributes for another reason than a refusal (a
// full disk, say); nothing is left behind and the page is as it was.
bool open_page_file(const std::string& path, PageFile& file);

// Flushes the stream, brings a temporary file to the disk and puts the
// complete page in the target's place, in the folder in which the target was
// found; where the system refuses to name the temporary file or to rename it
// over the target (a mount point, a sticky folder, another device, a
// sandbox), or where the target's name holds another file by now (for a new
// page: any file), the page is copied in place from the temporary file's own
// descriptor. Every descriptor is closed and the temporary file removed;
// where its name cannot be removed, it is emptied, `error: cannot remove
// NAME - REASON` is logged, and pages in its folder are written in place for
// the rest of the process. REQUIRES: open_page_file succeeded. When anything
// failed (a write before, or a step here), the target is left as it was
// (except when written in place), `file.error` holds the failing call's
// errno and false is returned.
bool commit_page_file(PageFile& file);
