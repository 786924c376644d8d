// The settings window: a modal overlay over the main window, with its
// darkened backdrop, the navigation column (search and tab rows) and the
// content column (close button, the open tab fading in, scrolling). The
// backdrop is one full-window toolkit window and the settings window a child
// of it, so the window can never be drawn under its own backdrop.
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "ui/settings/settings_window.hpp"

#include "platform/version.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/settings/widgets.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::settings {

namespace {

// The content column begins one unit to the right of this width, leaving room for the divider. In
// a window 900 wide the split is 224 for navigation, 1 for the line and 675 for content.
constexpr float kNavWidth = 224.0f;

// The switch has no default, so a compiler can warn when a new tab is added without an icon. The
// return after it covers a value outside the enumerators.
icons::Icon tab_icon(Tab tab) {
  switch (tab) {
    case Tab::Profile: return icons::Icon::User;
    case Tab::Team: return icons::Icon::Users;
    case Tab::Appearance: return icons::Icon::Palette;
    case Tab::Updates: return icons::Icon::RefreshCw;
  }
  return icons::Icon::User;
}

// Guards the fades against a bad easing value: NaN or infinity becomes 1, so the window ends up
// fully visible instead of invisible. Finite values are clamped, so -0.2 gives 0 and 1.3 gives 1.
float finite01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

// `cy` is the vertical middle of the text, not its top: text 14 high at cy 100 starts at 93. Both
// ends of `s` are passed along because a string_view need not end in a zero byte.
void label_left(ImDrawList* dl, float size, float x, float cy, ImU32 col, std::string_view s) {
  const ImVec2 ts = paint::text_size(paint::Family::Proportional, size, s.data(), s.data() + s.size());
  dl->AddText(paint::font(paint::Family::Proportional, size), size, ImVec2(x, cy - ts.y / 2), col, s.data(),
              s.data() + s.size());
}

// Shared by the backdrop and both columns. With NoBackground the toolkit fills nothing, so what
// was painted underneath by hand stays visible.
constexpr ImGuiWindowFlags kPlain = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar |
                                    ImGuiWindowFlags_NoBackground;

}  // namespace

// Ignored during onboarding. Otherwise it goes to the Profile tab, even if another tab was already
// open. Clearing the active id takes the keyboard away from a field still being edited behind the
// window, and the context check lets this run before the toolkit exists.
void Window::open(Host& host) {
  if (host.onboarding()) return;
  host.leave_workspace();
  if (ImGui::GetCurrentContext()) ImGui::ClearActiveID();
  tab_ = Tab::Profile;
}

// The edited name is taken out of the view before any test, so a close without commit discards it
// and a later close can't apply it again. It is saved only when name_commits accepts it against
// the current name. Emptying `tab_` is what closes the window, as ui() draws nothing without a
// tab.
void Window::close(bool commit, Host& host) {
  const std::optional<std::string> edited = std::exchange(view_.edited_name, std::nullopt);
  if (edited && commit && name_commits(*edited, host.my_name())) {
    host.set_my_name(*edited, true);
    host.toast("Name updated", toast::Level::Success);
  }
  tab_.reset();
}

