// The board's static HTML page with its embedded JSON search index.
//
// The page is written into a temporary file beside it and renamed over the
// old page only when every write, the flush and the close succeeded, so a full
// disk or a failing write never leaves a broken page behind: the page of the
// last good visit stays until a new one is complete. After the first failing
// write nothing more is written; the error text is the one of that failure.

#include "catalog/page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/log.h"
#include "catalog/settings.h"
#include "catalog/thread_table.h"

namespace {

// Addresses of the resources that every page links to. The integrity value
// is the SHA-384 subresource-integrity value of the icon-font stylesheet.
constexpr const char* kIconFontStylesheet =
    "https://use.fontawesome.com/releases/v5.5.0/css/all.css";
constexpr const char* kIconFontIntegrity =
    "sha384-B4dIYHKNBt8Bc12p+WXckhzcICo0wtJAoU8YZTY5qE0Id1GSseTk6S+L3BlXeVIU";
constexpr const char* kLibraryCdn = "https://ajax.googleapis.com";
constexpr const char* kPluginCdn = "https://cdnjs.cloudflare.com";

// The page's script lays out the search results this many cells to a row,
// as the thread tables do.
constexpr int kThreadsPerRow = 12;

// The open temporary page and the first error met while writing it.
struct PageFile {
  std::FILE* file = nullptr;
  int error = 0;
};

// Records the stream's error, if any, so that later writes are skipped.
void check(PageFile& page) {
  if (page.error == 0 && std::ferror(page.file)) page.error = errno != 0 ? errno : EIO;
}

void put(PageFile& page, const char* text) {
  if (page.error) return;
  std::fputs(text, page.file);
  check(page);
}

void print(PageFile& page, const char* format, ...) __attribute__((format(printf, 2, 3)));
void print(PageFile& page, const char* format, ...) {
  if (page.error) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(page.file, format, args);
  va_end(args);
  check(page);
}

void table(PageFile& page, const ZelBoard& board, const ThreadList& list, bool lazy_images,
           bool time_cells, int id_kind) {
  if (page.error) return;
  write_thread_table(page.file, board, list, lazy_images, time_cells, id_kind);
  check(page);
}

void cdn_script(PageFile& page, const char* cdn, const char* path) {
  print(page, "<script src=\"%s%s\"></script>\n", cdn, path);
}

void write_head(PageFile& page, const ZelBoard& board, const std::tm& start, int32_t shown_count) {
  put(page, "<!DOCTYPE HTML>\n<html><head>\n");
  print(page,
        "<meta http-equiv=\"Content-type\" content=\"text/html; charset=UTF-8\">"
        "<title>%s</title>\n",
        board.title.c_str());
  put(page, "<base target=\"_blank\">\n");
  print(page, "<link rel=\"stylesheet\" href=\"%s\" integrity=\"%s\" crossorigin=\"anonymous\">\n",
        kIconFontStylesheet, kIconFontIntegrity);
  put(page, "<link rel=\"stylesheet\" type=\"text/css\" href=\"resources/style.css\"></head>\n");
  put(page, "<body bgcolor=\"#FFFFEE\" text=\"#800000\" link=\"#0000EE\" alink=\"#FF0000\">\n");
  print(page, "<h1>%s</h1>\n", board.title.c_str());
  print(page, "<div class=\"finfo\">%d:%02d:%02d 更新<br>%d/%d スレッド</div><hr>\n", start.tm_hour,
        start.tm_min, start.tm_sec, shown_count, max_thread_count);
}

void write_menu(PageFile& page, const ZelBoard& board) {
  put(page, "<div class=\"menu\">\n");
  print(page,
        "<a target=\"_self\" href=\"javascript:location.reload();\">更新する</a>&ensp;"
        "<a href=\"%s\">本家へ</a>&ensp;"
        "<a target=\"_self\" href=\"javascript:void(0);\" "
        "onclick=\"$('div.options').slideToggle(200);\">設定</a>&ensp;|",
        board.base_url.c_str());
  for (const auto& other : boards) {
    if (other->interval == 0) continue;
    print(page, "&ensp;<a href=\"%s_%s.html\">%s</a>", other->server.c_str(), other->board.c_str(),
          other->title.c_str());
  }
}

void write_controls(PageFile& page, const ZelBoard& board) {
  put(page,
      "</div>\n<div class=\"options\">横方向並び"
      "<input type=\"radio\" name=\"sortOrder\" value=\"0\" checked>新しい順\n");
  print(page,
        "<input type=\"radio\" name=\"sortOrder\" value=\"1\">多い順&emsp;"
        "<input type=\"checkbox\" id=\"autoreload\" %s>自動更新",
        board.interval == 0 ? "disabled" : "");
  put(page,
      "&emsp;<input type=\"checkbox\" id=\"preview\">プレビューを表示&emsp;"
      "<input type=\"checkbox\" id=\"showheat\">勢いを視覚化</div>\n");
  put(page, "<form id=\"searchform\" target=\"_self\">\n");
  put(page, "<input type=\"text\" id=\"searchwords\">\n");
  put(page, "<button type=\"submit\">検索</button></form>\n");
}

void write_tables(PageFile& page, const ZelBoard& board, const PageLists& lists) {
  put(page, "<div class=\"tabs\">\n");
  put(page,
      "<input id=\"tab-1\" type=\"radio\" name=\"tab-radio\" checked>"
      "<label class=\"tab-label\" for=\"tab-1\">検索結果</label>"
      "<input id=\"tab-2\" type=\"radio\" name=\"tab-radio\">"
      "<label class=\"tab-label\" for=\"tab-2\">勢いトップ</label>"
      "<input id=\"tab-3\" type=\"radio\" name=\"tab-radio\">"
      "<label class=\"tab-label\" for=\"tab-3\">レス数トップ</label>\n");
  put(page, "<div class=\"tab-content tab-1-content\">\n");
  put(page, "<table id=\"favorites\" class=\"nom\" border=\"1\"></table>\n");
  put(page, "</div><div class=\"tab-content tab-2-content\">\n");
  table(page, board, lists.momentum_top, false, false, 2);
  put(page, "</div><div class=\"tab-content tab-3-content\">\n");
  table(page, board, lists.replies_top, false, false, 2);
  put(page, "</div></div>\n");
  table(page, board, lists.normal, false, true, 1);
  if (!lists.history.isolated.empty()) {
    put(page, "<br><div align=\"center\">↓隔離されたスレ</div>\n");
    table(page, board, lists.history.isolated, true, false, 1);
  }
  if (!lists.history.deleted.empty()) {
    put(page, "<br><div align=\"center\">↓途中で削除したスレ</div>\n");
    table(page, board, lists.history.deleted, true, false, 0);
  }
  put(page, "<br><div align=\"center\">↓レスの少ないスレ</div>\n");
  table(page, board, lists.few_replies, true, true, 1);
}

// The key of a search-index entry, "t" and the cell index as "%04d" writes
// it, with its quotes and colon: an snprintf per thread would cost more than
// the rest of the index.
void write_index_key(std::FILE* file, int32_t index) {
  char key[24] = "\"t";
  char* cursor = key + 2;
  uint32_t magnitude = index < 0 ? 0u - static_cast<uint32_t>(index) : static_cast<uint32_t>(index);
  char digits[12];
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  size_t places = index < 0 ? 3 : 4;  // a minus sign takes one of the four
  if (index < 0) *cursor++ = '-';
  for (size_t len = static_cast<size_t>(end - digits); len < places; ++len) *cursor++ = '0';
  cursor = std::copy(digits, end, cursor);
  cursor = std::copy_n("\":\"", 3, cursor);
  std::fwrite(key, 1, static_cast<size_t>(cursor - key), file);
}

// Shown threads first, then isolated ones, keyed by their cell ids; search
// texts are already escaped for a JSON string inside a script element.
void write_search_index(PageFile& page, const PageLists& lists) {
  put(page, "<script type=\"application/json\" id=\"json-data\">\n{");
  bool first = true;
  for (const ThreadList* list : {&lists.shown, &lists.history.isolated}) {
    for (const ThreadRef& thread : *list) {
      if (!first) put(page, ",");
      first = false;
      if (!page.error) {
        write_index_key(page.file, thread->index);
        std::fputs(thread->search_text.c_str(), page.file);
        std::fputs("\"\n", page.file);
        check(page);
      }
    }
  }
  put(page, "}</script>\n");
}

void write_scripts(PageFile& page, const ZelBoard& board) {
  int32_t next_update = 0;
  if (board.interval != 0) {
    // 32-bit signed addition that wraps, as the page has always shown it.
    uint32_t sum =
        static_cast<uint32_t>(current_time()) + static_cast<uint32_t>(board.interval) + 10u;
    next_update = static_cast<int32_t>(sum);
  }
  print(page,
        "<script type=\"text/javascript\">var threadsPerRow = %d;\n"
        "var nextUpdate = %ld000;</script>\n",
        kThreadsPerRow, static_cast<long>(next_update));
  put(page, "<!--[if lte IE8]>\n");
  cdn_script(page, kLibraryCdn, "/ajax/libs/jquery/1.12.4/jquery.min.js");
  put(page, "<![endif]-->\n");
  put(page, "<!--[if gte IE 9]><!-->\n");
  cdn_script(page, kLibraryCdn, "/ajax/libs/jquery/2.2.4/jquery.min.js");
  put(page, "<!--<![endif]-->\n");
  cdn_script(page, kPluginCdn, "/ajax/libs/jquery.lazyload/1.9.1/jquery.lazyload.min.js");
  cdn_script(page, kPluginCdn, "/ajax/libs/jquery-cookie/1.4.1/jquery.cookie.min.js");
  cdn_script(page, kPluginCdn, "/ajax/libs/object-fit-images/3.2.4/ofi.min.js");
  put(page, "<script src=\"resources/script.js\"></script>\n");
  put(page, "</body></html>");
}

// The page keeps the mode of the page it replaces, as a page rewritten in
// place would; a new page gets what any newly created file gets, not
// mkstemp's 0600.
int give_page_mode(int fd, const std::string& path) {
  struct stat old {};
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return fchmod(fd, old.st_mode & 07777);
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, 0666 & ~mask);
}

