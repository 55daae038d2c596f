#pragma once
#include <cstdint>
#include <string>

// Pieces of a board page that tests look into.

// The page's JSON search index as written: the text between the first line
// of its script element ("<script type=\"application/json\" id=\"json-data\">")
// and "</script>"; "" when the page has no index.
std::string search_index_text(const std::string& page);

// Whether the page links thread `number` of `board` ("/board/res/N.html"
// closed by its quote), in any of its tables.
bool shows_thread(const std::string& page, const std::string& board, uint32_t number);