void Window::ui(Context& ctx, Host& host) {
  if (!tab_) {
    // Forgetting the opening time while closed makes the next open count as a first frame, which
    // restarts the fade and takes focus again.
    view_.opened.reset();
    return;
  }
  // nav() can change `tab_` in the middle of the frame. Working from a copy keeps the highlighted
  // row and the body in agreement, and a click shows from the next frame on.
  const Tab tab = *tab_;
  const double now = ImGui::GetTime();
  const bool first = !view_.opened;
  if (first) view_.opened = now;
  const auto [p, e] = ease(now - *view_.opened);
  // Without this request the fade could stall halfway when no input arrives to cause another
  // frame.
  if (p < 1.0f) ctx.request_repaint();
  const auto t = paint::tones();
  const ImVec2 S = ImGui::GetIO().DisplaySize;
  // Collected from the backdrop click and the close button and acted on at the very end, so no
  // state is reset while the windows are still being drawn.
  bool close = false;

  // The backdrop: the whole window, darkened; a click on it closes.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(S);
  // Focus is taken on the first frame only; repeating it would pull focus away from fields and
  // popups on later frames.
  if (first) ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##settings-backdrop", nullptr, kPlain);
  // Begin has already read these three values, so they can be popped here without affecting the
  // backdrop and don't leak into the windows inside it.
  ImGui::PopStyleVar(3);
  ImGuiWindow* backdrop = ImGui::GetCurrentWindow();
  if (first) ImGui::BringWindowToDisplayFront(backdrop);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(0, 0), S, IM_COL32(0, 0, 0, backdrop_alpha(e, t.dark)));
  ImGui::SetCursorScreenPos(ImVec2(0, 0));
  // InvisibleButton asserts on a zero size, which the display can have while minimised, hence the
  // floor of 1. Clicks inside the settings window don't reach this button, because the child
  // window lying over it is the hovered one.
  if (ImGui::InvisibleButton("##settings-backdrop-click", ImVec2(std::max(S.x, 1.0f), std::max(S.y, 1.0f))))
    close = true;

  // The window: centred, settling upward by 10 while it fades in.
  const Size W = window_size({S.x, S.y});
  // Records the resting rectangle without the upward slide, so it stays the same throughout the
  // opening animation.
  spot("window", ImVec2(S.x / 2 - W.w / 2, S.y / 2 - W.h / 2), ImVec2(S.x / 2 + W.w / 2, S.y / 2 + W.h / 2));
  const ImVec2 c(S.x / 2, S.y / 2 + 10.0f * (1.0f - e));
  // The corner is snapped to whole pixels and the far corner derived from it, so rounding can't
  // change the size. On a display 1280 wide, a width of 901 gives 189.5, rounded to 190, and a
  // right edge at 1091.
  const ImVec2 wmin(std::round(c.x - W.w / 2), std::round(c.y - W.h / 2)), wmax(wmin.x + W.w, wmin.y + W.h);
  const float opacity = finite01(e);
  // Painted on the backdrop's draw list, which renders before its child's, so the shadow lies
  // beneath the window.
  paint::shadow(dl, wmin, wmax, 14.0f, ImVec2(0, 24), 60.0f,
                paint::fade(IM_COL32(0, 0, 0, t.dark ? 160 : 40), opacity), opacity >= 1.0f);
  ImGui::SetCursorScreenPos(wmin);
  // Pushed before BeginChild and kept until the child has ended, so both columns inherit the fade;
  // content() multiplies its own fade onto it.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 14.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, t.surface);
  ImGui::BeginChild("##settings-window", ImVec2(W.w, W.h), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  {
    ImDrawList* wdl = ImGui::GetWindowDrawList();
    // The left corners use the same radius of 14 as the child window, otherwise the fill would
    // stick out past its rounded edge.
    wdl->AddRectFilled(wmin, ImVec2(wmin.x + kNavWidth, wmax.y), ink(t.background_lift), 14.0f,
                       ImDrawFlags_RoundCornersLeft);
    // The half-unit offset puts the one-unit line in the middle of its pixel column instead of
    // across two.
    wdl->AddLine(ImVec2(wmin.x + kNavWidth + 0.5f, wmin.y), ImVec2(wmin.x + kNavWidth + 0.5f, wmax.y), ink(t.line),
                 1.0f);
    ImGui::SetCursorScreenPos(wmin);
    ImGui::BeginChild("##settings-nav", ImVec2(kNavWidth, W.h), false, kPlain);
    nav(tab, host);
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(ImVec2(wmin.x + kNavWidth + 1, wmin.y));
    ImGui::BeginChild("##settings-content", ImVec2(W.w - kNavWidth - 1, W.h), false, kPlain);
    content(tab, close, ctx, host);
    ImGui::EndChild();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(4);
  ImGui::End();
  // `this->` is needed because the local flag hides the method. Closing by backdrop or button
  // commits a pending name edit.
  if (close) this->close(true, host);
}

// Lays the column out from top to bottom with the toolkit's cursor. Changes go to `tab_`, while
// highlighting follows the `tab` argument, which is the tab this frame started with.
void Window::nav(Tab tab, Host& host) {
  const auto t = paint::tones();
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImDrawList* dl = w->DrawList;
  const float L = w->Pos.x, Rt = w->Pos.x + w->Size.x, width = Rt - L;
  // With no automatic spacing, each Dummy below is exactly the gap it states.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::Dummy(ImVec2(0, 16));

  // The search row.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 36));
  const ImVec2 bmin(row.x + 14, row.y), bmax(row.x + width - 14, row.y + 36);
  const float bcy = (bmin.y + bmax.y) / 2;
  spot("search", bmin, bmax);
  dl->AddRectFilled(bmin, bmax, ink(t.fill), 9.0f);
  icons::paint_sized(dl, ImVec2(bmin.x + 18 - 7.5f, bcy - 7.5f), ImVec2(bmin.x + 18 + 7.5f, bcy + 7.5f),
                     icons::Icon::Search, ink(t.text_faint), 16.0f);
  line_edit("settings-search", view_.search, "Search", 13.5f, ink(t.foreground), 40,
                      ImVec2(bmin.x + 34, bmin.y + 4), ImVec2(bmax.x - 10, bmax.y - 4));
  // Computed after the edit field has run, so the rows below already follow text typed in this
  // frame.
  const std::vector<Tab> matches = matching_tabs(view_.search);
  // A search can switch tabs without a click; no value means the open tab stays.
  if (auto jump = search_jump(view_.search, tab)) tab_ = *jump;
  auto matched = [&](Tab x) { return std::find(matches.begin(), matches.end(), x) != matches.end(); };

  ImGui::Dummy(ImVec2(0, 20));
  const ImVec2 head = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 22));
  label_left(dl, 11.5f, L + 20, head.y + 11, ink(t.text_faint), "Settings");
  ImGui::Dummy(ImVec2(0, 2));
  // Updates is left out of this loop because it has its own place at the foot of the column.
  for (Tab x : {Tab::Profile, Tab::Team, Tab::Appearance}) {
    if (!matched(x)) continue;
    const std::string_view label = tab_label(x);
    const widgets::Response r = nav_row(tab_icon(x), label, x == tab, label);
    spot("nav:" + std::string(label), r.min, r.max);
    if (r.clicked) tab_ = x;
    ImGui::Dummy(ImVec2(0, 2));
  }
  if (matches.empty()) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 30));
    label_left(dl, 12.5f, L + 20, at.y + 15, ink(t.text_faint), "No matches");
  }
  if (matched(Tab::Updates)) {
    // Kept at the foot of the column, 12 above its bottom edge.
    ImGui::SetCursorScreenPos(ImVec2(L, std::max(ImGui::GetCursorScreenPos().y, w->Pos.y + w->Size.y - 12 - 34)));
    const widgets::Response r =
        nav_row(icons::Icon::RefreshCw, "Updates", tab == Tab::Updates, "Updates");
    spot("nav:Updates", r.min, r.max);
    if (r.clicked) tab_ = Tab::Updates;
    const float cy = (r.min.y + r.max.y) / 2;
    // The dot takes the place of the version text, so the two are not shown together.
    if (host.update_offered()) {
      dl->AddCircleFilled(ImVec2(r.max.x - 26, cy), 4.0f, ink(t.accent), 16);
    } else {
      const std::string v = "v" + std::string(platform::kVersion);
      const ImVec2 ts = paint::text_size(paint::Family::Proportional, 11.5f, v.data(), v.data() + v.size());
      // Subtracting the measured width aligns the text to the right, ending 22 short of the row's
      // edge.
      label_left(dl, 11.5f, r.max.x - 22 - ts.x, cy, ink(t.text_faint), v);
    }
  }
  ImGui::PopStyleVar();
}

