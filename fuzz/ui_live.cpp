// git's status listing and a file card's text: any bytes give a bounded
// summary and outline whose entries keep their rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/live/outline.hpp"
#include "ui/live/status.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto status = ui::live::parse_status(text);
  if (status.files.size() > ui::live::kMaxChangedFiles) __builtin_trap();
  for (const auto& f : status.files)
    if (f.letter != 'A' && f.letter != 'D' && f.letter != 'R' && f.letter != 'M') __builtin_trap();
  for (bool markdown : {false, true}) {
    const auto items = ui::live::outline(text, markdown);
    if (items.size() > ui::live::kMaxOutlineItems) __builtin_trap();
    std::size_t last = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i && items[i].line <= last) __builtin_trap();
      last = items[i].line;
      if (markdown && (items[i].kind != "h" || items[i].level > 5)) __builtin_trap();
      if (!markdown && items[i].name.empty()) __builtin_trap();
    }
  }
  return 0;
}
