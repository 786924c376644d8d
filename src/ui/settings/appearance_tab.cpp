// The settings window's Appearance tab: the System, Light and Dark preview
// cards, the customisation of the shown mode's theme (theme, colours,
// contrast, fonts, import, copy, reset), and the layout switches.
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>

#include "appearance/palette.hpp"
#include "platform/font_names.hpp"
#include "platform/open.hpp"
#include "ui/settings/looks.hpp"
#include "ui/store/persist.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/kit/paint.hpp"
#include "ui/settings/appearance_controls.hpp"
#include "ui/settings/widgets.hpp"
#include "ui/kit/theme.hpp"

namespace ui::settings {

namespace {

namespace sa = settings::appearance;
namespace act = settings::appearance::act;
using ::appearance::Mode;
using paint::Family;

// The themes shown in the theme menu of a mode, built-in ones first.
struct Option {
  std::string_view name;
  const ::appearance::ThemeColors* theme;
};

}  // namespace

// Draws the cards by absolute position inside one reserved strip, then the customisation rows and
// the layout switches in normal flow. A new mode is saved at once, whereas theme edits use the
// deferred save set by bump.
void Looks::tab() {
  Look& look = host_.look();
  const auto t = paint::tones();
  settings::section_heading("Theme");
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // ItemSize moves the layout past a strip 164 high, and ItemAdd registers it with id 0, which
  // takes no input. The cards are placed from `top`, and the cursor saved in `after` puts the
  // following content below the strip.
  ImGui::ItemSize(ImVec2(w, 164), 0.0f);
  ImGui::ItemAdd(ImRect(top, ImVec2(top.x + w, top.y + 164)), 0);
  // Both modes are resolved whichever is in use, because the System card shows both and the Light
  // and Dark cards need one each.
  const ::appearance::Palette light =
      ::appearance::derive(::appearance::custom::resolve(look.custom.light, false, look.user_themes));
  const ::appearance::Palette dark =
      ::appearance::derive(::appearance::custom::resolve(look.custom.dark, true, look.user_themes));
  const sa::CardLayout cards_at = sa::card_layout(w);
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const struct {
    Mode mode;
    const char* label;
  } cards_shown[3] = {{Mode::System, "System"}, {Mode::Light, "Light"}, {Mode::Dark, "Dark"}};
  for (int k = 0; k < 3; ++k) {
    const Mode m = cards_shown[k].mode;
    const ImVec2 mn(top.x + cards_at.left[k], top.y + 18);
    const ImVec2 mx(mn.x + cards_at.width, top.y + 126);
    const ImVec2 gmn(mn.x - 4, mn.y - 4), gmx(mx.x + 4, mx.y + 4);
    ImGui::PushID("appearance-card");
    auto r = sa::hot(gmn, ImVec2(gmx.x - gmn.x, gmx.y - gmn.y), ImGui::GetID(cards_shown[k].label));
    ImGui::PopID();
    spot(std::string("card:") + cards_shown[k].label, gmn, gmx);
    if (m == Mode::System) {
      const float mid = (mn.x + mx.x) / 2;
      // Both previews are drawn over the whole card and clipped at its middle, so the two halves
      // line up. The first clip must be popped before the second is pushed, as nested clips
      // intersect.
      dl->PushClipRect(mn, ImVec2(mid, mx.y), true);
      settings::theme_preview(dl, mn, mx, light);
      dl->PopClipRect();
      dl->PushClipRect(ImVec2(mid, mn.y), mx, true);
      settings::theme_preview(dl, mn, mx, dark);
      dl->PopClipRect();
    } else {
      settings::theme_preview(dl, mn, mx, m == Mode::Light ? light : dark);
    }
    const bool chosen = look.appearance == m;
    if (chosen)
      dl->AddRect(ImVec2(gmn.x + 0.75f, gmn.y + 0.75f), ImVec2(gmx.x - 0.75f, gmx.y - 0.75f), settings::ink(t.accent),
                  14.0f, 0, 1.5f);
    else if (r.hovered)
      dl->AddRect(ImVec2(gmn.x + 0.5f, gmn.y + 0.5f), ImVec2(gmx.x - 0.5f, gmx.y - 0.5f), settings::ink(t.line), 14.0f,
                  0, 1.0f);
    const char* label = cards_shown[k].label;
    const ImVec2 ls = paint::text_size(Family::Proportional, 12.5f, label);
    dl->AddText(paint::font(Family::Proportional, 12.5f), 12.5f, ImVec2(mn.x, top.y + 146 - ls.y / 2),
                settings::ink(chosen ? t.foreground : t.text_quiet), label);
    if (r.clicked && look.appearance != m) {
      look.appearance = m;
      host_.save_prefs();
    }
  }
  ImGui::SetCursorScreenPos(after);

  customize_sections();

  settings::section_heading("Layout");
  auto switch_row = [&](const char* title, const char* description, bool& flag, bool line) {
    settings::setting_row(title, std::string_view(description), 60.0f, line, [&] {
      if (auto* row = settings::current_row()) ImGui::SetCursorScreenPos(row->next(ImVec2(32, 18)));
      auto r = widgets::switch_(flag, true);
      spot(std::string("switch:") + title, r.min, r.max);
    });
  };
  switch_row("Sidebar", "Spaces, components and files on the left.", host_.show_sidebar(), true);
  switch_row("Details panel", "The selected component's details, on the right.", host_.show_inspector(), false);
}

// Refreshes the user themes, draws the rows for the shown mode, and acts on the requested edit
// only at the end. The rows just fill `pending`, so the choices cannot change halfway through the
// drawing.
void Looks::customize_sections() {
  Look& look = host_.look();
  const auto t = paint::tones();
  const auto now = host_.ctx().clock().now();

  // The themes folder, looked at every 2 s while the tab is shown.
  if (host_.live() && (!look.themes_checked || base::seconds_between(*look.themes_checked, now) >= 2.0)) {
    // Stamped before the folder is looked at, so a missing folder also waits 2 s before the next
    // try.
    look.themes_checked = now;
    if (auto dir = persist::themes_dir()) {
      const std::uint64_t fp = persist::themes_fingerprint(*dir);
      // The theme files are loaded only when the folder's fingerprint differs from the last one
      // stored, which imported_theme also sets.
      if (fp != look.themes_fp) {
        look.themes_fp = fp;
        auto loaded = persist::load_themes_at(*dir);
        if (loaded != look.user_themes) {
          look.user_themes = std::move(loaded);
          // Only the revision rises, not prefs_due: the themes on offer changed but the saved
          // choices did not. A new fingerprint with equal themes gets neither.
          look.theme_rev += 1;
        }
      }
    }
    // The check runs only while this tab is being drawn, so a repaint is asked for to make it come
    // round without input.
    host_.ctx().request_repaint_after(2.0);
  }

  // The shown mode and its choices.
  const bool dark = theme::tok::PALETTE.dark;
  // The slot follows the palette in use, not look.appearance, so in System mode the rows edit the
  // mode currently shown.
  const ::appearance::custom::Slot slot = dark ? look.custom.dark : look.custom.light;
  // `resolved` gives the values to show, while `slot` tells which of them are overridden.
  const ::appearance::ThemeColors resolved = ::appearance::custom::resolve(slot, dark, look.user_themes);
  sa::Pending pending;

  // The sections.
  settings::section_heading(dark ? "Dark theme" : "Light theme");
  settings::setting_row("Theme", std::string_view("System mode switches between your light and dark themes."), 330.0f,
                        true, [&] {
    auto* row = settings::current_row();
    const std::string label = sa::picker_label(slot);
    const ImVec2 ls = paint::text_size(Family::Proportional, 12.5f, label.data(), label.data() + label.size());
    // A label 100 wide gives a button of 170; one of 150 would need 220 and is held at 200. The
    // text gets the button's width less 60: 110 in the first case, enough for the whole label, but
    // only 140 in the second.
    const ImVec2 size(std::min(ls.x + 70.0f, 200.0f), 32.0f);
    const ImVec2 at = row ? row->next(size) : ImGui::GetCursorScreenPos();
    auto r = sa::hot(at, size, ImGui::GetID("theme-picker"));
    spot("theme-picker", r.min, r.max);
    const bool active = settings::menu_open(r) || r.hovered;
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, settings::ink(active ? t.fill_strong : t.fill), 16.0f);
    const float cy = (r.min.y + r.max.y) / 2;
    sa::aa(dl, ImVec2(r.min.x + 17, cy), resolved);
    widgets::text_fit(dl, label, Family::Proportional, 12.5f, settings::ink(t.foreground), r.min.x + 34, cy,
                      size.x - 60);
    paint::icon(dl, ImVec2(r.max.x - 21, cy - 6), ImVec2(r.max.x - 9, cy + 6), std::uint8_t(icons::Icon::ChevronDown),
                settings::ink(t.text_quiet), 12.0f);
    settings::menu_popup(r, 260.0f, [&] {
      for (const auto& b : ::appearance::BUILTIN_THEMES) {
        // The choice goes into the shown mode's slot, so themes for the other mode are left out.
        if (b.theme.dark != dark) continue;
        if (sa::theme_option(b.name, b.theme, sa::is_selected(b.name, slot)).clicked)
          pending = act::Theme{std::string(b.name)};
      }
      bool divided = false;
      for (const auto& u : look.user_themes) {
        if (u.theme.dark != dark) continue;
        if (!divided) widgets::menu_divider();
        divided = true;
        if (sa::theme_option(u.name, u.theme, sa::is_selected(u.name, slot)).clicked) pending = act::Theme{u.name};
      }
    });
    // Row items are placed from right to left, so the picker drawn first is the rightmost, with
    // copy and then import to its left.
    if (row) row->space(6);
    if (sa::square_button(icons::Icon::Copy, "Copy this theme").clicked) pending = act::Copy{};
    auto imp = sa::square_button(icons::Icon::Download, "Import a theme file");
    spot("import", imp.min, imp.max);
    if (imp.clicked) pending = act::Import{};
  });
  // Each colour row gets a function that wraps its result in the matching Act. Given no colour, it
  // builds an Act that makes apply clear the override.
  auto hex = sa::color_row("Accent", "Focus, selection and live state.", resolved.accent, slot.accent.has_value(),
                           pending, [](std::optional<::appearance::Rgb> c) { return sa::Act(act::Accent{c}); });
  spot("hex:Accent", hex.first, hex.second);
  hex = sa::color_row("Background", "The canvas; panels are a step above it.", resolved.background,
                      slot.background.has_value(), pending,
                      [](std::optional<::appearance::Rgb> c) { return sa::Act(act::Background{c}); });
  spot("hex:Background", hex.first, hex.second);
  hex = sa::color_row("Foreground", "Text; quieter text is mixed from it.", resolved.foreground,
                      slot.foreground.has_value(), pending,
                      [](std::optional<::appearance::Rgb> c) { return sa::Act(act::Foreground{c}); });
  spot("hex:Foreground", hex.first, hex.second);
  settings::setting_row("Contrast", std::string_view("How far fills, hovers and borders stand out."), 260.0f, true,
                        [&] {
    // Offered only while the slot overrides the contrast; the empty value clears that override.
    // Being placed first, the button stands to the right of the slider.
    if (slot.contrast && sa::square_button(icons::Icon::RotateCcw, "Use the theme's contrast").clicked)
      pending = act::Contrast{std::nullopt};
    float value = resolved.contrast;
    // The toolkit's default item width follows the window; the row keeps a
    // fixed one that fits its control area.
    const float width = 180.0f;
    const float h = ImGui::GetFrameHeight();
    if (auto* row = settings::current_row()) ImGui::SetCursorScreenPos(row->next(ImVec2(width, h)));
    ImGui::SetNextItemWidth(width);
    // The slider moves a local copy, which is refilled from the resolved contrast in the next
    // frame. Dragging to 1.237 makes 24.74 steps of 0.05, rounded to 25, so 1.25 is what gets
    // stored.
    if (ImGui::SliderFloat("##contrast", &value, 0.5f, 3.0f, "", ImGuiSliderFlags_AlwaysClamp))
      pending = act::Contrast{sa::contrast_step(value)};
  });

