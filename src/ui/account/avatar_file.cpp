// Reading and writing avatar.json with its "unsent" mark.
#include "ui/account/avatar_file.hpp"

#include <nlohmann/json.hpp>

namespace ui {

namespace accounts {

std::string avatar_file_text(const std::optional<::avatar::style::Style>& style, bool unsent) {
  nlohmann::json v = ::avatar::style::Style::to_json(style);
  if (unsent) {
    if (v.is_null()) v = nlohmann::json::object();
    v["unsent"] = true;
  }
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AvatarFile read_avatar_file(std::string_view text) {
  AvatarFile out;
  auto style = ::avatar::style::parse_avatar_json(text);
  // Only a file the style reader took (one flat object, or null) is looked
  // at again for the mark.
  if (!style) return out;
  if (*style) out.style = (*style)->sanitized();
  auto v = nlohmann::json::parse(text, nullptr, false);
  if (v.is_object())
    if (auto it = v.find("unsent"); it != v.end() && it->is_boolean()) out.unsent = it->get<bool>();
  return out;
}

}  // namespace accounts

}  // namespace ui
