// The board's static HTML page with its embedded JSON search index.
//
// Every piece of the page goes through the writers below, which hold the
// page file's stream and its first error: after the first failing call
// nothing more is written, and the logged reason is that call's own. The
// page file (page_file.h) takes the old page's place only when the whole
// page was written, so a full disk or a failing write never leaves a broken
// page behind: the page of the last good visit stays until a new one is
// complete.

#include "catalog/page.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/board.h"
#include "catalog/clock.h"
#include "catalog/log.h"
#include "catalog/page_file.h"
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

// Notes the failure of a stream call, unless an earlier one (or the file's
// own write callback, which sees the system call's errno) was noted first.
void note_failure(PageFile& page) { record_page_error(page, errno); }

void write_text(PageFile& page, const char* text) {
  if (page.error) return;
  if (std::fputs(text, page.stream) == EOF) note_failure(page);
}

void write_bytes(PageFile& page, const char* data, size_t size) {
  if (page.error) return;
  if (std::fwrite(data, 1, size, page.stream) != size) note_failure(page);
}

void write_formatted(PageFile& page, const char* format, ...) __attribute__((format(printf, 2, 3)));
void write_formatted(PageFile& page, const char* format, ...) {
  if (page.error) return;
  va_list args;
  va_start(args, format);
  int written = std::vfprintf(page.stream, format, args);
  va_end(args);
  if (written < 0) note_failure(page);
}

void write_table(PageFile& page, const ZelBoard& board, const ThreadList& list, bool lazy_images,
                 bool time_cells, int id_kind, bool isolation_mark) {
  if (page.error) return;
  write_thread_table(page.stream, board, list, lazy_images, time_cells, id_kind, isolation_mark);
  if (std::ferror(page.stream)) note_failure(page);
}

void cdn_script(PageFile& page, const char* cdn, const char* path) {
  write_formatted(page, "<script src=\"%s%s\"></script>\n", cdn, path);
}

void write_head(PageFile& page, const ZelBoard& board, const std::tm& start, int32_t shown_count) {
  write_text(page, "<!DOCTYPE HTML>\n<html><head>\n");
  write_formatted(page,
                  "<meta http-equiv=\"Content-type\" content=\"text/html; charset=UTF-8\">"
                  "<title>%s</title>\n",
                  board.title.c_str());
  write_text(page, "<base target=\"_blank\">\n");
  write_formatted(
      page, "<link rel=\"stylesheet\" href=\"%s\" integrity=\"%s\" crossorigin=\"anonymous\">\n",
      kIconFontStylesheet, kIconFontIntegrity);
  write_text(page,
             "<link rel=\"stylesheet\" type=\"text/css\" href=\"resources/style.css\"></head>\n");
  write_text(page,
             "<body bgcolor=\"#FFFFEE\" text=\"#800000\" link=\"#0000EE\" alink=\"#FF0000\">\n");
  write_formatted(page, "<h1>%s</h1>\n", board.title.c_str());
  write_formatted(page, "<div class=\"finfo\">%d:%02d:%02d 更新<br>%d/%d スレッド</div><hr>\n",
                  start.tm_hour, start.tm_min, start.tm_sec, shown_count, max_thread_count);
}

void write_menu(PageFile& page, const ZelBoard& board) {
  write_text(page, "<div class=\"menu\">\n");
  write_formatted(page,
                  "<a target=\"_self\" href=\"javascript:location.reload();\">更新する</a>&ensp;"
                  "<a href=\"%s\">本家へ</a>&ensp;"
                  "<a target=\"_self\" href=\"javascript:void(0);\" "
                  "onclick=\"$('div.options').slideToggle(200);\">設定</a>&ensp;|",
                  board.base_url.c_str());
  for (const auto& other : boards) {
    if (other->interval == 0) continue;
    write_formatted(page, "&ensp;<a href=\"%s_%s.html\">%s</a>", other->server.c_str(),
                    other->board.c_str(), other->title.c_str());
  }
}

void write_controls(PageFile& page, const ZelBoard& board) {
  write_text(page,
             "</div>\n<div class=\"options\">横方向並び"
             "<input type=\"radio\" name=\"sortOrder\" value=\"0\" checked>新しい順\n");
  write_formatted(page,
                  "<input type=\"radio\" name=\"sortOrder\" value=\"1\">多い順&emsp;"
                  "<input type=\"checkbox\" id=\"autoreload\" %s>自動更新",
                  board.interval == 0 ? "disabled" : "");
  write_text(page,
             "&emsp;<input type=\"checkbox\" id=\"preview\">プレビューを表示&emsp;"
             "<input type=\"checkbox\" id=\"showheat\">勢いを視覚化</div>\n");
  write_text(page, "<form id=\"searchform\" target=\"_self\">\n");
  write_text(page, "<input type=\"text\" id=\"searchwords\">\n");
  write_text(page, "<button type=\"submit\">検索</button></form>\n");
}

