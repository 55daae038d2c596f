// Benchmarks of one visit of a board without the network, stage by stage, on
// synthetic catalogs of 700 cells (the default thread count) and 10,000
// cells, beside two baselines: iconv alone on the same body, and a strstr
// scan for the cells of the converted text. After the runs a summary gives
// every figure as a multiple of the bare conversion.
//
// Every stage benchmark checks what the stage left (cells found, threads
// hidden, liveness checks made, page written) and reports an error instead of
// a time when the result is wrong, so that a stage that does nothing cannot
// pass for a fast one.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bench/alloc_track.h"
#include "bench/visit.h"
#include "catalog/classify.h"
#include "catalog/clock.h"
#include "catalog/history.h"
#include "catalog/ng_words.h"
#include "catalog/page.h"
#include "catalog/parse.h"
#include "catalog/settings.h"
#include "text/cp932.h"

namespace {

constexpr int32_t kSizes[] = {700, 10000};

int32_t bench_clock() { return kBenchNow; }

// Allocation figures of one call of a stage, taken outside the timed loop.
struct Probe {
  Probe() { start_alloc_tracking(); }
  void report(benchmark::State& state, int32_t cells) const {
    AllocCounts end = stop_alloc_tracking();
    state.counters["allocs/cell"] = static_cast<double>(end.calls) / static_cast<double>(cells);
    state.counters["peak_KiB"] = static_cast<double>(end.peak) / 1024.0;
  }
};

// Processor time of this thread.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void per_body(benchmark::State& state, const Prepared& p) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.catalog.body.size()));
}

// Threads of `list` sorted by number, highest first.
ThreadList by_number(ThreadList list) {
  std::sort(list.begin(), list.end(), by_number_desc);
  return list;
}

// The threads of one classified catalog: what the history and page stages
// are given.
struct Classified {
  ThreadList catalog_order;  // `current` as the parse left it
  ThreadList normal, few_replies;
  int32_t shown_count = 0;
};

// The framework can call a benchmark function several times: each call
// starts from an empty history, so that every call measures the same state.
Classified classify_once(int32_t cells, const std::string& key) {
  const Prepared& p = prepared(cells);
  ZelBoardHistory& h = history_for(key);
  h.previous.clear();
  h.isolated.clear();
  h.deleted.clear();
  Classified c;
  int32_t count = 0;
  parse_catalog(p.text.c_str(), kBenchNow, key, c.catalog_order, count);
  ThreadList current = c.catalog_order;
  c.shown_count = count;
  classify_threads(bench_board(key), kBenchNow, current, c.shown_count, c.normal, c.few_replies);
  return c;
}

// The previous list of a visit that shows `shown_sorted`: the same threads,
// and with `vanished` one made-up thread more for every nine shown ones
// (numbered one above a shown one, spread over the whole list), so that a
// tenth of the list is gone from the catalog.
ThreadList previous_with_vanished(const ThreadList& shown_sorted, bool vanished) {
  ThreadList prev;
  for (size_t i = 0; i < shown_sorted.size(); ++i) {
    if (vanished && i % 9 == 4) {
      auto gone = std::make_shared<ZelThread>();
      gone->number = shown_sorted[i]->number + 1;
      gone->link = "res/" + std::to_string(gone->number) + ".html";
      gone->short_title = "消えたスレ";
      gone->search_text = "消えたスレ";
      prev.push_back(gone);
    }
    prev.push_back(shown_sorted[i]);
  }
  return prev;
}

ThreadList shown_of(const Classified& c) {
  ThreadList all = c.normal;
  all.insert(all.end(), c.few_replies.begin(), c.few_replies.end());
  return by_number(all);
}

// --- baselines -------------------------------------------------------------

