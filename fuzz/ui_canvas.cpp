// The workspace canvas file reader: any bytes give a record or an error,
// a record read back from its own text is the same, and the reader that
// works from the parser's events agrees with the one through the whole JSON
// value on every text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/persist_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto saved = ui::persist::parse_saved(text);
  auto whole = ui::persist::parse_saved_whole(text);
  if (bool(saved) != bool(whole)) __builtin_trap();
  if (saved && ui::persist::saved_json(*saved) != ui::persist::saved_json(*whole)) __builtin_trap();
  if (saved) {
    (void)ui::persist::pages_fingerprint(saved->pages);
    std::string again = ui::persist::saved_json(*saved);
    auto back = ui::persist::parse_saved(again);
    if (!back || back->pages != saved->pages || back->root != saved->root) __builtin_trap();
  }
  (void)ui::persist::parse_recent(text);
  (void)ui::persist::parse_resume(text);
  (void)ui::persist::file_name(std::string(text));
  return 0;
}
