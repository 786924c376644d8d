// The update chip (in the sidebar, or the top bar while the sidebar is
// hidden), its hover card, the restart cost and the
// "Restart to update?" confirmation shared with the settings window.
#include "ui/kit/fonts.hpp"
#include "ui/update/chip.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/open.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/theme.hpp"
#include "ui/update/self_update.hpp"
#include "ui/update/words.hpp"

namespace ui {

namespace {

using paint::Family;

// Both ends of the view are passed on, so the text needs no terminating zero.
ImVec2 text_size(Family f, float size, std::string_view s) {
  return paint::text_size(f, size, s.data(), s.data() + s.size());
}

void text_at(ImDrawList* dl, Family f, float size, ImVec2 pos, ImU32 col, std::string_view s, float wrap = 0.0f) {
  theme::add_text(dl, paint::font(f, size), size, pos, col, s, wrap);
}

// Text in the current layout at a size and colour, wrapped at `wrap` (0: none).
void text_item(std::string_view s, Family f, float size, ImU32 col, float wrap) {
  // Measures and draws with the same wrap width, so the space reserved in the layout matches the
  // rows painted. The item has ID 0: it advances the cursor and counts towards the window's extent
  // but takes no clicks.
  ImFont* font = paint::font(f, size);
  const ImVec2 sz = font->CalcTextSizeA(size, FLT_MAX, wrap, s.data(), s.data() + s.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(sz, 0.0f);
  ImGui::ItemAdd(ImRect(at, ImVec2(at.x + sz.x, at.y + sz.y)), 0);
  text_at(ImGui::GetWindowDrawList(), f, size, at, col, s, wrap);
}

// The current ItemSpacing still comes on top of h; question() sets it to zero so that its gaps are
// exact.
void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

constexpr float kPopupWidth = 272.0f;

}  // namespace

namespace update_ui {

ImU32 accent_hover() {
  const auto& p = theme::tok::PALETTE;
  // Each channel keeps 86 % of itself and takes 14 % of the target, and the 0.5 rounds because the
  // cast truncates. A channel of 100 gives 86 + 35.7 + 0.5, so 122, in a dark palette and 86 in a
  // light one.
  const float target = p.dark ? 255.0f : 0.0f;
  auto ch = [&](std::uint8_t c) {
    return std::uint8_t(std::clamp(float(c) * 0.86f + target * 0.14f + 0.5f, 0.0f, 255.0f));
  };
  return theme::col(appearance::Rgb{ch(p.accent.r), ch(p.accent.g), ch(p.accent.b)});
}

widgets::Response dialog_button(std::string_view label, bool primary) {
  const auto t = paint::tones();
  const ImVec2 ts = text_size(Family::Proportional, 12.5f, label);
  // A label 40 wide would give 68 and is raised to 76; one 60 wide gives 88. question() computes
  // the same width and relies on the height of 30, so these numbers must change together.
  const ImVec2 size(std::max(ts.x + 28.0f, 76.0f), 30.0f);
  widgets::Response r;
  r.min = ImGui::GetCursorScreenPos();
  r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
  // The ID comes from the label and the current ID stack, so two buttons with the same label in
  // one window need different ID scopes.
  r.id = ImGui::GetID(std::string(label).c_str());
  ImGui::ItemSize(size, 0.0f);
  ImRect bb(r.min, r.max);
  // A button that is clipped away skips the click test but still takes its place in the layout.
  if (ImGui::ItemAdd(bb, r.id)) {
    bool held = false;
    r.clicked = ImGui::ButtonBehavior(bb, r.id, &r.hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
  }
  ImU32 fill = primary ? (r.hovered ? accent_hover() : t.accent) : (r.hovered ? t.fill_strong : t.fill);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.min, r.max, fill, 8.0f);
  text_at(dl, Family::Proportional, 12.5f, ImVec2((r.min.x + r.max.x - ts.x) / 2, (r.min.y + r.max.y - ts.y) / 2),
          primary ? t.background : t.foreground, label);
  return r;
}

void notes_ui(std::string_view notes) {
  const auto t = paint::tones();
  const std::string text = plain_notes(notes, 14);
  // A wrap width of 0 would mean no wrapping at all, so a column with no room left is held at 1.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  if (text.empty()) {
    text_item("Bug fixes and improvements.", Family::Proportional, 13.5f, t.text_quiet, w);
    return;
  }
  std::size_t start = 0;
  bool first = true;
  // The loop ends through the break at the last line, because `end` equals the text's size there.
  // For "A\nB" the first pass covers 0 to 1 and the second starts at 2 and ends at 3.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // A line is a bullet when it starts with the dot and two spaces; everything else is drawn as a
    // heading. The prefix is cut by its size in bytes, since the dot takes more than one byte in
    // UTF-8.
    if (line.starts_with("•  ")) {
      const float x0 = ImGui::GetCursorScreenPos().x;
      const float y0 = ImGui::GetCursorScreenPos().y;
      const ImVec2 bs = text_size(Family::Proportional, 13.5f, "•");
      text_at(ImGui::GetWindowDrawList(), Family::Proportional, 13.5f, ImVec2(x0 + 2, y0), t.text_faint, "•");
      // The text starts 10 after the dot, and its wrap width shrinks by the same indent, so
      // wrapped rows stay aligned under the first and inside the column.
      const float indent = 2 + bs.x + 10;
      ImGui::SetCursorScreenPos(ImVec2(x0 + indent, y0));
      std::string_view rest = line.substr(std::string_view("•  ").size());
      ImGui::BeginGroup();
      text_item(rest, Family::Proportional, 13.5f, t.text_quiet, std::max(w - indent, 1.0f));
      ImGui::EndGroup();
      // Returns to the left edge below the last wrapped row, so the next line starts clear of the
      // bullet however many rows it took.
      ImGui::SetCursorScreenPos(ImVec2(x0, ImGui::GetItemRectMax().y));
      space(4);
    } else {
      if (!first) space(10);
      text_item(line, Family::Proportional, 12.5f, t.foreground, w);
      space(6);
    }
    first = false;
    if (end == text.size()) break;
    start = end + 1;
  }
}


// Has to be called in every frame the popup is open, from the window that holds the control.
// Placement relies on the rectangle reported under `popup_spot` at the end of the previous
// drawing.
bool question(ImGuiID popup, ImVec2 min, ImVec2 max, const Question& q) {
  const auto t = paint::tones();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // With a control at x 1000 in a display 1200 wide, 1272 passes 1192, so the popup lines up with
  // the control's right edge instead of its left.
  const bool left_of = min.x + kPopupWidth > display.x - 8;
  // Below the control, or above it when last frame's popup did not fit there.
  const auto last = current_context() ? current_context()->find_spot(std::string(q.popup_spot)) : std::nullopt;
  // The height is only known once the popup has been laid out; 150 is used until a rectangle has
  // been reported.
  const float height = last ? (*last)[3] - (*last)[1] : 150.0f;
  // For a control from y 530 to 560 in a display 700 high, 560 + 8 + 150 passes 692 and 530 - 8 -
  // 150 is still on screen, so the popup goes above. When neither side fits it stays below.
  const bool above = max.y + 8 + height > display.y - 8 && min.y - 8 - height >= 0;
  // The pivot fixes the edge nearest the control: above it the bottom edge is pinned, so a change
  // of height grows the popup upwards and not over the control.
  ImGui::SetNextWindowPos(ImVec2(left_of ? max.x : min.x, above ? min.y - 8 : max.y + 8), ImGuiCond_Always,
                          ImVec2(left_of ? 1.0f : 0.0f, above ? 1.0f : 0.0f));
  ImGui::SetNextWindowSize(ImVec2(kPopupWidth, 0));
  // The shadow under last frame's popup, in the control's window.
  if (last) {
    // Must come before BeginPopupEx, which makes the popup's own window current. The full-screen
    // clip lets the shadow spread past the edges of the control's window.
    ImDrawList* under = ImGui::GetWindowDrawList();
    under->PushClipRectFullScreen();
    paint::shadow(under, ImVec2((*last)[0], (*last)[1]), ImVec2((*last)[2], (*last)[3]), 12.0f, ImVec2(0, 12), 32.0f,
                  IM_COL32(0, 0, 0, t.dark ? 120 : 30));
    under->PopClipRect();
  }
  // These four variables and the colour are popped below whether or not the popup is open, so the
  // pop count must follow any change here.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, t.surface);
  bool said_yes = false;
  if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize)) {
    // The popup's width less its padding of 16 on both sides: 240.
    const float inner = kPopupWidth - 32;
    text_item(q.title, Family::Proportional, 13.5f, t.foreground, inner);
    space(6);
    text_item(q.body, Family::Proportional, 12.5f, t.text_quiet, inner);
    space(16);
    // Right to left: the yes button at the right edge, the no button to its left.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    // The widths are needed before the buttons are drawn, to place them from the right edge. With
    // 80 for yes and 84 for no, yes starts at 160 and no at 240 - 80 - 8 - 84 = 68.
    const float w_yes = std::max(text_size(Family::Proportional, 12.5f, q.yes).x + 28.0f, 76.0f);
    const float w_no = std::max(text_size(Family::Proportional, 12.5f, q.no).x + 28.0f, 76.0f);
    ImGui::SetCursorScreenPos(ImVec2(row.x + inner - w_yes, row.y));
    auto yes = dialog_button(q.yes, true);
    ImGui::SetCursorScreenPos(ImVec2(row.x + inner - w_yes - 8 - w_no, row.y));
    auto no = dialog_button(q.no, false);
    // The buttons were placed by hand, so the cursor is put under their row and an empty item
    // makes the window's content reach that far.
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + 30));
    ImGui::Dummy(ImVec2(inner, 0));
    spot(std::string(q.yes_spot), yes.min, yes.max);
    spot(std::string(q.no_spot), no.min, no.max);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
    if (yes.clicked) {
      said_yes = true;
      ImGui::CloseCurrentPopup();
    } else if (no.clicked) {
      ImGui::CloseCurrentPopup();
    }
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Feeds find_spot() above, which uses this rectangle for the next placement and shadow.
    spot(std::string(q.popup_spot), w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
  return said_yes;
}

}  // namespace update_ui