void bare_iconv(benchmark::State& state, int32_t cells) {
  const Prepared& p = prepared(cells);
  const std::vector<char>& body = p.catalog.body;
  for (auto _ : state) {
    char* out = bare_conversion(body);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  per_body(state, p);
}

// The least a parse must do: find every cell start and its end.
int32_t scan_cells(const char* text) {
  int32_t cells = 0;
  const char* at = text;
  while ((at = std::strstr(at, "<td><a href='res/")) != nullptr) {
    const char* end = std::strstr(at, "</td>");
    if (end == nullptr) break;
    const char* link = at + 13;  // after "<td><a href='"
    const char* quote = static_cast<const char*>(std::memchr(link, '\'', end - link));
    benchmark::DoNotOptimize(quote);
    ++cells;
    at = end + 5;
  }
  return cells;
}

void scan(benchmark::State& state, int32_t cells) {
  const Prepared& p = prepared(cells);
  int32_t found = 0;
  for (auto _ : state) {
    found = scan_cells(p.text.c_str());
    benchmark::DoNotOptimize(found);
  }
  per_body(state, p);
  if (found != cells) state.SkipWithError("the scan did not find every cell");
}

// --- stages ------------------------------------------------------------------

void conversion(benchmark::State& state, int32_t cells) {
  const Prepared& p = prepared(cells);
  const std::vector<char>& body = p.catalog.body;
  for (auto _ : state) {
    char* text = cp932_to_utf8(body.data(), static_cast<uint32_t>(body.size()));
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
  per_body(state, p);
  Probe probe;
  char* text = cp932_to_utf8(body.data(), static_cast<uint32_t>(body.size()));
  probe.report(state, cells);
  // The text can differ from iconv's in a few characters (the converter picks
  // its own readings of some codes), never in its cells or much in length.
  if (text == nullptr || scan_cells(text) != cells ||
      std::strlen(text) < p.text.size() * 99 / 100 || std::strlen(text) > p.text.size() * 101 / 100)
    state.SkipWithError("cp932_to_utf8 lost cells or text of a valid body");
  std::free(text);
}

void parse(benchmark::State& state, int32_t cells, bool known) {
  const Prepared& p = prepared(cells);
  std::string key = std::string(known ? "parse-known-" : "parse-new-") + std::to_string(cells);
  ZelBoardHistory& h = history_for(key);
  h.previous.clear();
  if (known) {
    ThreadList first;
    int32_t n = 0;
    parse_catalog(p.text.c_str(), kBenchNow, key, first, n);
    h.previous = by_number(first);
  }
  ThreadList current;
  int32_t shown_count = 0;
  for (auto _ : state) {
    ThreadList fresh;
    shown_count = 0;
    parse_catalog(p.text.c_str(), kBenchNow, key, fresh, shown_count);
    benchmark::DoNotOptimize(fresh.data());
    current.swap(fresh);  // the last list stays for the check; the others go with `fresh`
  }
  per_body(state, p);
  {
    ThreadList again;
    Probe probe;
    int32_t n = 0;
    parse_catalog(p.text.c_str(), kBenchNow, key, again, n);
    probe.report(state, cells);
  }
  if (shown_count != cells || current.size() != static_cast<size_t>(cells)) {
    state.SkipWithError("parse_catalog did not take every cell");
    return;
  }
  if (known) {
    std::set<const ZelThread*> held;
    for (const ThreadRef& t : h.previous) held.insert(t.get());
    for (const ThreadRef& t : current)
      if (held.count(t.get()) == 0) {
        state.SkipWithError("parse_catalog made a new record for a known thread");
        return;
      }
  } else if (current.front()->search_text.empty() || current.front()->short_title.empty()) {
    state.SkipWithError("parse_catalog left the texts of a new thread empty");
  }
}

// A catalog whose cells lack their own "</td>", so that every cell ends at the
// one "</td>" of the last cell. A parse that searched each cell's pieces up to
// that far end again would read the rest of the table once per cell; each
// cell must cost what it costs with its own end, and still take its own
// pieces: the records are compared with those of the same catalog with its
// cell ends. Every cell has a thumbnail here, since a cell without one and
// without an end of its own takes the next cell's.
struct SharedEnd {
  SyntheticCatalog catalog;
  std::string with_ends;   // the converted text, every cell with its "</td>"
  std::string shared_end;  // the same without every "</td>" but the last
};

const SharedEnd& shared_end_texts(int32_t cells) {
  static std::map<int32_t, std::unique_ptr<SharedEnd>> cache;
  std::unique_ptr<SharedEnd>& s = cache[cells];
  if (!s) {
    s = std::make_unique<SharedEnd>();
    s->catalog = make_catalog(cells, true);
    char* text = bare_conversion(s->catalog.body);
    s->with_ends = text;
    std::free(text);
    size_t last = s->with_ends.rfind("</td>");
    for (size_t from = 0;;) {
      size_t at = s->with_ends.find("</td>", from);
      if (at == last || at == std::string::npos) {
        s->shared_end.append(s->with_ends, from);
        break;
      }
      s->shared_end.append(s->with_ends, from, at - from);
      from = at + 5;
    }
  }
  return *s;
}

bool same_records(const ThreadList& a, const ThreadList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const ZelThread& x = *a[i];
    const ZelThread& y = *b[i];
    if (x.number != y.number || x.link != y.link || x.thumbnail != y.thumbnail ||
        x.created != y.created || x.search_text != y.search_text ||
        x.short_title != y.short_title || x.replies != y.replies || x.momentum != y.momentum)
      return false;
  }
  return true;
}

void parse_shared_end(benchmark::State& state, int32_t cells) {
  const SharedEnd& s = shared_end_texts(cells);
  std::string key = "parse-shared-end-" + std::to_string(cells);
  history_for(key).previous.clear();
  ThreadList current;
  int32_t shown_count = 0;
  for (auto _ : state) {
    ThreadList fresh;
    parse_catalog(s.shared_end.c_str(), kBenchNow, key, fresh, shown_count);
    benchmark::DoNotOptimize(fresh.data());
    current.swap(fresh);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.catalog.body.size()));
  ThreadList reference;
  int32_t reference_count = 0;
  parse_catalog(s.with_ends.c_str(), kBenchNow, key, reference, reference_count);
  if (shown_count != cells || reference_count != cells || !same_records(current, reference))
    state.SkipWithError("cells without their own end lost or borrowed pieces");
}

