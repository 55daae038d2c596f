// The page is written in UTF-8 and encoded to CP932 with iconv at the end, so
// that every character of the vocabulary below must exist in CP932 (the ones
// that do not are written as character references, as the service does).
// A fixed pseudo-random sequence makes every run build the same bytes.
#include "bench/catalog_gen.h"

#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// xorshift64*: small, fast and the same on every platform.
struct Random {
  uint64_t state;
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  template <size_t N>
  std::string_view pick(const std::string_view (&words)[N]) {
    return words[below(N)];
  }
};

// Each entry counts as this many code points of cell text (roughly).
struct TokenClass {
  const std::string_view* words;
  size_t count;
  uint32_t weight;
};

constexpr std::string_view kKanji[] = {
    "画像", "今日", "昨日", "本当", "仕事", "天気", "質問", "予定", "最新", "情報", "写真",
    "動画", "新作", "発売", "確定", "速報", "感想", "議論", "募集", "相談", "報告", "公園",
    "野菜", "景色", "世界", "時間", "電車", "料理", "猫",   "犬",   "夏",   "冬",   "春",
    "秋",   "雨",   "雪",   "学校", "会社", "先生", "友達", "家族", "映画", "音楽", "漫画",
    "小説", "作品", "場所", "結果", "理由", "問題", "気分", "一番", "全部", "自分", "今年",
    "来週", "週末", "休日", "深夜", "朝飯", "実況", "新刊", "髪型", "部屋", "掃除"};
constexpr std::string_view kHiragana[] = {
    "です",   "ます",     "だよ", "かな", "ください", "ありがとう", "すごい",   "ちょっと",
    "なんか", "やっぱり", "もう", "まだ", "これ",     "それ",       "あれ",     "どこ",
    "いいね", "って",     "のか", "だろ", "よね",     "かわいい",   "おいしい", "ねむい",
    "は",     "が",       "を",   "に",   "の"};
constexpr std::string_view kKatakana[] = {
    "ゲーム",   "アニメ", "スレ",   "カード",   "イベント",   "ニュース", "ラーメン", "コーヒー",
    "パソコン", "スマホ", "キャラ", "シリーズ", "ランキング", "ガチャ",   "ボス",     "レア"};
constexpr std::string_view kHalfKana[] = {"ｽﾚ",  "ｹﾞｰﾑ", "ﾊﾟﾝ", "ｱﾆﾒ", "ｶﾞﾁｬ", "ﾏｼﾞ",  "ｳｿ",
                                          "ﾍﾟﾝ", "ﾔﾏ",   "ｰ",   "ﾃﾞｽ", "ｵﾚ",   "ﾋﾟｻﾞ", "ﾒﾛﾝ"};
constexpr std::string_view kFullAscii[] = {"ＰＣ", "ＵＳＢ", "２０２４", "ＡＢＣ", "ｗｗｗ",
                                           "！",   "？",     "ＯＫ",     "Ｖｅｒ", "ｃａｔ"};
constexpr std::string_view kAscii[] = {"www", "lol", "PC", "2024",  "ok",    "100",
                                       " ",   " ",   "GW", "Ver.2", "(1/3)", "#1"};
// Characters that CP932 lacks, and markup characters, stand as references.
constexpr std::string_view kReferences[] = {"&amp;",     "&lt;",      "&gt;",    "&quot;",
                                            "&#12354;",  "&#x3042;",  "&#9829;", "&#x2764;",
                                            "&#128512;", "&#x1F60A;", "&#39;",   "&#8943;"};
constexpr std::string_view kPunctuation[] = {"。", "、", "！", "？", "「", "」", "…",
                                             "ー", "・", "～", "（", "）", "♪",  "★"};

// Words that some people put in their NG word file: each one is written into
// the text of about one cell in three hundred.
constexpr std::string_view kNgHits[] = {"荒らし", "宣伝", "ｸﾞﾛ",      "ＵＲＬ", "転載",
                                        "業者",   "晒し", "売ります", "ﾃﾝﾌﾟﾚ",  "無断"};
// Kanji that the vocabulary never uses, for NG words that match nothing.
constexpr std::string_view kNgMissKanji[] = {"鬱", "麒", "麟", "薔", "薇", "檸", "檬", "醤",
                                             "顰", "蹙", "躊", "躇", "蝙", "蝠", "饂", "飩"};

const TokenClass kClasses[] = {
    {kKanji, std::size(kKanji), 30},          {kHiragana, std::size(kHiragana), 25},
    {kKatakana, std::size(kKatakana), 12},    {kHalfKana, std::size(kHalfKana), 8},
    {kFullAscii, std::size(kFullAscii), 6},   {kAscii, std::size(kAscii), 6},
    {kReferences, std::size(kReferences), 5}, {kPunctuation, std::size(kPunctuation), 8},
};

std::string_view pick_token(Random& rng) {
  uint32_t total = 0;
  for (const TokenClass& c : kClasses) total += c.weight;
  uint32_t r = rng.below(total);
  for (const TokenClass& c : kClasses) {
    if (r < c.weight) return c.words[rng.below(static_cast<uint32_t>(c.count))];
    r -= c.weight;
  }
  return " ";
}

