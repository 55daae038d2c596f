/*
 * Tests load_boards and the ZelBoard constructor against real files. Each case writes the boards
 * list into a temporary directory, loads it while standard error is captured, and compares the
 * resulting boards and the exact error text, announcements included. The fixture empties the
 * global boards list and sets service_domain to "kanore.net" and a fixed clock, restoring the
 * domain and clock afterwards, so the "[hh:mm:ss] " prefix of each announcement is predictable.
 * Cases cover field parsing and number wrapping, rejected lines, line numbering across skipped and
 * overlong lines, carriage returns, byte-order marks, unopenable paths and how the base URL is
 * formed.
 */
#include "catalog/board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/clock.h"
#include "catalog/settings.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

using namespace std::string_literals;

namespace {

constexpr int32_t kFixedTime = 1700000000;
// Installed by SetUp so that every logged line carries the same time.
int32_t fixed_clock() { return kFixedTime; }

std::string log_prefix() {
  // The expected prefix is computed with local_time rather than written as a literal, so it
  // matches the zone the tests run in.
  std::tm t = local_time(kFixedTime);
  // Sixteen bytes hold the eleven characters of "[hh:mm:ss] " and the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d] ", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

class LoadBoardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The boards list is global and outlives each test, so it is emptied on the way in and on the
    // way out.
    boards.clear();
    // Saved because some tests assign service_domain; TearDown puts it back so later tests see the
    // original.
    saved_domain_ = service_domain;
    service_domain = "kanore.net";
    set_clock(fixed_clock);
    path_ = (dir_ / "boards.txt").string();
  }
  void TearDown() override {
    boards.clear();
    service_domain = saved_domain_;
    set_clock(nullptr);
  }

  // Writes `content` as the boards list and loads it; returns the result and
  // fills `err` with what was written to standard error.
  int load(const std::string& content, std::string& err) {
    write_file(path_, content);
    // The capture covers only the load_boards call, and its text is read before it goes out of
    // scope.
    StderrCapture capture;
    int result = load_boards(path_.c_str());
    err = capture.text();
    return result;
  }

  std::string parse_error(int line) {
    return path_ + ": parse error at line " + std::to_string(line) + "\n";
  }

  TempDir temp_{"catwatch-boards"};
  // dir_ is initialised from temp_, which works because members are constructed in declaration
  // order and temp_ comes first.
  std::filesystem::path dir_ = temp_.path();
  std::string path_;
  std::string saved_domain_;
};

// One well-formed line and every field it must produce; a null announcement means the board is
// disabled and nothing is logged.
struct GoodLine {
  const char* name;
  std::string line;
  const char* scheme;
  const char* server;
  const char* board;
  const char* title;
  const char* base_url;
  uint32_t min_replies;
  int32_t interval;
  const char* announcement;  // nullptr: none
};

