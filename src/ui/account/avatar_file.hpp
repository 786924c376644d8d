#pragma once
// avatar.json as the window keeps it: the own style and whether it still has
// to reach the backend profile. Needs neither the GUI toolkit nor the network.
#include <optional>
#include <string>
#include <string_view>

#include "avatar/style.hpp"

namespace ui::accounts {
// avatar.json: the own style's compact JSON (keys sorted, absent choices as
// null), or null for none. `unsent` adds "unsent": true, which says the style
// was chosen here and has not reached the backend profile yet; older readers
// skip the key (and read an unsent "no style" as no style).
std::string avatar_file_text(const std::optional<::avatar::style::Style>& style, bool unsent);
struct AvatarFile {
  std::optional<::avatar::style::Style> style;  // sanitized
  bool unsent = false;
};
// Anything unreadable gives no style.
AvatarFile read_avatar_file(std::string_view text);
}  // namespace ui::accounts
