#pragma once
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

// The boards of the demo board service: invented boards whose catalogs move
// with the clock, so that a newcomer sees catwatch's pages change.
//
// Time runs in ticks of `tick_seconds` of the real clock; tick K is the one
// that begins at K * tick_seconds. Each tick every thread gains replies at a
// rate of its own, a new thread comes in at the front on about three ticks
// in four, threads beyond the board's capacity fall off the end, and one thread
// leaves the middle of the catalog (positions a tenth to three fifths down)
// on ticks K % 4 == 1, its page still answering (isolated), and on ticks
// K % 4 == 3, its page gone (deleted). A few threads carry words of the
// demo's NG word list; those never leave the middle.

struct DemoThread {
  uint32_t number = 0;
  int64_t created = 0;  // seconds since the epoch; the thumbnail's name counts its ms
  uint32_t created_ms = 0;
  bool thumbnail = true;
  std::string text;  // UTF-8, HTML as the service escapes it
  double replies = 0;
  double rate = 0;  // replies gained per tick, on average
  bool ng_text = false;
};

struct DemoTopic;

struct DemoBoard {
  std::string server;  // "alpha": the host is alpha.<service domain>
  std::string name;    // "cats"
  const DemoTopic* topic = nullptr;
  size_t capacity = 0;  // cells of a full catalog
  int64_t tick_seconds = 5;
  int64_t tick = 0;  // the last tick applied
  uint32_t next_number = 0;
  std::mt19937_64 rng;
  std::vector<DemoThread> threads;  // catalog order: newest first
  // Threads that left the catalog: true while the page still answers.
  // Entries below the catalog's last thread are dropped.
  std::map<uint32_t, bool> gone;
};

// The service's boards, alpha/cats, beta/dogs and gamma/birds, each full as
// it stands at `now`, with a few threads whose texts hold NG words.
// REQUIRES: tick_seconds >= 1.
std::vector<DemoBoard> make_demo_boards(int64_t now, int64_t tick_seconds);

// Applies every tick after the board's last one up to the tick of `now`. A
// clock that jumps more than 1000 ticks ahead skips the ticks before the
// last 1000; one that goes back changes nothing.
void advance_board(DemoBoard& board, int64_t now);

// The catalog page as the service sends it (CP932), with at most `limit`
// cells from the front.
std::vector<char> catalog_body(const DemoBoard& board, size_t limit);

// What HEAD or GET of res/NUMBER.html answers: 200 for a thread in the
// catalog or isolated, 404 for every other number.
int thread_page_status(const DemoBoard& board, uint32_t number);