  // Kept until stop() clears them, so the font families are not looked up in each frame. The first
  // label serves the Interface row, the second the code row.
  if (!font_labels_)
    font_labels_ = {platform::fonts::system_label(platform::fonts::resolved_family("sans-serif")),
                         platform::fonts::system_label(platform::fonts::resolved_family("monospace"))};
  settings::section_heading("Fonts");
  settings::setting_row("Interface", std::nullopt, 200.0f, true, [&] {
    // The fonts are read from look.custom and not from `slot`, as both modes share them.
    sa::font_menu("ui-font", look.custom.ui_font, font_labels_->first, "Geist", pending,
                  [](::appearance::custom::Font f) { return sa::Act(act::UiFont{f}); });
  });
  settings::setting_row("Code and terminals", std::nullopt, 200.0f, true, [&] {
    sa::font_menu("code-font", look.custom.code_font, font_labels_->second, "Geist Mono", pending,
                  [](::appearance::custom::Font f) { return sa::Act(act::CodeFont{f}); });
  });

  ImGui::Dummy(ImVec2(0, 24));
  {
    const float row_y = ImGui::GetCursorScreenPos().y;
    const float right = ImGui::GetCursorScreenPos().x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    if (settings::quiet("Open themes folder", settings::ink(t.text_quiet)).clicked) pending = act::OpenFolder{};
    if (sa::can_reset(slot, look.custom)) {
      // The reset button goes back up to the first button's line, aligned to the right edge.
      // Restoring the cursor lets the layout continue from where the first button left it.
      const ImVec2 after = ImGui::GetCursorScreenPos();
      const ImVec2 ts = paint::text_size(Family::Proportional, 12.5f, "Reset to default");
      ImGui::SetCursorScreenPos(ImVec2(right - (ts.x + 28), row_y));
      auto r = settings::quiet("Reset to default", settings::ink(t.text_quiet));
      spot("reset", r.min, r.max);
      if (r.clicked) pending = act::Reset{};
      ImGui::SetCursorScreenPos(after);
    }
  }

  // The edit of the frame.
  if (!pending) return;
  // Import, Copy and OpenFolder are handled before apply, which returns false for them. Import
  // only starts the dialog; poll_theme_pick takes its answer in a later frame.
  if (std::holds_alternative<act::Import>(*pending)) {
    import_theme();
  } else if (std::holds_alternative<act::Copy>(*pending)) {
    // Exports the resolved colours rather than the slot, under a name that marks the edits: an
    // edited default theme becomes "Default (edited)".
    ImGui::SetClipboardText(::appearance::custom::export_theme(sa::copy_name(slot), resolved).c_str());
    host_.toast("Theme copied. Save it as a .json file in the themes folder to keep or share it.", toast::Level::Success);
  } else if (std::holds_alternative<act::OpenFolder>(*pending)) {
    if (auto dir = persist::themes_dir()) {
      std::error_code ec;
      // Created first so there is a folder to open on first use. With an error code the call
      // reports failure without throwing, and opening is tried either way.
      std::filesystem::create_directories(*dir, ec);
      (void)platform::open(dir->string());
    }
  } else if (sa::apply(look.custom, dark, *pending)) {
    sa::bump(look.theme_rev, look.prefs_due, now);
  }
}

}  // namespace ui::settings
