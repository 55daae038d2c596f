/*
 * Looks into the text of a written board page by plain substring search, without parsing its HTML.
 */
#include "tests/support/page_text.h"

std::string search_index_text(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"json-data\">\n";
  size_t from = page.find(open);
  if (from == std::string::npos) return "";
  from += open.size();
  size_t to = page.find("</script>", from);
  // A script element with no closing tag gives the rest of the page.
  return page.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

bool shows_thread(const std::string& page, const std::string& board, uint32_t number) {
  return page.find("/" + board + "/res/" + std::to_string(number) + ".html\"") != std::string::npos;
}
