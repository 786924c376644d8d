// Join-request cards on the host: one card per knocking computer with the
// code both screens show, Allow / Deny and the always-allow switch; and the
// writing of allowed-macs.json.
#include "ui/share/sharing.hpp"

#include <imgui.h>

#include <chrono>

#include "account/service.hpp"
#include "net/frame.hpp"
#include "net/secure/code.hpp"
#include "net/secure/device_key.hpp"
#include "ui/store/persist.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::share {

// Draws one card per waiting computer, remembers a click, and applies it after the loop: the card
// goes, the key may be stored, and the answer is sent to the server.
void Sharing::knocks() {
  // Clears last frame's recorded rectangles, so a card that has gone leaves no button positions
  // behind.
  std::erase_if(state_.drawn, [](const auto& e) { return e.first.starts_with("knock-"); });
  if (state_.knocks.empty()) return;
  auto t = paint::tones();
  // Only noted while drawing, because erasing a card inside the loop would invalidate the
  // iteration.
  std::optional<std::pair<std::uint32_t, bool>> decision;
  const canvas::Screen view = host_.view_rect();
  // A card 320 wide plus a margin of 16 to the right edge. Cards are 150 high and step by 160, so
  // their tops lie at 64, 224 and 384 below the view's top.
  const float x = view.max.x - 336.0f;
  float y = view.min.y + 64.0f;
  for (share::KnockCard& k : state_.knocks) {
    std::optional<std::string> email;
    if (auto mate = teammate(k.key)) email = mate->second;
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(320, 150));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::SetNextWindowBgAlpha(0.0f);
    // Named by the card's id and not its position, so the toolkit's state stays with the right
    // card when one above it goes.
    const std::string wid = "##knock-" + std::to_string(k.id);
    if (ImGui::Begin(wid.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav)) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const ImVec2 p(x, y), q(x + 320, y + 150);
      // The shadow reaches past the window's own rectangle and would be cut off at its edge
      // without the wider clip.
      dl->PushClipRectFullScreen();
      paint::shadow(dl, p, q, 12.0f, ImVec2(0, 8), 24.0f, IM_COL32(0, 0, 0, t.dark ? 110 : 27));
      dl->PopClipRect();
      dl->AddRectFilled(p, q, t.fill, 12.0f);
      const std::string title = k.name + " wants to join";
      const std::string sub = email ? "Teammate · " + *email : "Allow only if their screen shows this code.";
      bool cut = widgets::text_fit(dl, title, paint::Family::Semibold, 13.5f, t.foreground, x + 16, y + 22, 288);
      const std::string code = net::secure::format_code(k.code);
      ImVec2 cs = paint::text_size(paint::Family::Monospace, 15.0f, code.data(), code.data() + code.size());
      dl->AddText(paint::font(paint::Family::Monospace, 15.0f), 15.0f, ImVec2(x + 16, y + 52 - cs.y / 2), t.foreground,
                  code.data(), code.data() + code.size());
      // The call stands before `|| cut` on purpose: the other way round, a shortened title would
      // skip it and the second line wouldn't be drawn.
      cut = widgets::text_fit(dl, sub, paint::Family::Proportional, 11.5f, t.text_faint, x + 16, y + 76, 288) || cut;
      if (cut && ImGui::IsMouseHoveringRect(p, q)) widgets::set_tooltip(title + "\n" + sub);
      ImGui::SetCursorScreenPos(ImVec2(x + 16, y + 90));
      const std::string tag = std::to_string(k.id);
      // The card is filled with the switch's usual off colour: a stronger
      // tone keeps the track visible, in the light theme above all.
      const auto sw = widgets::switch_(k.always, true, t.fill_strong);
      state_.drawn["knock-always-" + tag] = {sw.min.x, sw.min.y, sw.max.x, sw.max.y};
      ImGui::SameLine(0, 8);
      {
        const char* label = "Always allow this computer";
        ImVec2 ls = paint::text_size(paint::Family::Proportional, 12.5f, label);
        ImVec2 at = ImGui::GetCursorScreenPos();
        dl->AddText(paint::font(paint::Family::Proportional, 12.5f), 12.5f, ImVec2(at.x, at.y + (18 - ls.y) / 2),
                    t.text_quiet, label);
        ImGui::Dummy(ImVec2(ls.x, 18));
      }
      // Two buttons of 136 with 16 between them fill 288, the card's 320 less 16 on either side.
      ImGui::SetCursorScreenPos(ImVec2(x + 16, y + 90 + 18 + 6));
      const auto deny = widgets::secondary("Deny", 136);
      state_.drawn["knock-deny-" + tag] = {deny.min.x, deny.min.y, deny.max.x, deny.max.y};
      if (deny.clicked) decision = std::pair(k.id, false);
      ImGui::SameLine(0, 16);
      const auto allow = widgets::primary("Allow", 136);
      state_.drawn["knock-allow-" + tag] = {allow.min.x, allow.min.y, allow.max.x, allow.max.y};
      if (allow.clicked) decision = std::pair(k.id, true);
    }
    ImGui::End();
    // Outside the if, like End: both must run even when Begin returns false, or the toolkit's
    // stacks go out of balance.
    ImGui::PopStyleVar(3);
    y += 160.0f;
  }
  if (!decision) return;
  auto it = std::find_if(state_.knocks.begin(), state_.knocks.end(),
                         [&](const share::KnockCard& k) { return k.id == decision->first; });
  if (it == state_.knocks.end()) return;
  // Copied because the erase on the next line invalidates the iterator, and the card is still
  // needed for storing and answering.
  share::KnockCard card = *it;
  state_.knocks.erase(it);
  // Denying with the switch on stores nothing.
  if (decision->second && card.always) {
    const std::string key = net::secure::hex(card.key);
    // Any older entry for the key goes first, so the list holds it once, with the latest name and
    // time.
    std::erase_if(state_.allowed_macs, [&](const knock::AllowedMac& m) { return m.key == key; });
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number;
    // it is stored as 0 instead.
    const std::uint64_t now = since.count() < 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    state_.allowed_macs.push_back({key, knock::first_chars(card.name, knock::kMaxStoredName), now});
    save_allowed_macs();
  }
  // Sent for Allow and Deny alike, with the key next to the id so that the answer names the
  // computer as well as the request.
  if (state_.session)
    (void)net::send(state_.session->writer, net::ToServer::Decide{card.id, decision->second, card.key});
}

// Does nothing unless the host is live. A blocked save means the file was left unchanged; `aside`
// means the unreadable file was kept under another name. With neither set, the user is told
// nothing.
void Sharing::save_allowed_macs() {
  if (!host_.live()) return;
  const auto r = knock::save_allowed(knock::allowed_path(), state_.allowed_macs);
  if (r.blocked)
    host_.toast("The list of allowed computers couldn't be read or set aside, so it wasn't changed.",
                toast::Level::Error);
  else if (r.aside)
    host_.toast("The list of allowed computers couldn't be read. It was kept as " + r.aside->filename().string() + ".",
                toast::Level::Error);
}

}  // namespace ui::share
