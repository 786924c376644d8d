// The theme choices come from the preferences file, which anyone with access
// to the folder can edit: any JSON value gives choices or an error, and
// choices written out read back the same.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include "appearance/custom.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  auto custom = appearance::custom::custom_from_json(value);
  if (!custom) return 0;
  const std::string text = appearance::custom::to_json(*custom).dump();
  auto again = appearance::custom::custom_from_json(nlohmann::json::parse(text, nullptr, false));
  if (!again) std::abort();
  // Contrast is written through its shortest decimal: the value survives, a
  // value that is not finite is written as null and reads back as none.
  for (auto [a, b] : {std::pair{&custom->light, &again->light}, std::pair{&custom->dark, &again->dark}}) {
    if (a->theme != b->theme || a->accent != b->accent || a->background != b->background ||
        a->foreground != b->foreground)
      std::abort();
    if (a->contrast && std::isfinite(*a->contrast) ? b->contrast != a->contrast : b->contrast.has_value())
      std::abort();
    for (bool dark : {false, true}) (void)appearance::custom::resolve(*a, dark, {});
  }
  return 0;
}