void classify(benchmark::State& state, int32_t cells) {
  const Prepared& p = prepared(cells);
  ng_words = p.ng_folded;
  std::string key = "classify-" + std::to_string(cells);
  Classified c = classify_once(cells, key);
  const ZelBoard& board = bench_board(key);
  ThreadList current, normal, few_replies;
  int32_t shown_count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    current = c.catalog_order;
    normal.clear();
    few_replies.clear();
    shown_count = cells;
    state.ResumeTiming();
    classify_threads(board, kBenchNow, current, shown_count, normal, few_replies);
  }
  per_body(state, p);
  {
    current = c.catalog_order;
    ThreadList n2, f2;
    int32_t count = cells;
    Probe probe;
    classify_threads(board, kBenchNow, current, count, n2, f2);
    probe.report(state, cells);
  }
  int32_t hidden = cells - shown_count;
  state.counters["ng_hidden"] = hidden;
  if (hidden == 0 || hidden > cells / 10 || few_replies.empty() || normal.empty() ||
      normal.size() + few_replies.size() != static_cast<size_t>(shown_count))
    state.SkipWithError("classify_threads hid or split the threads implausibly");
}

void history(benchmark::State& state, int32_t cells, bool vanished) {
  const Prepared& p = prepared(cells);
  ng_words = p.ng_folded;
  std::string key =
      std::string(vanished ? "history-vanish-" : "history-none-") + std::to_string(cells);
  Classified c = classify_once(cells, key);
  const ZelBoard& board = bench_board(key);
  ThreadList previous = previous_with_vanished(shown_of(c), vanished);
  ZelBoardHistory& h = history_for(key);
  ThreadList shown;
  int64_t calls_before = 0;
  int64_t checks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    h.previous = previous;
    h.isolated.clear();
    h.deleted.clear();
    shown.clear();
    calls_before = liveness_calls;
    state.ResumeTiming();
    update_history(board, key, c.normal, c.few_replies, c.shown_count, cells, shown,
                   answer_locally);
  }
  checks = liveness_calls - calls_before;
  per_body(state, p);
  state.counters["checks"] = static_cast<double>(checks);
  size_t moved = h.isolated.size() + h.deleted.size();
  {
    h.previous = previous;
    h.isolated.clear();
    h.deleted.clear();
    ThreadList again;
    Probe probe;
    update_history(board, key, c.normal, c.few_replies, c.shown_count, cells, again,
                   answer_locally);
    probe.report(state, cells);
  }
  bool right = shown.size() == static_cast<size_t>(c.shown_count) &&
               h.previous.size() == shown.size() &&
               (vanished ? checks > 0 && moved == static_cast<size_t>(checks) : checks == 0);
  if (!right) state.SkipWithError("update_history left the lists or the checks wrong");
}

