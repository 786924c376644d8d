// The workspace canvas file readers: any bytes give a record or an error,
// a record read back from its own text is the same, and the reader used on
// load (simdjson's tape) and the older one through the whole JSON value agree
// with the reference reader on nlohmann's parser events on every text: the
// same record, or all three refuse. The text written back in parts is the
// text written whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/store/persist_format.hpp"

namespace {

void same(const base::Result<ui::persist::Saved>& reference, const base::Result<ui::persist::Saved>& other) {
  if (bool(reference) != bool(other)) __builtin_trap();
  if (reference && ui::persist::saved_json(*reference) != ui::persist::saved_json(*other)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto saved = ui::persist::parse_saved_events(text);
  same(saved, ui::persist::parse_saved(text));
  same(saved, ui::persist::parse_saved_whole(text));
  std::string file(text);
  same(saved, ui::persist::parse_saved_file(file));
  if (saved) {
    (void)ui::persist::pages_fingerprint(saved->pages);
    std::string again = ui::persist::saved_json(*saved);
    auto back = ui::persist::parse_saved(again);
    if (!back || back->pages != saved->pages || back->root != saved->root) __builtin_trap();
    // Cut into parts as small as they come (a card each), joined they are
    // the same text.
    std::string joined;
    for (const auto& part : ui::persist::saved_parts(*saved, 0)) ui::persist::append_part(joined, *saved, part);
    if (joined != again) __builtin_trap();
  }
  (void)ui::persist::parse_recent(text);
  (void)ui::persist::parse_resume(text);
  (void)ui::persist::file_name(std::string(text));
  return 0;
}
