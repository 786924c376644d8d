// Theme files come from users and from other people: whatever the bytes, the
// reader returns a theme or a message, and what it returns exports and reads
// back to the same theme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "appearance/custom.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto theme = appearance::custom::parse(text);
  if (!theme) {
    if (theme.error().message.empty()) std::abort();
    return 0;
  }
  const std::string exported = appearance::custom::export_theme(theme->name, theme->theme);
  auto again = appearance::custom::parse(exported);
  if (!again || again->theme != theme->theme || again->name != theme->name) std::abort();
  (void)appearance::custom::file_stem(theme->name);
  (void)appearance::custom::unique_name(theme->name, theme->theme.dark, {});
  return 0;
}