// Opens a temporary file in the output directory; its name goes into `temp`.
std::FILE* open_temporary(const std::string& path, std::string& temp, int& error) {
  std::vector<char> name(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // with the NUL
  int fd = mkstemp(name.data());
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  temp = name.data();
  std::FILE* file = nullptr;
  if (give_page_mode(fd, path) == 0) file = fdopen(fd, "w");
  if (!file) {
    error = errno;
    close(fd);
    unlink(temp.c_str());
  }
  return file;
}

}  // namespace

bool write_board_page(const ZelBoard& board, const std::tm& start, int32_t shown_count,
                      const PageLists& lists) {
  std::string path = output_dir + "/" + board.server + "_" + board.board + ".html";
  std::string temp;
  PageFile page;
  page.file = open_temporary(path, temp, page.error);
  // A page is a few hundred kilobytes: a larger buffer than the default block
  // size writes it in a few system calls instead of one per 4 KiB. (The C
  // library takes a size only together with a buffer.)
  std::vector<char> buffer(size_t{1} << 16);
  if (page.file) std::setvbuf(page.file, buffer.data(), _IOFBF, buffer.size());
  if (page.file) {
    errno = 0;
    write_head(page, board, start, shown_count);
    write_menu(page, board);
    write_controls(page, board);
    write_tables(page, board, lists);
    write_search_index(page, lists);
    write_scripts(page, board);
    if (page.error == 0 && std::fflush(page.file) != 0) page.error = errno;
    if (std::fclose(page.file) != 0 && page.error == 0) page.error = errno;
    if (page.error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) page.error = errno;
    if (page.error != 0) unlink(temp.c_str());
  }
  if (page.error != 0) {
    log_printf("error: cannot write %s - %s\n", path.c_str(), std::strerror(page.error));
    return false;
  }
  return true;
}
