// Each board draws from a random generator of its own, seeded by its name,
// so that two runs started in the same tick show the same catalogs. Thread
// texts are a subject and a predicate of the board's topic, now and then
// with a remark or a character reference after them; a text of the NG list
// stands in for one thread in about twelve.
#include "tests/demo/demo_boards.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "bench/catalog_gen.h"

struct DemoTopic {
  std::vector<std::string_view> subjects;
  std::vector<std::string_view> predicates;
};

namespace {

const DemoTopic kCats{
    {"うちの猫", "黒猫", "三毛猫", "子猫", "白猫", "茶トラ", "サバトラ", "長毛の猫"},
    {"の写真を貼るスレ", "が箱から出てこない", "の寝顔", "が膝に乗ってきた", "に新しい首輪を買った",
     "の肉球を語る", "がキーボードの上で寝てる", "と日向ぼっこ", "の爪切りのコツ",
     "が窓の外を見てる", "が鳴いてごはんを催促する", "のおもちゃ選び"}};
const DemoTopic kDogs{
    {"柴犬", "うちの犬", "子犬", "ダックス", "大型犬", "老犬", "豆柴", "ＰＯＯＤＬＥ"},
    {"の散歩コース", "がボールを離さない", "の写真スレ", "の寝相", "とドッグラン", "のおやつ事情",
     "が雨の日にすねる", "のしっぽを見守る", "の毛が抜ける季節", "のしつけ相談"}};
const DemoTopic kBirds{{"インコ", "文鳥", "スズメ", "カラス", "ハト", "オカメインコ", "ﾒｼﾞﾛ"},
                       {"の写真を貼るスレ", "が肩に乗る", "の鳴き声", "が水浴びしてる", "のエサ台",
                        "を公園で見かけた", "の羽が生え変わる", "が歌を覚えた"}};

// Remarks after a text: plain, half-width, full-width and references (a
// character CP932 lacks, and markup), as the service writes them.
constexpr std::string_view kRemarks[] = {"ｗｗｗ",      "（画像あり）", "！",   " ｽﾚ",     "♪",
                                         " &amp; 雑談", "&#x1F43E;",    " (2)", "&#9829;", "？"};

// Texts that hold words of examples/demo/ngword.txt ("宣伝", "ｽﾊﾟﾑ", "url"),
// in other widths than the file writes them where folding makes them match.
constexpr std::string_view kNgTexts[] = {"相互フォローの宣伝", "スパム業者の書き込み",
                                         "ＵＲＬを貼るだけのスレ", "新作グッズの宣伝です"};

constexpr double kMaxReplies = 1000;

uint32_t below(std::mt19937_64& rng, uint32_t n) { return static_cast<uint32_t>(rng() % n); }

double unit(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) / 9007199254740992.0; }

template <typename List>
std::string_view pick(std::mt19937_64& rng, const List& list) {
  return list[below(rng, static_cast<uint32_t>(std::size(list)))];
}

std::string thread_text(DemoBoard& board, bool ng) {
  if (ng) return std::string(pick(board.rng, kNgTexts));
  std::string text(pick(board.rng, board.topic->subjects));
  text += pick(board.rng, board.topic->predicates);
  if (below(board.rng, 4) == 0) text += pick(board.rng, kRemarks);
  return text;
}

// The posts in other threads between two new threads take the numbers
// between theirs.
uint32_t number_gap(DemoBoard& board) { return 3 + below(board.rng, 38); }

DemoThread new_thread(DemoBoard& board, uint32_t number, int64_t created, bool ng) {
  DemoThread t;
  t.number = number;
  t.created = created;
  t.created_ms = below(board.rng, 1000);
  t.thumbnail = below(board.rng, 20) != 0;
  t.text = thread_text(board, ng);
  // Rates spread from one reply in fifty ticks to three a tick.
  t.rate = std::exp(std::log(0.02) + unit(board.rng) * std::log(150.0));
  t.ng_text = ng;
  return t;
}