TEST_F(LoadBoardsTest, GoodLinesGiveTheirFields) {
  // The numbers are read as unsigned 32-bit values and interval is then cast to int32_t, so, as
  // these cases expect, "-1" gives 4294967295, "-5" gives -5, 2147483648 gives INT32_MIN, anything
  // beyond 32 bits clamps to 4294967295 (interval -1), and "-4294967295" wraps to 1. Reading stops
  // at the first non-digit, so "\rx" and trailing words are ignored. The domain written in the
  // line never reaches base_url.
  const GoodLine cases[] = {
      {"https", "https://alpha.kanore.net/cats/,Cat pictures,50,300\n", "https", "alpha", "cats",
       "Cat pictures", "https://alpha.kanore.net/cats/", 50, 300,
       "Get https://alpha.kanore.net/cats/ (Cat pictures) every 300 seconds\n"},
      {"plain http", "http://beta.kanore.net/cats/,Beta,10,600\n", "http", "beta", "cats", "Beta",
       "http://beta.kanore.net/cats/", 10, 600,
       "Get http://beta.kanore.net/cats/ (Beta) every 600 seconds\n"},
      {"no final line feed", "http://beta.kanore.net/cats/,Beta,10,600", "http", "beta", "cats",
       "Beta", "http://beta.kanore.net/cats/", 10, 600,
       "Get http://beta.kanore.net/cats/ (Beta) every 600 seconds\n"},
      {"crlf", "https://alpha.kanore.net/cats/,T,50,300\r\n", "https", "alpha", "cats", "T",
       "https://alpha.kanore.net/cats/", 50, 300,
       "Get https://alpha.kanore.net/cats/ (T) every 300 seconds\n"},
      {"domain with more dots", "https://alpha.a.b.example/cats/,T,1,2\n", "https", "alpha", "cats",
       "T", "https://alpha.kanore.net/cats/", 1, 2,
       "Get https://alpha.kanore.net/cats/ (T) every 2 seconds\n"},
      {"board without trailing slash", "https://alpha.kanore.net/birds,T,5,60\n", "https", "alpha",
       "birds", "T", "https://alpha.kanore.net/birds/", 5, 60,
       "Get https://alpha.kanore.net/birds/ (T) every 60 seconds\n"},
      {"page name passed over", "https://alpha.kanore.net/cats/index.html,T,5,60\n", "https",
       "alpha", "cats", "T", "https://alpha.kanore.net/cats/", 5, 60,
       "Get https://alpha.kanore.net/cats/ (T) every 60 seconds\n"},
      {"deeper path passed over", "https://alpha.kanore.net/cats/x/y.html,T,5,60\n", "https",
       "alpha", "cats", "T", "https://alpha.kanore.net/cats/", 5, 60,
       "Get https://alpha.kanore.net/cats/ (T) every 60 seconds\n"},
      {"ends after third comma", "https://alpha.kanore.net/cats/,T,50,\n", "https", "alpha", "cats",
       "T", "https://alpha.kanore.net/cats/", 50, 0, nullptr},
      {"interval zero", "https://alpha.kanore.net/cats/,T,50,0\n", "https", "alpha", "cats", "T",
       "https://alpha.kanore.net/cats/", 50, 0, nullptr},
      {"blanks and words around numbers",
       "https://alpha.kanore.net/cats/,T, 50 replies, 300 s and more\n", "https", "alpha", "cats",
       "T", "https://alpha.kanore.net/cats/", 50, 300,
       "Get https://alpha.kanore.net/cats/ (T) every 300 seconds\n"},
      {"first field without digits", "https://alpha.kanore.net/cats/,T,none,300\n", "https",
       "alpha", "cats", "T", "https://alpha.kanore.net/cats/", 0, 300,
       "Get https://alpha.kanore.net/cats/ (T) every 300 seconds\n"},
      {"plus sign", "https://alpha.kanore.net/cats/,T,+7,+8\n", "https", "alpha", "cats", "T",
       "https://alpha.kanore.net/cats/", 7, 8,
       "Get https://alpha.kanore.net/cats/ (T) every 8 seconds\n"},
      {"negative numbers wrap", "https://alpha.kanore.net/cats/,T,-1,-5\n", "https", "alpha",
       "cats", "T", "https://alpha.kanore.net/cats/", 4294967295u, -5,
       "Get https://alpha.kanore.net/cats/ (T) every -5 seconds\n"},
      {"largest unsigned reads as interval -1",
       "https://alpha.kanore.net/cats/,T,4294967295,4294967295\n", "https", "alpha", "cats", "T",
       "https://alpha.kanore.net/cats/", 4294967295u, -1,
       "Get https://alpha.kanore.net/cats/ (T) every -1 seconds\n"},
      {"2^31 reads as the lowest interval",
       "https://alpha.kanore.net/cats/,T,2147483648,2147483648\n", "https", "alpha", "cats", "T",
       "https://alpha.kanore.net/cats/", 2147483648u, INT32_MIN,
       "Get https://alpha.kanore.net/cats/ (T) every -2147483648 seconds\n"},
      {"too large clamps", "https://alpha.kanore.net/cats/,T,99999999999,4294967296\n", "https",
       "alpha", "cats", "T", "https://alpha.kanore.net/cats/", 4294967295u, -1,
       "Get https://alpha.kanore.net/cats/ (T) every -1 seconds\n"},
      {"too large negative clamps",
       "https://alpha.kanore.net/cats/,T,-4294967296,-99999999999999999999\n", "https", "alpha",
       "cats", "T", "https://alpha.kanore.net/cats/", 4294967295u, -1,
       "Get https://alpha.kanore.net/cats/ (T) every -1 seconds\n"},
      {"negative of the largest wraps to 1",
       "https://alpha.kanore.net/cats/,T,-4294967295,-4294967295\n", "https", "alpha", "cats", "T",
       "https://alpha.kanore.net/cats/", 1, 1,
       "Get https://alpha.kanore.net/cats/ (T) every 1 seconds\n"},
      {"empty title", "https://alpha.kanore.net/cats/,,50,300\n", "https", "alpha", "cats", "",
       "https://alpha.kanore.net/cats/", 50, 300,
       "Get https://alpha.kanore.net/cats/ () every 300 seconds\n"},
      {"title keeps blanks and bytes", "https://alpha.kanore.net/cats/, 猫 絵 ,50,300\n", "https",
       "alpha", "cats", " 猫 絵 ", "https://alpha.kanore.net/cats/", 50, 300,
       "Get https://alpha.kanore.net/cats/ ( 猫 絵 ) every 300 seconds\n"},
      {"empty server and board", "https://.kanore.net//,T,1,2\n", "https", "", "", "T",
       "https://.kanore.net//", 1, 2, "Get https://.kanore.net// (T) every 2 seconds\n"},
      {"text after the number up to a line end", "https://alpha.kanore.net/cats/,T,50,300\rx\n",
       "https", "alpha", "cats", "T", "https://alpha.kanore.net/cats/", 50, 300,
       "Get https://alpha.kanore.net/cats/ (T) every 300 seconds\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // load appends to the global list, so each case starts from an empty one.
    boards.clear();
    std::string err;
    ASSERT_EQ(load(c.line, err), 1);
    ASSERT_EQ(boards.size(), 1u);
    const ZelBoard& b = *boards[0];
    EXPECT_STREQ(b.scheme, c.scheme);
    EXPECT_EQ(b.server, c.server);
    EXPECT_EQ(b.board, c.board);
    EXPECT_EQ(b.title, c.title);
    EXPECT_EQ(b.base_url, c.base_url);
    EXPECT_EQ(b.min_replies, c.min_replies);
    EXPECT_EQ(b.interval, c.interval);
    // The loader never sets last_fetch, so it keeps the constructor's 0.
    EXPECT_EQ(b.last_fetch, 0);
    // An announcement is expected only for a nonzero interval; otherwise standard error stays
    // empty.
    EXPECT_EQ(err, c.announcement ? log_prefix() + c.announcement : "");
  }
}

TEST_F(LoadBoardsTest, BadLinesAreReportedAndDropped) {
  struct Case {
    const char* name;
    std::string line;
  };
  // Each case is one line that is neither skipped nor parsed. Only a first byte of line feed, "#"
  // or NUL skips a line, so blanks and a lone "\r" (not followed by a line feed) count as bad
  // lines. The s suffix keeps the embedded NUL in the string, and the parser stops at it before
  // the title's comma.
  const Case cases[] = {
      {"scheme in capitals", "HTTPS://alpha.kanore.net/cats/,T,50,300\n"},
      {"leading blank", " https://alpha.kanore.net/cats/,T,50,300\n"},
      {"blanks only", "   \n"},
      {"comment mark not first", " # comment\n"},
      {"other scheme", "ftp://alpha.kanore.net/cats/,T,50,300\n"},
      {"scheme with one slash", "https:/alpha.kanore.net/cats/,T,50,300\n"},
      {"host without a dot", "https://localhost/cats/,T,50,300\n"},
      {"host without a dot nor slash", "https://localhost,T,50,300\n"},
      {"no slash after the domain", "https://alpha.kanore.net,T,50,300\n"},
      {"board runs to the end", "https://alpha.kanore.net/cats\n"},
      {"path runs to the end", "https://alpha.kanore.net/cats/index.html\n"},
      {"ends after the title", "https://alpha.kanore.net/cats/,T\n"},
      {"ends after the first number", "https://alpha.kanore.net/cats/,T,50\n"},
      {"ends after the first number and a word", "https://alpha.kanore.net/cats/,T,50 replies\n"},
      {"text ends at a NUL byte", "https://alpha.kanore.net/cats/,T\0,50,300\n"s},
      {"lone carriage return", "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boards.clear();
    std::string err;
    EXPECT_EQ(load(c.line, err), 0);
    EXPECT_TRUE(boards.empty());
    EXPECT_EQ(err, parse_error(1));
  }
}

TEST_F(LoadBoardsTest, SkippedLinesCountInLineNumbersAndEveryBoardIsCounted) {
  std::string content =
      "# boards\n"                                       // 1
      "\n"                                               // 2
      "\r\n"                                             // 3
      "https://alpha.kanore.net/cats/,Alpha,50,300\r\n"  // 4
      "bad line\n"                                       // 5
      "\0hidden by a NUL\n"s +                           // 6
      "http://beta.kanore.net/cats/,Beta,50,0\n"         // 7
      "#https://gamma.kanore.net/cats/,Gamma,50,300\n"   // 8
      " \n"                                              // 9
      "https://gamma.kanore.net/cats/,Gamma,20,600\n";   // 10
  std::string err;
  EXPECT_EQ(load(content, err), 3);
  ASSERT_EQ(boards.size(), 3u);
  EXPECT_EQ(boards[0]->title, "Alpha");
  EXPECT_EQ(boards[1]->title, "Beta");
  EXPECT_EQ(boards[1]->interval, 0);
  EXPECT_EQ(boards[2]->title, "Gamma");
  EXPECT_EQ(err, log_prefix() + "Get https://alpha.kanore.net/cats/ (Alpha) every 300 seconds\n" +
                     parse_error(5) + parse_error(9) + log_prefix() +
                     "Get https://gamma.kanore.net/cats/ (Gamma) every 600 seconds\n");
}

// Duplicates are not merged, and the second line's different domain does not matter since only
// server and board are kept.
TEST_F(LoadBoardsTest, SameBoardTwiceMakesTwoBoards) {
  std::string err;
  EXPECT_EQ(
      load("https://alpha.kanore.net/cats/,A,50,300\nhttp://alpha.other.example/cats/,B,50,60\n",
           err),
      2);
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[0]->server, boards[1]->server);
  EXPECT_EQ(boards[0]->board, boards[1]->board);
}

TEST_F(LoadBoardsTest, LongLineIsOneBadLine) {
  // 1500 bytes before the line feed, a whole board line padded with a page
  // name in its first 1023: the line is too long, and the next one is line 2.
  std::string head = "https://alpha.kanore.net/cats/,Long,50,300";
  // The head plus blanks fills exactly 1023 bytes, which alone would parse as a board; the 477
  // extra bytes make the line too long, and it is rejected whole.
  std::string line = head + std::string(1023 - head.size(), ' ') + std::string(477, 'x') + "\n";
  ASSERT_EQ(line.size(), 1501u);
  std::string err;
  EXPECT_EQ(load(line + "bad\n", err), 0);
  EXPECT_TRUE(boards.empty());
  EXPECT_EQ(err, parse_error(1) + parse_error(2));
}

TEST_F(LoadBoardsTest, FieldsBeyondByte1023AreOneBadLine) {
  // The comma of the title lies past byte 1023: one parse error, not one for
  // each piece of the line.
  std::string line = "https://alpha.kanore.net/cats/," + std::string(1100, 't') + ",50,300\n";
  std::string err;
  // The 1100 title bytes push the title's comma past what one read holds, so the load gives no
  // board.
  EXPECT_EQ(load(line, err), 0);
  EXPECT_EQ(err, parse_error(1));
}

// Each line is one line for the numbers of the reports, whatever its length,
// and what stands past byte 1023 is never read as a line: a comment stays a
// comment, and the board line in its tail is no board.
TEST_F(LoadBoardsTest, LongLinesKeepTheLineNumbersOfTheFile) {
  auto padded = [](const std::string& text, size_t size) {
    return text + std::string(size - text.size(), ' ');
  };
  // 1023 bytes is the longest line a 1024-byte read takes whole, so alpha alone is a good line and
  // one more byte makes it too long.
  const std::string alpha = padded("https://alpha.kanore.net/cats/,Alpha,50,300", 1023);
  const std::string gamma = "https://gamma.kanore.net/cats/,Gamma,50,300\n";
  const std::string delta = "https://delta.kanore.net/cats/,Delta,50,600\n";
  const std::string get_alpha =
      log_prefix() + "Get https://alpha.kanore.net/cats/ (Alpha) every 300 seconds\n";
  const std::string get_delta =
      log_prefix() + "Get https://delta.kanore.net/cats/ (Delta) every 600 seconds\n";
  struct Case {
    const char* what;
    std::string content;
    int boards;
    std::string err;
  } cases[] = {
      {"a long line, a bad line, a long comment holding a board line, a good line",
       alpha + std::string(477, 'x') + "\nbad\n" + padded("# see below", 1023) + gamma + delta, 1,
       parse_error(1) + parse_error(2) + get_delta},
      {"one byte too many", alpha + "x\nbad\n", 0, parse_error(1) + parse_error(2)},
      {"1,023 bytes and CR LF", alpha + "\r\nbad\n", 1, get_alpha + parse_error(2)},
      {"two long lines", alpha + "x\n" + alpha + "x\nbad\n", 0,
       parse_error(1) + parse_error(2) + parse_error(3)},
      {"a long last line without a line feed", delta + alpha + "x", 1, get_delta + parse_error(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boards.clear();
    std::string err;
    EXPECT_EQ(load(c.content, err), c.boards);
    EXPECT_EQ(err, c.err);
  }
}

TEST_F(LoadBoardsTest, CarriageReturnIsDroppedBeforeTheLineIsCut) {
  // 1022 bytes, CR, LF: one read of 1023 bytes once the CR is gone; the next
  // bad line is therefore line 2.
  std::string head = "https://alpha.kanore.net/cats/,T,50,300";
  std::string line = head + std::string(1022 - head.size(), ' ') + "\r\n";
  std::string err;
  EXPECT_EQ(load(line + "bad\r\n", err), 1);
  EXPECT_EQ(err, log_prefix() + "Get https://alpha.kanore.net/cats/ (T) every 300 seconds\n" +
                     parse_error(2));
}

TEST_F(LoadBoardsTest, CarriageReturnNotBeforeLineFeedStays) {
  std::string err;
  EXPECT_EQ(load("https://alpha.kanore.net/cats/,T\r,50,300\r\n", err), 1);
  ASSERT_EQ(boards.size(), 1u);
  // Only a carriage return right before a line feed is dropped; this one stays in the title.
  EXPECT_EQ(boards[0]->title, "T\r");
}

// Editors that save "UTF-8" begin the file with a byte-order mark: at the
// very start it is passed over, anywhere else it stays a byte of the line.
TEST_F(LoadBoardsTest, ByteOrderMarkAtTheStartIsPassedOver) {
  // The three bytes of a UTF-8 byte-order mark.
  const std::string bom = "\xef\xbb\xbf";
  const std::string good = "https://alpha.kanore.net/cats/,Alpha,50,300\n";
  const std::string get = "Get https://alpha.kanore.net/cats/ (Alpha) every 300 seconds\n";
  struct Case {
    const char* name;
    std::string content;
    int boards;
    std::vector<int> bad_lines;
  };
  const Case cases[] = {
      {"before a board", bom + good, 1, {}},
      {"before a comment", bom + "# list\n" + good, 1, {}},
      {"before CR LF alone", bom + "\r\n" + good + "bad\n", 1, {3}},
      {"a file of the mark alone", bom, 0, {}},
      {"a second mark stays", bom + bom + good, 0, {1}},
      {"a mark on the second line stays", "\n" + bom + good, 0, {2}},
      {"bytes that only begin like it", "\xef\xbb" + good, 0, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boards.clear();
    std::string err;
    EXPECT_EQ(load(c.content, err), c.boards);
    // Each case loads at most one board, and its announcement comes before any report since the
    // good line precedes every bad one.
    std::string expected = c.boards ? log_prefix() + get : "";
    for (int line : c.bad_lines) expected += parse_error(line);
    EXPECT_EQ(err, expected);
  }
}

// The first line is counted after the mark: 1023 bytes and the line feed
// are one line, with or without it.
TEST_F(LoadBoardsTest, TheFirstLineIsCountedAfterTheMark) {
  std::string head = "https://alpha.kanore.net/cats/,T,50,300";
  std::string line = head + std::string(1023 - head.size(), ' ') + "\n";
  // Runs once with no mark and once with it; SCOPED_TRACE shows the mark's size, 0 or 3.
  for (const std::string& mark : {std::string(), std::string("\xef\xbb\xbf")}) {
    SCOPED_TRACE(mark.size());
    boards.clear();
    std::string err;
    // With the mark, the file's first 1027 bytes are mark, line and line feed, yet the line still
    // fits, since the mark is removed before the line is measured.
    EXPECT_EQ(load(mark + line + "bad\n", err), 1);
    EXPECT_EQ(err, log_prefix() + "Get https://alpha.kanore.net/cats/ (T) every 300 seconds\n" +
                       parse_error(2));
  }
}

TEST_F(LoadBoardsTest, EmptyOrCommentOnlyFileGivesZero) {
  std::string err;
  // An empty file ends the read loop at once; a file of a comment, an empty line and a lone CR LF
  // gives no board and no output.
  EXPECT_EQ(load("", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(load("# nothing\n\n\r\n", err), 0);
  EXPECT_EQ(err, "");
}

TEST_F(LoadBoardsTest, MissingFileOrDirectoryCannotBeOpened) {
  // On Linux fopen can open the directory, and the loader's fstat check turns that into the same
  // failure as a missing file.
  std::filesystem::create_directory(dir_ / "folder");
  for (const char* name : {"absent.txt", "folder"}) {
    SCOPED_TRACE(name);
    std::string path = (dir_ / name).string();
    StderrCapture capture;
    EXPECT_EQ(load_boards(path.c_str()), -1);
    EXPECT_EQ(capture.text(), "cannot open " + path + "\n");
    // A failed open returns before touching the list, which stays empty.
    EXPECT_TRUE(boards.empty());
  }
}

TEST_F(LoadBoardsTest, BaseUrlTakesTheServiceDomainNotTheFileDomain) {
  // A port in the domain is copied into base_url unchanged.
  service_domain = "localhost:8123";
  std::string err;
  EXPECT_EQ(
      load(
          "https://alpha.kanore.net/cats/,A,50,300\nhttp://alpha.elsewhere.example/dogs/,B,50,60\n",
          err),
      2);
  ASSERT_EQ(boards.size(), 2u);
  // The domains "kanore.net" and "elsewhere.example" written in the file are both replaced by the
  // service domain.
  EXPECT_EQ(boards[0]->base_url, "https://alpha.localhost:8123/cats/");
  EXPECT_EQ(boards[1]->base_url, "http://alpha.localhost:8123/dogs/");
  EXPECT_EQ(err, log_prefix() + "Get https://alpha.localhost:8123/cats/ (A) every 300 seconds\n" +
                     log_prefix() + "Get http://alpha.localhost:8123/dogs/ (B) every 60 seconds\n");
}

// This test has no fixture, so it builds the expected URL from whatever service_domain currently
// holds.
TEST(ZelBoardTest, ConstructorSetsDefaults) {
  ZelBoard b("srv", "brd", "Kanore", false);
  EXPECT_EQ(b.title, "Kanore");
  EXPECT_EQ(b.server, "srv");
  EXPECT_EQ(b.board, "brd");
  EXPECT_STREQ(b.scheme, "http");
  EXPECT_EQ(b.base_url, "http://srv." + service_domain + "/brd/");
  EXPECT_EQ(b.interval, 0);
  EXPECT_EQ(b.last_fetch, 0);
  EXPECT_EQ(b.min_replies, 50u);
}

TEST(ZelBoardTest, BaseUrlIsCutAt1023Bytes) {
  std::string long_board(2000, 'b');
  ZelBoard b("srv", long_board, "T", true);
  EXPECT_EQ(b.board, long_board);
  // snprintf into the 1024-byte buffer cuts the URL to 1023 bytes, while the board name stays
  // whole.
  ASSERT_EQ(b.base_url.size(), 1023u);
  EXPECT_EQ(b.base_url.substr(0, 8), "https://");
}

}  // namespace