void page(benchmark::State& state, int32_t cells) {
  const Prepared& p = prepared(cells);
  ng_words = p.ng_folded;
  std::string key = "page-" + std::to_string(cells);
  Classified c = classify_once(cells, key);
  const ZelBoard& board = bench_board(key);
  ZelBoardHistory& h = history_for(key);
  h.previous = previous_with_vanished(shown_of(c), true);
  ThreadList shown, momentum_top, replies_top;
  update_history(board, key, c.normal, c.few_replies, c.shown_count, cells, shown, answer_locally);
  build_top_lists(shown, momentum_top, replies_top);
  PageLists lists{shown, c.normal, c.few_replies, momentum_top, replies_top, h};
  std::tm start = local_time(kBenchNow);
  bool written = true;
  for (auto _ : state) written = write_board_page(board, start, c.shown_count, lists) && written;
  std::string path = output_dir + "/" + board.server + "_" + board.board + ".html";
  struct stat st {};
  int64_t size = stat(path.c_str(), &st) == 0 ? st.st_size : 0;
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["page_KiB"] = static_cast<double>(size) / 1024.0;
  {
    Probe probe;
    write_board_page(board, start, c.shown_count, lists);
    probe.report(state, cells);
  }
  if (!written || size < cells * 100)
    state.SkipWithError("write_board_page did not write the page");
}

// --- the whole visit ----------------------------------------------------------

void visit(benchmark::State& state, int32_t cells, bool first) {
  const Prepared& p = prepared(cells);
  ng_words = p.ng_folded;
  const ZelBoard& board =
      bench_board(std::string(first ? "visit-first-" : "visit-steady-") + std::to_string(cells));
  forget_history(board);
  if (!first) run_visit(board, p.catalog.body, answer_locally);
  int32_t result = 0;
  int64_t calls_before = liveness_calls;
  // Every visit is followed by a bare conversion of the same body, outside
  // the timed part, so that the two share whatever else the machine is doing
  // and their ratio holds even when the times do not.
  double visit_seconds = 0;
  double bare_seconds = 0;
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      forget_history(board);
      state.ResumeTiming();
    }
    double start = thread_seconds();
    result = run_visit(board, p.catalog.body, answer_locally);
    double middle = thread_seconds();
    state.PauseTiming();
    std::free(bare_conversion(p.catalog.body));
    bare_seconds += thread_seconds() - middle;
    visit_seconds += middle - start;
    state.ResumeTiming();
  }
  per_body(state, p);
  state.counters["x_bare"] = visit_seconds / bare_seconds;
  if (first) forget_history(board);
  VisitMemory memory;
  run_visit(board, p.catalog.body, answer_locally, &memory);
  state.counters["allocs/cell"] = static_cast<double>(memory.calls) / static_cast<double>(cells);
  state.counters["peak_KiB"] = static_cast<double>(memory.peak_beyond_text) / 1024.0;
  if (result != cells || liveness_calls != calls_before)
    state.SkipWithError("the visit did not take every cell, made checks or wrote no page");
}

