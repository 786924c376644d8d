// The command palette: one text field over a ranked list of commands, cards
// and files. Its arrows, Enter and Escape are taken from the frame's input
// before the toolkit sees them, so the text field never gets them.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cmath>

#include "ui/chrome/panels.hpp"
#include "ui/chrome/draw.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/kit/text_field.hpp"
#include "ui/share/sharing.hpp"

namespace ui::chrome {

// Must run before `palette_ui` in a frame, which reads the counts gathered here. They start at
// zero each time, so a press acts in one frame only. `field_active` and `frames_drawn` come from
// the previous `palette_ui`.
void Panels::palette_keys(FrameInput& input) {
  palette_keys_ = {};
  if (!palette_) return;
  auto& k = palette_keys_;
  // Typing waits until the query field has the keyboard, from the frame
  // after the palette was first drawn; should the field not take it within a
  // few frames, the input goes on rather than waiting for ever.
  if (!palette_->field_active && palette_->frames_drawn < 3) {
    // The first untaken key or text event marks the cut, so what was typed keeps its order.
    for (std::size_t i = 0; i < input.events.size(); ++i) {
      const InputEvent& ie = input.events[i];
      if (!ie.taken && (ie.ev.type == SDL_TEXTINPUT || ie.ev.type == SDL_KEYDOWN)) {
        input.carry_from(i);
        break;
      }
    }
  }
  for (auto& ie : input.events) {
    if (ie.taken) continue;
    if (ie.ev.type != SDL_KEYDOWN) continue;
    // Combinations with Ctrl or the GUI key are left untaken for other handlers.
    if (ie.ev.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) continue;
    // Presses are counted rather than flagged, so two Downs within one slow frame move two rows.
    switch (ie.ev.key.keysym.sym) {
      case SDLK_UP: ++k.up; break;
      case SDLK_DOWN: ++k.down; break;
      case SDLK_RETURN:
      case SDLK_KP_ENTER: ++k.enter; break;
      case SDLK_ESCAPE: ++k.escape; break;
      // This continues the event loop, skipping the line that marks the event as taken; other keys
      // still reach the text field.
      default: continue;
    }
    ie.taken = true;
  }
}

// Builds the rows, draws backdrop and palette, and only then runs the chosen action, once the
// toolkit's windows are closed and its style stacks are restored.
void Panels::palette_ui() {
  using paint::Family;
  if (!palette_) {
    palette_rows_.clear();
    return;
  }
  // The state is moved out and `palette_` left empty, so the palette closes unless a branch at the
  // end puts a state back. Any new early return has to restore it, or the palette vanishes.
  Palette state = std::move(*palette_);
  palette_.reset();
  const auto t = paint::tones();
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 display = io.DisplaySize;
  constexpr ImGuiWindowFlags kArea = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;

  // The backdrop over the whole window: a click on it closes the palette.
  bool backdrop_clicked = false;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(display);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, t.dark ? 90 : 22));
  if (ImGui::Begin("##palette-backdrop", nullptr, kArea | ImGuiWindowFlags_NoBringToFrontOnFocus)) {
    // Raised each frame above the other windows; the palette is raised after it, and that order
    // keeps the rows clickable.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    backdrop_clicked = ImGui::InvisibleButton("##palette-backdrop-hit", display);
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  const auto& keys = palette_keys_;
  // The rows are built for the query as it stood before the text field ran. An edit made in this
  // frame changes the list in the next one, and comparing with this copy tells that an edit
  // happened.
  const std::string start_query = state.query;
  chrome::PaletteInput in;
  in.query = start_query;
  in.files = state.files;
  in.agents = &host_.agents();
  in.page = &host_.workspace().current();
  in.session = sharing_state().session;
  // Passed as a call rather than a list, so the files are asked for only if the item builder wants
  // them.
  in.file_list = [this]() -> const std::vector<std::string>& { return host_.files(); };
  const std::vector<chrome::PItem> items = chrome::palette_items(in);
  palette_rows_.clear();
  // Kept for the state report, which can be written after this function's items are gone.
  for (const auto& it : items) palette_rows_.push_back(it.label);
  state.selected = chrome::move_selection(state.selected, items.size(), keys.up, keys.down);
  std::optional<chrome::PAction> chosen;
  // Enter is applied after the arrows, so Down and Enter in one frame pick the row moved to. The
  // bound check covers an empty list.
  if (keys.enter > 0 && state.selected < items.size()) chosen = items[state.selected].action;

  // The palette window, always above its backdrop.
  constexpr float kW = 620.0f;
  // The pivot centres the window on its x: on a display 1280 wide, the left edge lies at 640 - 310
  // = 330.
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y * 0.16f), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(kW, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // The window's own background is invisible because the rounded surface is painted by hand below.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  if (ImGui::Begin("##palette", nullptr, kArea | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGuiWindow* win = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(win);
    // Keeps the keyboard, but never in the middle of a press elsewhere: that
    // would end the press on the backdrop before it becomes a click.
    if (ImGui::GetCurrentContext()->NavWindow != win && !ImGui::IsAnyMouseDown()) ImGui::FocusWindow(win);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    {
      const ImVec2 mn = win->Pos, mx(win->Pos.x + win->Size.x, win->Pos.y + win->Size.y);
      // The shadow reaches beyond the window's rectangle and would be cut off by its normal
      // clipping.
      dl->PushClipRectFullScreen();
      paint::shadow(dl, mn, mx, 14.0f, ImVec2(0, 24), 60.0f, IM_COL32(0, 0, 0, t.dark ? 160 : 40));
      dl->AddRectFilled(mn, mx, t.surface, 14.0f);
      dl->PopClipRect();
    }
    // The query row.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    {
      const ImVec2 slot(top.x + 18, top.y + 14);
      icons::paint_sized(dl, slot, ImVec2(slot.x + 18, slot.y + 24),
                         state.files ? icons::Icon::FileCode : icons::Icon::Search, t.text_faint, 16.0f);
      ImGui::SetCursorScreenPos(ImVec2(slot.x + 22, slot.y));
      ImFont* f = paint::font(Family::Proportional, 15.5f);
      if (f) ImGui::PushFont(f);
      // Scales whatever size the font was loaded at to 15.5: one loaded at 31 gets a scale of 0.5.
      // The scale is set back to 1 before the font is popped.
      ImGui::SetWindowFontScale(f && f->FontSize > 0 ? 15.5f / f->FontSize : 1.0f);
      // Centres the text in the 24 high row: a 15.5 font gets 4.25 above and below.
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, std::max(0.0f, (24 - ImGui::GetFontSize()) / 2)));
      ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
      ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
      ImGui::PushStyleColor(ImGuiCol_Text, t.foreground);
      ImGui::PushStyleColor(ImGuiCol_TextDisabled, t.text_faint);
      // The field begins 40 from the left and leaves 18 at the right, so it is 620 - 18 - 40 = 562
      // wide.
      ImGui::SetNextItemWidth(kW - 18 - (slot.x + 22 - top.x));
      const char* hint = state.files ? "Open a file\xE2\x80\xA6" : "Search, create, or type > to run a command";
      // An edit puts the highlight back on the first row, as the old index means nothing in a
      // newly ranked list.
      if (input_text("##palette-query", state.query, 0, hint)) state.selected = 0;
      // Asks about the item submitted last, so it has to follow the field directly.
      const bool active = ImGui::IsItemActive();
      state.field_active = active;
      ++state.frames_drawn;
      ImGui::PopStyleColor(3);
      ImGui::PopStyleVar(2);
      ImGui::SetWindowFontScale(1.0f);
      if (f) ImGui::PopFont();
      // Not while a button is held: taking the keyboard would end a press
      // that has begun on a row or on the backdrop.
      if (!state.focus_requested || (!active && !ImGui::IsAnyMouseDown())) {
        // The -1 means the item just submitted, so no other item may come between the field and
        // this call. The field gets the keyboard in a later frame, which is why `palette_keys`
        // holds typing back.
        ImGui::SetKeyboardFocusHere(-1);
        state.focus_requested = true;
      }
      ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 14 + 24 + 12));
      ImGui::Dummy(ImVec2(kW, 0));
    }
    // The separator.
    {
      const ImVec2 s = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(kW, 1));
      dl->AddLine(ImVec2(s.x, s.y + 0.5f), ImVec2(s.x + kW, s.y + 0.5f), t.line, 1.0f);
    }
    // The list.
    float content_h = 6 + 8;
    // The height is worked out before drawing and has to match the sizes used below: 14 of
    // margins, 28 a heading, 36 a row. Three rows in two groups need 14 + 56 + 108 = 178. One
    // group of ten rows needs 402 and scrolls within 400.
    if (items.empty()) {
      content_h += 20 + ImGui::GetFontSize() + 10;
    } else {
      std::string_view prev_group;
      for (std::size_t i = 0; i < items.size(); ++i) {
        // A heading appears wherever the group differs from the row before, so the items of a
        // group must be adjacent to share one.
        if (i == 0 || items[i].group != prev_group) content_h += 28;
        prev_group = items[i].group;
        content_h += 36;
      }
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild("##palette-list", ImVec2(kW, std::min(content_h, 400.0f)), false, ImGuiWindowFlags_NoNav)) {
      ImDrawList* ldl = ImGui::GetWindowDrawList();
      ImGui::Dummy(ImVec2(kW, 6));
      // Narrower than the palette when a scrollbar shows, so rows are laid out by this width.
      const float lw = ImGui::GetContentRegionAvail().x;
      if (items.empty()) {
        ImGui::Dummy(ImVec2(0, 20));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const char* none = "No results";
        const ImVec2 ts = paint::text_size(Family::Proportional, 13.5f, none);
        ImGui::Dummy(ImVec2(lw, ts.y));
        ldl->AddText(paint::font(Family::Proportional, 13.5f), 13.5f, ImVec2(p.x + (lw - ts.x) / 2, p.y), t.text_faint, none);
        ImGui::Dummy(ImVec2(0, 10));
      }
      // Hovering moves the highlight only while the mouse moves; otherwise a resting pointer would
      // win it back when the arrows scroll rows beneath it.
      const bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
      // Scrolling to the highlight happens only after an arrow or an edit, which leaves the mouse
      // wheel free to scroll it out of view.
      const bool keyed = keys.up > 0 || keys.down > 0 || state.query != start_query;
      std::string_view prev_group;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const chrome::PItem& it = items[i];
        if (i == 0 || it.group != prev_group) {
          const ImVec2 h = ImGui::GetCursorScreenPos();
          ImGui::Dummy(ImVec2(lw, 28));
          const ImVec2 gs = paint::text_size(Family::Medium, 11.5f, it.group.data(), it.group.data() + it.group.size());
          ldl->AddText(paint::font(Family::Medium, 11.5f), 11.5f, ImVec2(h.x + 20, h.y + 28 - 7 - gs.y), t.text_faint,
                       it.group.data(), it.group.data() + it.group.size());
        }
        prev_group = it.group;
        const ImVec2 r0 = ImGui::GetCursorScreenPos();
        // The rows share one button label, so the index is what gives each its own identity.
        ImGui::PushID(int(i));
        const bool clicked = ImGui::InvisibleButton("##palette-row", ImVec2(lw, 36));
        const bool hov = ImGui::IsItemHovered();
        ImGui::PopID();
        const ImVec2 r1(r0.x + lw, r0.y + 36);
        const float cy = r0.y + 18;
        // Comes after Enter was handled, so a click in the same frame replaces that choice.
        if (clicked) chosen = it.action;
        if (hov && moved) state.selected = i;
        const bool sel = i == state.selected;
        if (sel) {
          ldl->AddRectFilled(ImVec2(r0.x + 8, r0.y + 1), ImVec2(r1.x - 8, r1.y - 1), t.fill, 8.0f);
          if (keyed) {
            // Scroll by the least amount that shows the whole row.
            ImGuiWindow* lwin = ImGui::GetCurrentWindow();
            // Turns the screen position into one within the scrolled content. A row 400 below the
            // top of an unscrolled list 400 high ends at 436, so the list scrolls to 36.
            const float top_y = r0.y - lwin->Pos.y + lwin->Scroll.y, bottom_y = top_y + 36;
            if (top_y < lwin->Scroll.y) ImGui::SetScrollY(top_y);
            else if (bottom_y > lwin->Scroll.y + lwin->Size.y) ImGui::SetScrollY(bottom_y - lwin->Size.y);
          }
        }
        icons::paint_sized(ldl, ImVec2(r0.x + 22, cy - 8), ImVec2(r0.x + 38, cy + 8), icons::Icon(it.icon),
                           sel ? t.foreground : t.text_quiet, 16.0f);
        const std::string label = chrome::shown_name(it.label);
        const ImVec2 ls = paint::text_size(Family::Proportional, 13.5f, label.data(), label.data() + label.size());
        ldl->AddText(paint::font(Family::Proportional, 13.5f), 13.5f, ImVec2(r0.x + 48, cy - ls.y / 2), t.foreground,
                     label.data(), label.data() + label.size());
        if (!it.detail.empty()) {
          const std::string detail = chrome::shown_name(it.detail);
          const ImVec2 ds = paint::text_size(Family::Proportional, 12.5f, detail.data(), detail.data() + detail.size());
          // A file's detail follows its label with a gap of 10; other details are aligned to the
          // right edge.
          const float dx = it.group == "Files" ? r0.x + 58 + ls.x : r1.x - 22 - ds.x;
          ldl->AddText(paint::font(Family::Proportional, 12.5f), 12.5f, ImVec2(dx, cy - ds.y / 2), t.text_faint,
                       detail.data(), detail.data() + detail.size());
        }
      }
      ImGui::Dummy(ImVec2(kW, 8));
    }
    // Needed even when `BeginChild` returned false, as is `End` for the windows.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // The footer band with the keys.
    {
      const ImVec2 b0 = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(kW, 34));
      dl->AddRectFilled(b0, ImVec2(b0.x + kW, b0.y + 34), t.background_lift, 14.0f, ImDrawFlags_RoundCornersBottom);
      chrome::text_left(dl, Family::Proportional, chrome::kPaletteKeysSize, ImVec2(b0.x + 20, b0.y + 17), t.text_faint,
                        chrome::kPaletteKeys);
    }
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);

  if (!chosen) {
    // Escape and a backdrop click close the palette just by not storing the state again. A choice
    // made in the same frame takes precedence over both.
    if (keys.escape == 0 && !backdrop_clicked) palette_ = std::move(state);
    return;
  }
  // An action was chosen: "Open file…" keeps the palette open in file mode;
  // every other action runs and closes it.
  if (chosen->kind == chrome::PAction::OpenFiles) {
    // A fresh state, not the old one: the query is empty, the first row is highlighted, and the
    // field asks for the keyboard again.
    palette_ = Palette{"", 0, true, false};
    return;
  }
  switch (chosen->kind) {
    case chrome::PAction::New: host_.new_card(chosen->card, chosen->text); break;
    case chrome::PAction::OpenFile: host_.open_file(chosen->text); break;
    case chrome::PAction::Goto: {
      // `Workspace` holds references, so setting the selection through this const copy changes the
      // window's own.
      const Workspace ws = host_.workspace();
      ws.selection = {chosen->id};
      if (const doc::Node* n = ws.current().find(chosen->id)) {
        // Leaves a margin of 40 on each side of the card. If the page no longer has it, the camera
        // stays put.
        doc::Rect r = n->rect;
        r.min.x -= 40;
        r.min.y -= 40;
        r.max.x += 40;
        r.max.y += 40;
        host_.fly_to(r, 1.0f);
      }
      break;
    }
    case chrome::PAction::Host:
      if (auto r = host_.sharing().host(); !r)
        host_.toast("Couldn't host: " + r.error().message, toast::Level::Error);
      else
        host_.toast("Hosting. People on your network can join from Share.", toast::Level::Plain);
      break;
    case chrome::PAction::Leave: host_.sharing().leave(); break;
    case chrome::PAction::ToggleSidebar: host_.show_sidebar(!host_.sidebar_shown()); break;
    case chrome::PAction::ZoomFit: host_.zoom_to(canvas::Zoom::All); break;
    case chrome::PAction::OpenFolder: host_.pick_workspace(); break;
    // Handled before the switch, and listed here so that each kind has its case.
    case chrome::PAction::OpenFiles: break;
  }
}

}  // namespace ui::chrome
