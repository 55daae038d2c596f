/*
 * Sets up and undoes the global state that a board visit reads: libcurl, UTC time, a clock frozen
 * at kBoardVisitNow, the fake service's domain, a test-owned output folder, empty NG words and
 * history, and the alpha/cats board.
 */
#include "tests/support/board_visit.h"

#include <curl/curl.h>

#include <cstdlib>
#include <ctime>

#include "catalog/clock.h"
#include "catalog/ng_words.h"
#include "catalog/settings.h"
#include "catalog/thread.h"

namespace {
int32_t visit_clock() { return kBoardVisitNow; }
}  // namespace

void BoardVisitTest::SetUp() {
  curl_global_init(CURL_GLOBAL_ALL);
  // TZ is set before tzset, which reads it again, so local times match the "[00:13:20]" that
  // logged() expects.
  setenv("TZ", "UTC", 1);
  tzset();
  set_clock(visit_clock);
  output_dir = out_dir.string();
  service_domain = svc.domain();
  max_thread_count = 700;
  ng_words.clear();
  board_history.clear();
  board = std::make_unique<ZelBoard>("alpha", "cats", "Alpha cats", false);
  board->interval = 60;
}

void BoardVisitTest::TearDown() {
  board_history.clear();
  ng_words.clear();
  set_clock(nullptr);
  curl_global_cleanup();
}