// --- summary -----------------------------------------------------------------

// Keeps the processor time of every run (best of repetitions) and its allocation
// figure, and prints them as multiples of the bare conversion at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: this reporter replaces the one that the
  // --benchmark_color flag would set up.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the least of them: interference only ever adds time.
      bool least = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
      if (r.error_occurred || !(least || r.run_type == Run::RT_Iteration)) continue;
      // Processor time (user and system) of the program: on a machine that
      // other work shares, the wall clock also counts the waits for a core.
      double seconds = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      std::string name = r.run_name.str();
      auto [it, fresh] = seconds_.emplace(name, seconds);
      if (!fresh) it->second = std::min(it->second, seconds);
      auto a = r.counters.find("allocs/cell");
      if (a != r.counters.end()) allocs_[name] = a->second.value;
      auto x = r.counters.find("x_bare");
      if (x != r.counters.end()) {
        auto [at, none_yet] = paired_.emplace(name, x->second.value);
        if (!none_yet) at->second = std::min(at->second, x->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_summary(const std::vector<std::string>& stages) const {
    std::printf(
        "\nProcessor time as a multiple of the bare conversion (iconv alone) of the same "
        "body\n");
    std::printf("%-32s", "");
    for (int32_t n : kSizes) std::printf("  %11d cells %-12s", n, "allocs/cell");
    std::printf("\n");
    for (const std::string& stage : stages) {
      bool ran = false;
      for (int32_t n : kSizes) ran = ran || seconds_.count(stage + "/" + std::to_string(n)) > 0;
      if (!ran) continue;
      std::printf("%-32s", stage.c_str());
      for (int32_t n : kSizes) print_cell(stage, n);
      std::printf("\n");
    }
    if (paired_.empty()) return;
    std::printf(
        "\nWhole visit against a bare conversion run right after each visit "
        "(processor time):\n");
    for (const auto& [name, r] : paired_) {
      bool target = name.ends_with("/700");
      std::printf("  %-24s %6.2fx%s\n", name.c_str(), r,
                  !target    ? ""
                  : r <= 3.0 ? "   target at most 3x: met"
                             : "   target at most 3x: MISSED");
    }
  }

 private:
  double ratio(const std::string& name) const {
    std::string size = name.substr(name.rfind('/'));
    auto t = seconds_.find(name);
    auto base = seconds_.find("bare_iconv" + size);
    if (t == seconds_.end() || base == seconds_.end()) return -1;
    return t->second / base->second;
  }

  void print_cell(const std::string& stage, int32_t n) const {
    std::string name = stage + "/" + std::to_string(n);
    auto t = seconds_.find(name);
    if (t == seconds_.end()) {
      std::printf("  %26s", "-");
      return;
    }
    double r = ratio(name);
    char time[32];
    std::snprintf(time, sizeof time, "%.3f ms", t->second * 1e3);
    char mult[16] = "";
    if (r >= 0) std::snprintf(mult, sizeof mult, "%.2fx", r);
    auto a = allocs_.find(name);
    char allocs[16] = "";
    if (a != allocs_.end()) std::snprintf(allocs, sizeof allocs, "%.2f", a->second);
    std::printf("  %11s %7s %6s", time, mult, allocs);
  }

  std::map<std::string, double> seconds_;
  std::map<std::string, double> allocs_;
  std::map<std::string, double> paired_;  // visit / bare conversion, paired in one run
};

std::vector<std::string> register_benchmarks() {
  std::vector<std::string> stages;
  auto add = [&stages](const std::string& stage, auto fn) {
    stages.push_back(stage);
    for (int32_t n : kSizes) {
      std::string name = stage + "/" + std::to_string(n);
      benchmark::RegisterBenchmark(name.c_str(), [fn, n](benchmark::State& s) { fn(s, n); })
          ->Unit(benchmark::kMicrosecond)
          ->ComputeStatistics("min", [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
          });
    }
  };
  add("bare_iconv", bare_iconv);
  add("scan", scan);
  add("cp932_to_utf8", conversion);
  add("parse_catalog/new", [](benchmark::State& s, int32_t n) { parse(s, n, false); });
  add("parse_catalog/known", [](benchmark::State& s, int32_t n) { parse(s, n, true); });
  add("parse_catalog/shared_end", parse_shared_end);
  add("classify_threads/ng200", classify);
  add("update_history/none_vanished", [](benchmark::State& s, int32_t n) { history(s, n, false); });
  add("update_history/10pct_vanished", [](benchmark::State& s, int32_t n) { history(s, n, true); });
  add("write_board_page", page);
  add("visit/first", [](benchmark::State& s, int32_t n) { visit(s, n, true); });
  add("visit/steady", [](benchmark::State& s, int32_t n) { visit(s, n, false); });
  return stages;
}

// A board menu of a realistic length on every page.
void fill_board_menu() {
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "k", "l", "m", "n", "p", "q"};
  for (const char* n : names) {
    boards.push_back(std::make_unique<ZelBoard>("srv", n, std::string("板") + n, false));
    boards.back()->interval = 60;
  }
}

