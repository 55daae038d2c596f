// The demo page server's local libraries: a page that catwatch wrote loads
// nothing from outside, and every local path it names leads to a copy.
#include "tests/demo/page_libraries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// The addresses in the page's script and stylesheet tags.
std::vector<std::string> tag_addresses(const std::string& page) {
  // The pattern reads only a src attribute that directly follows "<script " and an href that
  // directly follows link rel="stylesheet"; group 1 is the address between the quotes.
  static const std::regex tag(R"re(<(?:script src|link rel="stylesheet" href)="([^"]+)")re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator();
       ++it)
    out.push_back((*it)[1]);
  return out;
}

// Replaces every occurrence of `from` by `to` and goes on searching after the inserted text, so a
// `to` that contains `from` is not replaced again.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// For each sample page, the served page must keep the same tags in the same order, leave the
// page's own addresses alone, and rewrite every public address to a path that has a copy.
TEST(PageLibraries, PageNamesOnlyLocalCopiesAndIsOtherwiseUnchanged) {
  for (const char* name : {"app_single_alpha_cats.html", "app_boards_alpha_cats.html"}) {
    SCOPED_TRACE(name);
    const std::string page = read_file(fs::path(CATWATCH_TEST_DATA) / name);
    ASSERT_FALSE(page.empty());
    const std::string served = with_local_libraries(page);

    std::vector<std::string> before = tag_addresses(page), after = tag_addresses(served);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(after.size(), 7u);  // the icon fonts, both jQuerys, three plug-ins, the page script
    for (size_t i = 0; i < after.size(); i++) {
      SCOPED_TRACE(before[i]);
      // Relative addresses belong to the page itself, so with_local_libraries must leave them as
      // they are.
      if (before[i].starts_with("resources/")) {
        EXPECT_EQ(after[i], before[i]);
        continue;
      }
      ASSERT_TRUE(before[i].starts_with("https://"));
      EXPECT_EQ(after[i], "/lib/" + before[i].substr(8));
      EXPECT_NE(library_copy(after[i]), "");
    }
    // Nothing else moved: the integrity value, the index, the tables.
    EXPECT_EQ(replaced(served, "\"/lib/", "\"https://"), page);
    EXPECT_NE(served.find("integrity=\"sha384-"), std::string::npos);
  }
}

// Each accepted local path maps to a file relative to the copies' folder. Anything else must give
// "": a version the table lacks, a query string, a segment after a file name, a bare folder, or a
// ".." step.
TEST(PageLibraries, OnlyTheTablesPathsLeadToCopies) {
  struct Case {
    const char* path;
    const char* copy;
  };
  const Case cases[] = {
      {"/lib/ajax.googleapis.com/ajax/libs/jquery/2.2.4/jquery.min.js",
       "jquery/dist/jquery.min.js"},
      {"/lib/ajax.googleapis.com/ajax/libs/jquery/1.12.4/jquery.min.js",
       "jquery-1/dist/jquery.min.js"},
      {"/lib/cdnjs.cloudflare.com/ajax/libs/jquery-cookie/1.4.1/jquery.cookie.min.js",
       "jquery.cookie/jquery.cookie.js"},
      {"/lib/use.fontawesome.com/releases/v5.5.0/css/all.css",
       "@fortawesome/fontawesome-free/css/all.min.css"},
      // Where the stylesheet's "../webfonts/" leads.
      {"/lib/use.fontawesome.com/releases/v5.5.0/webfonts/fa-solid-900.woff2",
       "@fortawesome/fontawesome-free/webfonts/fa-solid-900.woff2"},
      {"/lib/use.fontawesome.com/releases/v5.5.0/webfonts/fa-brands-400.eot",
       "@fortawesome/fontawesome-free/webfonts/fa-brands-400.eot"},
      {"/lib/use.fontawesome.com/releases/v5.5.0/webfonts/../css/all.css", ""},
      {"/lib/use.fontawesome.com/releases/v5.5.0/webfonts/", ""},
      {"/lib/use.fontawesome.com/releases/v5.5.0/webfonts/fa-solid-900.woff2/x", ""},
      {"/lib/ajax.googleapis.com/ajax/libs/jquery/3.0.0/jquery.min.js", ""},
      {"/lib/ajax.googleapis.com/ajax/libs/jquery/2.2.4/jquery.min.js?x", ""},
      {"/lib/../package.json", ""},
      {"/lib/", ""},
      {"/alpha_cats.html", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(library_copy(c.path), c.copy) << c.path;
}

// A fresh folder holds no copies, so the first copy checked is the one reported, here the jQuery 1
// file. The second check needs the browser tests' npm packages to be installed.
TEST(PageLibraries, MissingCopyIsNamed) {
  TempDir temp("catwatch-libraries");
  EXPECT_EQ(missing_library_copy(temp.path().string()), "jquery-1/dist/jquery.min.js");
  // The browser tests' npm packages hold every copy.
  EXPECT_EQ(missing_library_copy(CATWATCH_SOURCE_DIR "/tests/browser/node_modules"), "");
}

// Each kind of file the pages load is checked: script, stylesheet, and three font forms.
TEST(PageLibraries, ContentTypeFollowsTheFileName) {
  EXPECT_STREQ(library_content_type("jquery/dist/jquery.min.js"), "text/javascript");
  EXPECT_STREQ(library_content_type("css/all.min.css"), "text/css");
  EXPECT_STREQ(library_content_type("webfonts/fa-solid-900.woff2"), "font/woff2");
  EXPECT_STREQ(library_content_type("webfonts/fa-solid-900.woff"), "font/woff");
  EXPECT_STREQ(library_content_type("webfonts/fa-solid-900.svg"), "image/svg+xml");
}

}  // namespace
