#pragma once
#include <string>

// Pieces of a board page that tests look into.

// The page's JSON search index as written: the text between the first line
// of its script element ("<script type=\"application/json\" id=\"json-data\">")
// and "</script>"; "" when the page has no index.
std::string search_index_text(const std::string& page);