DemoBoard make_board(const char* server, const char* name, const DemoTopic& topic, size_t capacity,
                     uint32_t top_number, int64_t now, int64_t tick_seconds) {
  DemoBoard b;
  b.server = server;
  b.name = name;
  b.topic = &topic;
  b.capacity = capacity;
  b.tick_seconds = tick_seconds;
  b.tick = now / tick_seconds;
  b.rng.seed(std::hash<std::string_view>{}(name));
  b.next_number = top_number + number_gap(b);

  // Newest first, back from a minute or two ago; two threads with NG words
  // stand in every full catalog from the start.
  uint32_t number = top_number;
  int64_t created = now - below(b.rng, 120);
  for (size_t i = 0; i < capacity; ++i) {
    bool ng = i == 2 || i == capacity * 2 / 3 || below(b.rng, 15) == 0;
    DemoThread t = new_thread(b, number, created, ng);
    double age_minutes = static_cast<double>(now - created) / 60;
    double r = unit(b.rng);
    t.replies = std::floor(r * r * std::min(age_minutes * 3, 900.0));
    b.threads.push_back(std::move(t));
    number -= number_gap(b);
    created -= 20 + below(b.rng, 1180);
  }
  return b;
}

// Takes one thread that stands a tenth to three fifths down the catalog out
// of it; its page answers on when `page_stays`.
void take_from_middle(DemoBoard& b, bool page_stays) {
  std::vector<size_t> candidates;
  for (size_t i = b.threads.size() / 10; i < b.threads.size() * 3 / 5; ++i)
    if (!b.threads[i].ng_text) candidates.push_back(i);
  if (candidates.empty()) return;
  size_t i = candidates[below(b.rng, static_cast<uint32_t>(candidates.size()))];
  b.gone[b.threads[i].number] = page_stays;
  b.threads.erase(b.threads.begin() + static_cast<long>(i));
}

void apply_tick(DemoBoard& b, int64_t k) {
  for (DemoThread& t : b.threads)
    t.replies = std::min(kMaxReplies, t.replies + t.rate * 2 * unit(b.rng));
  // New threads come faster than threads leave the middle, so the catalog
  // stays full and its last threads fall off the end.
  if (below(b.rng, 4) != 0) {
    DemoThread t = new_thread(b, b.next_number, k * b.tick_seconds, below(b.rng, 12) == 0);
    b.next_number += number_gap(b);
    b.threads.insert(b.threads.begin(), std::move(t));
  }
  if (k % 4 == 1) take_from_middle(b, true);
  if (k % 4 == 3) take_from_middle(b, false);
  while (b.threads.size() > b.capacity) {
    b.gone[b.threads.back().number] = false;
    b.threads.pop_back();
  }
  if (!b.threads.empty()) b.gone.erase(b.gone.begin(), b.gone.lower_bound(b.threads.back().number));
}

}  // namespace

std::vector<DemoBoard> make_demo_boards(int64_t now, int64_t tick_seconds) {
  std::vector<DemoBoard> boards;
  boards.push_back(make_board("alpha", "cats", kCats, 60, 1200000, now, tick_seconds));
  boards.push_back(make_board("beta", "dogs", kDogs, 48, 3400000, now, tick_seconds));
  boards.push_back(make_board("gamma", "birds", kBirds, 36, 560000, now, tick_seconds));
  return boards;
}

void advance_board(DemoBoard& board, int64_t now) {
  int64_t target = now / board.tick_seconds;
  if (target <= board.tick) return;
  for (int64_t k = std::max(board.tick + 1, target - 999); k <= target; ++k) apply_tick(board, k);
  board.tick = target;
}

std::vector<char> catalog_body(const DemoBoard& board, size_t limit) {
  std::vector<GeneratedCell> cells;
  for (size_t i = 0; i < board.threads.size() && i < limit; ++i) {
    const DemoThread& t = board.threads[i];
    GeneratedCell c;
    c.number = t.number;
    if (t.thumbnail) c.thumb_ms = static_cast<uint64_t>(t.created) * 1000 + t.created_ms;
    c.height = 35 + t.number % 16;
    c.text = t.text;
    c.replies = static_cast<uint32_t>(t.replies);
    cells.push_back(std::move(c));
  }
  return encode_cp932(catalog_page(board.name, cells));
}

int thread_page_status(const DemoBoard& board, uint32_t number) {
  for (const DemoThread& t : board.threads)
    if (t.number == number) return 200;
  auto it = board.gone.find(number);
  return it != board.gone.end() && it->second ? 200 : 404;
}