// `close` is only ever set to true here, so a backdrop click noted earlier in the frame is kept.
void Window::content(Tab tab, bool& close, Context& ctx, Host& host) {
  const auto t = paint::tones();
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const ImVec2 cmin = w->Pos, cmax(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
  const double now = ImGui::GetTime();

  // The tab is stored with the time it was first shown; a different tab replaces the pair and so
  // restarts the fade.
  if (!view_.shown || view_.shown->first != tab) view_.shown = std::pair(tab, now);
  const auto [p, e] = ease(now - view_.shown->second);
  if (p < 1.0f) ctx.request_repaint();

  // The tab's body in a scrolling area, 36 in from either side; one scroll
  // position per tab.
  ImGui::SetCursorScreenPos(ImVec2(cmin.x + 36, cmin.y));
  // The toolkit keeps scroll positions by window name, so putting the tab's label in the name is
  // what separates them.
  const std::string scroll_id = "##settings-scroll-" + std::string(tab_label(tab));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8.0f);
  // The floor of 1 matters because BeginChild reads a zero or negative width as a size relative to
  // the remaining space. A column 675 wide gives a body of 603.
  ImGui::BeginChild(scroll_id.c_str(), ImVec2(std::max(cmax.x - cmin.x - 72, 1.0f), cmax.y - cmin.y), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
  // Multiplied by the alpha already in force, so the tab's fade combines with the window's: 0.5
  // within 0.5 draws at 0.25.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * finite01(e));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  // The gap shrinks from 20 to 14 as the fade runs, so the body settles upward by 6. It is rounded
  // to 1/32 steps: e = 0.3 gives 18.2, which becomes 18.1875.
  ImGui::Dummy(ImVec2(0, std::round((14.0f + 6.0f * (1.0f - e)) * 32.0f) / 32.0f));
  host.tab_body(tab);
  ImGui::Dummy(ImVec2(0, 40));
  ImGui::PopStyleVar(2);
  ImGui::EndChild();
  ImGui::PopStyleVar();

  // The close button, over the top-right corner.
  const ImVec2 bc(cmax.x - 26, cmin.y + 26);
  const ImRect bb(ImVec2(bc.x - 14, bc.y - 14), ImVec2(bc.x + 14, bc.y + 14));
  const ImGuiID id = ImGui::GetID("##settings-close");
  spot("close", bb.Min, bb.Max);
  ImGui::SetCursorScreenPos(bb.Min);
  ImGui::ItemSize(bb.GetSize(), 0.0f);
  bool hovered = false, held = false;
  // ItemAdd returns false when the button is clipped, and ButtonBehavior is then skipped. With
  // flags 0 the press counts on release over the button, not on mouse down.
  if (ImGui::ItemAdd(bb, id) && ImGui::ButtonBehavior(bb, id, &hovered, &held, 0)) close = true;
  if (hovered) {
    w->DrawList->AddRectFilled(bb.Min, bb.Max, ink(t.fill_hover), 7.0f);
    ImGui::SetTooltip("Close  esc");
  }
  // An inset of 6 on each side of the 28 square leaves the 16 the icon is drawn at.
  icons::paint_sized(w->DrawList, ImVec2(bb.Min.x + 6, bb.Min.y + 6), ImVec2(bb.Max.x - 6, bb.Max.y - 6),
                     icons::Icon::X, ink(hovered ? t.foreground : t.text_quiet), 16.0f);
}

void Window::describe(nlohmann::json& out) const {
  out = nlohmann::json::object();
  // Null here means the settings window is closed.
  out["tab"] = tab_ ? nlohmann::json(tab_label(*tab_)) : nlohmann::json(nullptr);
  out["search"] = view_.search;
  // The window still fading in: a screenshot now would catch it half drawn.
  out["opening"] = view_.opened && ImGui::GetCurrentContext() && ease(ImGui::GetTime() - *view_.opened).first < 1.0f;
  out["editor_open"] = view_.editor_open;
  out["edited_name"] = view_.edited_name ? nlohmann::json(*view_.edited_name) : nlohmann::json(nullptr);
  out["new_team_name"] = team_form_.new_team_name;
  out["invite_email"] = team_form_.invite_email;
  out["invite_as_admin"] = team_form_.invite_as_admin;
  const auto style = host_.my_style();
  out["my_style"] = ::avatar::style::Style::to_json(style);
}

bool Window::command(std::string_view command) {
  (void)command;
  return false;
}

}  // namespace ui::settings
