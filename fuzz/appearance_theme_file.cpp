// Theme files come from users and from other people: whatever the bytes, the
// reader returns a theme or a message, and what it returns exports and reads
// back to the same theme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "appearance/custom.hpp"
#include "appearance/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto theme = appearance::custom::parse(text);
  if (!theme) {
    if (theme.error().message.empty()) std::abort();
    return 0;
  }
  const std::string exported = appearance::custom::export_theme(theme->name, theme->theme);
  auto again = appearance::custom::parse(exported);
  // A cleaned name may end in white space (the cut at 48 characters comes
  // after the trim); reading it again trims that.
  if (!again || again->theme != theme->theme || again->name != appearance::text::trim(theme->name)) std::abort();
  (void)appearance::custom::file_stem(theme->name);
  (void)appearance::custom::unique_name(theme->name, theme->theme.dark, {});
  return 0;
}