// Cell texts are mostly a line or two of a post; a few are long.
void append_cell_text(Random& rng, std::string& out) {
  uint32_t roll = rng.below(10);
  uint32_t target = roll < 3   ? rng.between(2, 10)
                    : roll < 8 ? rng.between(10, 40)
                               : rng.between(40, 120);
  size_t start = out.size();
  bool ng_placed = rng.below(300) < std::size(kNgHits);
  uint32_t ng_at = ng_placed ? rng.below(target) : target + 1;
  for (uint32_t n = 0; n < target;) {
    if (n >= ng_at) {
      out += kNgHits[rng.below(std::size(kNgHits))];
      ng_at = target + 1;
    }
    std::string_view t = pick_token(rng);
    out += t;
    n += t.size() < 4 ? 1 : static_cast<uint32_t>(t.size() / 3);
  }
  if (out.size() == start) out += "ﾔﾏ";
}

uint32_t pick_replies(Random& rng) {
  // Most threads have a few dozen replies, some reach the limit of a thread.
  double r = std::exp(rng.unit() * std::log(1500.0)) - 1.0;
  return static_cast<uint32_t>(r);
}

// Around the cells the page holds only what an HTML page needs: the parse
// reads nothing but the cells.
void append_head(std::string& out) {
  out +=
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
      "<title>Cat pictures catalog</title></head>\n<body>\n<table border=1>\n";
}

void append_foot(std::string& out) { out += "</table>\n</body></html>\n"; }

std::vector<std::string> make_ng_words(Random& rng) {
  std::vector<std::string> words(std::begin(kNgHits), std::end(kNgHits));
  while (words.size() < 200) {
    std::string w;
    if (rng.below(4) == 0) {
      w = "xqz" + std::to_string(rng.below(100000));
    } else {
      uint32_t len = rng.between(2, 4);
      for (uint32_t i = 0; i < len; ++i) w += rng.pick(kNgMissKanji);
    }
    words.push_back(w);
  }
  return words;
}

void append_catalog_cell(std::string& page, std::string_view board, const GeneratedCell& cell) {
  char buf[256];
  if (cell.thumb_ms != 0) {
    std::snprintf(buf, sizeof buf,
                  "<td><a href='res/%u.html'><img src='/%.*s/thumb/%llu.png' border=0 "
                  "width=%u height=%u alt=\"\"></a><br><small>",
                  cell.number, static_cast<int>(board.size()), board.data(),
                  static_cast<unsigned long long>(cell.thumb_ms), cell.width, cell.height);
  } else {
    std::snprintf(buf, sizeof buf, "<td><a href='res/%u.html'>■</a><br><small>", cell.number);
  }
  page += buf;
  page += cell.text;
  std::snprintf(buf, sizeof buf, "</small><br><font size=2>%u</font></td>", cell.replies);
  page += buf;
}

}  // namespace

std::string catalog_page(std::string_view board, const std::vector<GeneratedCell>& cells) {
  std::string page;
  page.reserve(cells.size() * 360 + 4096);
  append_head(page);
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i % 12 == 0) page += "<tr>";
    append_catalog_cell(page, board, cells[i]);
    if (i % 12 == 11 || i + 1 == cells.size()) page += "</tr>\n";
  }
  append_foot(page);
  return page;
}

std::vector<char> encode_cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("catalog generator: iconv_open CP932");
    std::exit(2);
  }
  std::vector<char> out(utf8.size() + 16);
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* o = out.data();
  size_t o_left = out.size();
  if (iconv(cd, &in, &in_left, &o, &o_left) == static_cast<size_t>(-1)) {
    std::fprintf(stderr, "catalog generator: cannot encode \"%.24s\" in CP932\n", in);
    std::exit(2);
  }
  iconv_close(cd);
  out.resize(out.size() - o_left);
  return out;
}

SyntheticCatalog make_catalog(int32_t cells, bool thumbnail_everywhere) {
  Random rng{0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(cells)};
  SyntheticCatalog cat;
  cat.cells = cells;

  // Newest first, as the catalog lists them by default; a few neighbours
  // swap places, as bumped threads do.
  struct Cell {
    uint32_t number;
    uint64_t thumb_ms;  // 0: no thumbnail
  };
  std::vector<Cell> order(static_cast<size_t>(cells));
  uint32_t number = 1100000000;
  int64_t created = kBenchNow - static_cast<int64_t>(rng.below(120));
  for (Cell& c : order) {
    c.number = number;
    // 5% of the threads were started without an image.
    bool without = rng.below(20) == 0 && !thumbnail_everywhere;
    c.thumb_ms = without ? 0 : static_cast<uint64_t>(created) * 1000 + rng.below(1000);
    // Gaps of at least 2 leave every number + 1 unused, for threads that the
    // benchmarks make vanish.
    number -= rng.between(2, 30);
    created -= rng.between(1, 240);
  }
  for (size_t i = 1; i < order.size(); ++i)
    if (rng.below(10) == 0) std::swap(order[i - 1], order[i]);

  // The random draws of a cell come in the order size, text, replies.
  std::vector<GeneratedCell> cell_list(static_cast<size_t>(cells));
  for (int32_t i = 0; i < cells; ++i) {
    const Cell& c = order[static_cast<size_t>(i)];
    GeneratedCell& out = cell_list[static_cast<size_t>(i)];
    out.number = c.number;
    out.thumb_ms = c.thumb_ms;
    if (c.thumb_ms != 0) {
      out.width = rng.below(3) == 0 ? 50 : rng.between(30, 50);
      out.height = out.width == 50 ? rng.between(28, 50) : 50;
    } else {
      ++cat.cells_without_thumbnail;
    }
    append_cell_text(rng, out.text);
    out.replies = pick_replies(rng);
  }
  std::string page = catalog_page("cats", cell_list);

  cat.body = encode_cp932(page);
  cat.ng_words = make_ng_words(rng);
  return cat;
}