// The second visit of a board, all of whose threads the first one saw; a
// function of its own so that a profiler can be told to count only it
// (valgrind --tool=callgrind --toggle-collect='*second_visit*').
__attribute__((noinline)) int32_t second_visit(const ZelBoard& board, const Prepared& p) {
  return run_visit(board, p.catalog.body, answer_locally);
}

// One first visit of `cells` cells, and a second one when `second` is set,
// for counting system calls (strace) or instructions (callgrind); prints the
// page's path and size.
int one_visit(int32_t cells, bool second) {
  const Prepared& p = prepared(cells);
  ng_words = p.ng_folded;
  const ZelBoard& board = bench_board("one-visit-" + std::to_string(cells));
  std::fprintf(stderr, "visit starts\n");
  int32_t result = run_visit(board, p.catalog.body, answer_locally);
  if (second && result == cells) {
    std::fprintf(stderr, "second visit starts\n");
    result = second_visit(board, p);
  }
  std::string path = output_dir + "/" + board.server + "_" + board.board + ".html";
  struct stat st {};
  stat(path.c_str(), &st);
  std::fprintf(stderr, "visit ends: %d cells, page %s of %lld bytes\n", result, path.c_str(),
               static_cast<long long>(st.st_size));
  return result == cells ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  set_clock(bench_clock);
  fill_board_menu();
  // Pages go to a folder of their own under TMPDIR (default /tmp), removed at
  // the end; the file system under it shows in the page figures.
  const char* tmp = std::getenv("TMPDIR");
  std::string templ =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/catwatch-bench-XXXXXX";
  std::vector<char> dir(templ.begin(), templ.end());
  dir.push_back('\0');
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  output_dir = dir.data();

  int rc = 0;
  bool first = argc >= 2 && std::strncmp(argv[1], "--one-visit=", 12) == 0;
  bool second = argc >= 2 && std::strncmp(argv[1], "--two-visits=", 13) == 0;
  if ((first || second) && argc <= 3) {
    // With a folder after it, the page stays there, to be looked at or compared.
    std::string own_folder = output_dir;
    if (argc == 3) output_dir = argv[2];
    rc = one_visit(std::atoi(std::strchr(argv[1], '=') + 1), second);
    output_dir = own_folder;
  } else {
    std::vector<std::string> stages = register_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary(stages);
  }
  // CATWATCH_BENCH_KEEP_PAGES=1 keeps the pages of the runs, to be looked at.
  const char* keep = std::getenv("CATWATCH_BENCH_KEEP_PAGES");
  if (keep != nullptr && std::strcmp(keep, "1") == 0) {
    std::fprintf(stderr, "pages kept in %s\n", output_dir.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(output_dir, ec);
  }
  return rc;
}
