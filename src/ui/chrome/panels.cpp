// The panels' state as the rest of the window sees it: the palette's opening,
// what the panels show of sharing, and their part of the state report.
#include "ui/chrome/panels.hpp"

#include <nlohmann/json.hpp>

#include "ui/kit/fonts.hpp"
#include "ui/share/sharing.hpp"

namespace ui::chrome {

void Panels::open_palette(std::string query, bool files) { palette_ = Palette{std::move(query), 0, files, false}; }

Sharing Panels::sharing_state() const {
  const share::Sharing& sharing = host_.sharing();
  Sharing s;
  s.session = sharing.session() != nullptr;
  s.hosting = sharing.hosting();
  s.peers = sharing.session() ? sharing.session()->peers.size() : 0;
  s.reconnecting = sharing.reconnecting();
  s.joining = sharing.joining();
  return s;
}

// The other participants of the open session, in peer id order; none without one.
std::optional<std::vector<Participant>> Panels::people() const {
  const share::Sharing& sharing = host_.sharing();
  if (!sharing.session()) return std::nullopt;
  std::vector<Participant> out;
  for (const auto& [id, info] : sharing.session()->peers) out.push_back({info.name, id, info.presence.page});
  return out;
}

void Panels::describe(nlohmann::json& j) const {
  j["sidebar_width"] = sidebar_width_;
  j["sidebar_tab"] = int(sidebar_tab_);
  if (palette_)
    j["palette"] = {{"query", palette_->query},
                    {"selected", palette_->selected},
                    {"files", palette_->files},
                    {"rows", palette_rows_},
                    // characters of the footer's key hints drawn as "?"
                    {"keys_missing", theme::missing_chars(theme::font(theme::Family::Proportional, kPaletteKeysSize),
                                                          kPaletteKeys)}};
  else
    j["palette"] = nullptr;
  j["rename_space"] = rename_space_ ? nlohmann::json(rename_space_->second) : nlohmann::json(nullptr);
  j["rename_card"] = rename_card_ ? nlohmann::json(rename_card_->second) : nlohmann::json(nullptr);
  j["open_folders"] = open_folders_;
  j["goto_line"] = goto_line_ ? nlohmann::json({goto_line_->first, goto_line_->second}) : nlohmann::json(nullptr);
}

}  // namespace ui::chrome