namespace update_ui {

ChipAction SelfUpdate::chip_action() const {
  if (!state_) return {};
  return update_ui::chip_action(*state_);
}

std::optional<std::string> SelfUpdate::restart_cost() const {
  // The callback is set by tick(); before the first tick the answer is the same as when nothing
  // would be lost.
  return shell_.restart_cost ? shell_.restart_cost() : std::nullopt;
}

void SelfUpdate::install_update() {
  if (state_) state_->install_update(shell_);
}

// The chip is 26 high and centred on y. Its left part holds the version and its right part, from
// `s` to `r`, the action. With a version 40 wide and a label 50 wide, `s` is x + 62, `r` is x +
// 138 and the returned width is 138.
float SelfUpdate::chip(float x, float y) {
  if (!state_) return 0;
  const auto release = state_->newest();
  if (!release) return 0;
  const updates::Updates& u = *state_;
  const auto t = paint::tones();
  const update_ui::ChipAction action = chip_action();
  const std::string version = "v" + release->version;
  const ImVec2 vs = text_size(Family::Monospace, 11.5f, version);
  const ImVec2 ls = text_size(Family::Proportional, 12.5f, action.label);
  const float s = x + 22 + vs.x;
  const float r = s + ls.x + 26;
  widgets::Response resp;
  resp.min = ImVec2(x, y - 13);
  resp.max = ImVec2(r, y + 13);
  resp.id = ImGui::GetID("##update-chip");
  ImRect bb(resp.min, resp.max);
  // Only the hit area is clipped to the window; the response keeps the full rectangle for drawing
  // and for anchoring the confirmation.
  bb.ClipWith(ImGui::GetCurrentWindow()->ClipRect);
  ImGui::ItemAdd(bb, resp.id);
  if (action.enabled) {
    bool held = false;
    resp.clicked = ImGui::ButtonBehavior(bb, resp.id, &resp.hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
  } else {
    // A disabled chip still tests for hover, so its card can be read, but it cannot be clicked.
    resp.hovered = ImGui::ItemHoverable(bb, resp.id);
  }
  spot("chip", resp.min, resp.max);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool lit = action.enabled && resp.hovered;
  dl->AddRectFilled(resp.min, ImVec2(s, resp.max.y), lit ? t.fill_strong : t.fill, 13.0f,
                    ImDrawFlags_RoundCornersLeft);
  const ImU32 right = !action.enabled ? t.fill : lit ? update_ui::accent_hover() : t.accent;
  dl->AddRectFilled(ImVec2(s, resp.min.y), resp.max, right, 13.0f, ImDrawFlags_RoundCornersRight);
  if (!action.enabled) {
    // A disabled chip with no download running shows a full bar.
    double f = 1.0;
    if (auto* d = std::get_if<updates::install::Downloading>(&u.install)) f = update_ui::fraction(d->done(), d->total());
    if (f > 0) {
      // The whole rounded shape is drawn and cut off at the progress, so the right end keeps its
      // curve. A part 76 wide at a quarter done shows 19.
      dl->PushClipRect(ImVec2(s, resp.min.y), ImVec2(s + (r - s) * float(f), resp.max.y), true);
      dl->AddRectFilled(ImVec2(s, resp.min.y), resp.max, paint::fade(t.accent, 0.28f), 13.0f,
                        ImDrawFlags_RoundCornersRight);
      dl->PopClipRect();
    }
  }
  text_at(dl, Family::Monospace, 11.5f, ImVec2(x + 12, y - vs.y / 2), t.text_quiet, version);
  text_at(dl, Family::Proportional, 12.5f, ImVec2((s + r - ls.x) / 2, y - ls.y / 2),
          action.enabled ? t.background : t.text_quiet, action.label);

  // The hover card.
  if (resp.hovered) {
    ImGui::BeginTooltip();
    // Holds the card at a width of 300 even when its text is short.
    ImGui::Dummy(ImVec2(300, 0));
    if (auto* f = std::get_if<updates::install::Failed>(&u.install)) {
      text_item(f->message, Family::Proportional, 12.5f, t.red, 300);
      space(6);
    }
    text_item("What's new in " + release->version, Family::Proportional, 12.5f, t.foreground, 300);
    space(4);
    std::string notes = update_ui::plain_notes(release->notes, 10);
    text_item(notes.empty() ? std::string("Bug fixes and improvements.") : notes, Family::Proportional, 12.5f,
              t.text_quiet, 300);
    ImGui::EndTooltip();
  }

  if (action.enabled) {
    // With a bundle to replace, the call is made in every frame and not just on a click, because
    // it also draws the open confirmation. Without one, a click opens the release's page.
    if (u.bundle)
      install_clicked(resp);
    else if (resp.clicked)
      (void)platform::open(release->link);
  }
  return r - x;
}

void SelfUpdate::install_clicked(const widgets::Response& anchor) {
  const auto cost = restart_cost();
  // Seeding with the anchor's ID gives each install control its own popup and its own remembered
  // flag.
  const ImGuiID popup = ImHashStr("restart-to-update", 0, anchor.id);
  ImGuiStorage* st = ImGui::GetStateStorage();
  const ImGuiID was_open = ImHashStr("was-open", 0, popup);
  // With nothing to lose there is no question, and the click installs at once.
  if (!cost) {
    if (anchor.clicked) install_update();
    return;
  }
  // A press on the anchor while the confirmation is open closes it (the
  // toolkit closes it as a click outside); the release must not reopen it.
  if (anchor.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    st->SetBool(was_open, ImGui::IsPopupOpen(popup, 0));
  // The click arrives on release, perhaps several frames after the press, so the flag waits in the
  // window's storage. Clearing it here lets the next click open the popup again.
  if (anchor.clicked) {
    if (!st->GetBool(was_open)) ImGui::OpenPopupEx(popup);
    st->SetBool(was_open, false);
  }
  if (!ImGui::IsPopupOpen(popup, 0)) return;
  // Kept in the member because Question holds only views, which must stay valid until question()
  // returns, and because describe() reports it.
  restart_text_ = *cost + " Save anything you need first.";
  if (update_ui::question(popup, anchor.min, anchor.max,
                          {"Restart to update?", restart_text_, "Restart", "Not now", "restart-popup", "restart",
                           "not-now"}))
    install_update();
}

}  // namespace update_ui

}  // namespace ui