void write_tables(PageFile& page, const ZelBoard& board, const PageLists& lists) {
  write_text(page, "<div class=\"tabs\">\n");
  write_text(page,
             "<input id=\"tab-1\" type=\"radio\" name=\"tab-radio\" checked>"
             "<label class=\"tab-label\" for=\"tab-1\">検索結果</label>"
             "<input id=\"tab-2\" type=\"radio\" name=\"tab-radio\">"
             "<label class=\"tab-label\" for=\"tab-2\">勢いトップ</label>"
             "<input id=\"tab-3\" type=\"radio\" name=\"tab-radio\">"
             "<label class=\"tab-label\" for=\"tab-3\">レス数トップ</label>\n");
  write_text(page, "<div class=\"tab-content tab-1-content\">\n");
  write_text(page, "<table id=\"favorites\" class=\"nom\" border=\"1\"></table>\n");
  write_text(page, "</div><div class=\"tab-content tab-2-content\">\n");
  write_table(page, board, lists.momentum_top, false, false, 2, false);
  write_text(page, "</div><div class=\"tab-content tab-3-content\">\n");
  write_table(page, board, lists.replies_top, false, false, 2, false);
  write_text(page, "</div></div>\n");
  write_table(page, board, lists.normal, false, true, 1, false);
  if (!lists.history.isolated.empty()) {
    write_text(page, "<br><div align=\"center\">↓隔離されたスレ</div>\n");
    write_table(page, board, lists.history.isolated, true, false, 1, true);
  }
  if (!lists.history.deleted.empty()) {
    write_text(page, "<br><div align=\"center\">↓途中で削除したスレ</div>\n");
    write_table(page, board, lists.history.deleted, true, false, 0, false);
  }
  write_text(page, "<br><div align=\"center\">↓レスの少ないスレ</div>\n");
  write_table(page, board, lists.few_replies, true, true, 1, false);
}

// Shown threads first, then isolated ones, keyed by their cell ids; search
// texts are already escaped for a JSON string inside a script element. Each
// entry is formed in one reused string and written at once: an snprintf or a
// few stream calls per thread would cost more than the rest of the index.
void write_search_index(PageFile& page, const PageLists& lists) {
  write_text(page, "<script type=\"application/json\" id=\"json-data\">\n{");
  std::string entry;
  bool first = true;
  for (const ThreadList* list : {&lists.shown, &lists.history.isolated}) {
    for (const ThreadRef& thread : *list) {
      entry.clear();
      if (!first) entry += ',';
      first = false;
      entry += '"';
      append_cell_id(entry, thread->index);
      entry += "\":\"";
      entry += thread->search_text;
      entry += "\"\n";
      write_bytes(page, entry.data(), entry.size());
    }
  }
  write_text(page, "}</script>\n");
}

void write_scripts(PageFile& page, const ZelBoard& board) {
  uint32_t next_update = 0;
  if (board.interval != 0) {
    // Now + interval + 10 s as unsigned 32-bit seconds, like every time of
    // the program: good past 2038, wrapping in 2106.
    next_update =
        static_cast<uint32_t>(current_time()) + static_cast<uint32_t>(board.interval) + 10u;
  }
  write_formatted(page,
                  "<script type=\"text/javascript\">var threadsPerRow = %d;\n"
                  "var nextUpdate = %lu000;</script>\n",
                  static_cast<int>(kCellsPerRow), static_cast<unsigned long>(next_update));
  write_text(page, "<!--[if lte IE8]>\n");
  cdn_script(page, kLibraryCdn, "/ajax/libs/jquery/1.12.4/jquery.min.js");
  write_text(page, "<![endif]-->\n");
  write_text(page, "<!--[if gte IE 9]><!-->\n");
  cdn_script(page, kLibraryCdn, "/ajax/libs/jquery/2.2.4/jquery.min.js");
  write_text(page, "<!--<![endif]-->\n");
  cdn_script(page, kPluginCdn, "/ajax/libs/jquery.lazyload/1.9.1/jquery.lazyload.min.js");
  cdn_script(page, kPluginCdn, "/ajax/libs/jquery-cookie/1.4.1/jquery.cookie.min.js");
  cdn_script(page, kPluginCdn, "/ajax/libs/object-fit-images/3.2.4/ofi.min.js");
  write_text(page, "<script src=\"resources/script.js\"></script>\n");
  write_text(page, "</body></html>");
}

}  // namespace

bool write_board_page(const ZelBoard& board, const std::tm& start, int32_t shown_count,
                      const PageLists& lists) {
  std::string path = output_dir + "/" + board.server + "_" + board.board + ".html";
  PageFile page;
  if (open_page_file(path, page)) {
    write_head(page, board, start, shown_count);
    write_menu(page, board);
    write_controls(page, board);
    write_tables(page, board, lists);
    write_search_index(page, lists);
    write_scripts(page, board);
    commit_page_file(page);
  }
  if (page.error != 0) {
    log_printf("error: cannot write %s - %s\n", path.c_str(), std::strerror(page.error));
    return false;
  }
  return true;
}
