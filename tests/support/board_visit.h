#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "catalog/board.h"
#include "tests/support/fake_service.h"
#include "tests/support/files.h"

// A fixture for visits of the board alpha/cats through process_board against the
// fake service: the clock stands at kNow (2023-11-15 00:13:20 UTC, TZ=UTC),
// pages go into a folder of the test's own, the service domain is the fake
// service's, and the NG word list and the histories start empty.
inline constexpr int32_t kBoardVisitNow = 1700007200;

class BoardVisitTest : public ::testing::Test {
 protected:
  static constexpr int32_t kNow = kBoardVisitNow;
  static constexpr const char* kCatalog = "/cats/kanore.php?mode=cat";

  // A log line as written at kNow.
  static std::string logged(const std::string& message) { return "[00:13:20] " + message; }

  void SetUp() override;
  void TearDown() override;

  std::filesystem::path page_path() const { return out_dir / "alpha_cats.html"; }
  std::string catalog_url() const { return board->base_url + "kanore.php?mode=cat"; }

  FakeService svc;
  TempDir temp_{"catwatch-visit"};
  std::filesystem::path out_dir = temp_.path();
  std::unique_ptr<ZelBoard> board;
};
