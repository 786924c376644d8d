// Canvas files as the disk holds them: the strict reader must reject what it
// cannot read with an error value, and what it reads must be written back to
// text that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "doc/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = doc::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;
  auto page = doc::page_from_json(*json);
  if (!page) {
    (void)doc::node_from_json(*json);
    return 0;
  }
  std::string text = doc::to_json(*page).dump();
  std::string streamed;
  doc::append_json(streamed, *page);
  if (streamed != text) std::abort();
  auto again = doc::parse_json(text);
  if (!again) std::abort();
  auto page2 = doc::page_from_json(*again);
  if (!page2 || doc::to_json(*page2).dump() != text) std::abort();
  return 0;
}
