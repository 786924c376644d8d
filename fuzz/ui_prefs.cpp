// The preferences reader: any bytes give preferences (defaults at worst),
// and the written form reads back to the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/store/persist_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto prefs = ui::persist::parse_prefs(text);
  auto back = ui::persist::parse_prefs(ui::persist::prefs_json(prefs));
  if (!(back == prefs)) __builtin_trap();
  return 0;
}
