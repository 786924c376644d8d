// The settings window's Updates tab: the running version, what the last
// release check found, checking and installing (or, for a copy that can't
// replace itself, downloading), the release notes, automatic updates and the
// releases page. It keeps no state: everything is read from the update state
// every frame and every action goes through it.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "platform/open.hpp"
#include "platform/version.hpp"
#include "ui/update/self_update.hpp"
#include "ui/kit/paint.hpp"
#include "ui/settings/appearance_controls.hpp"
#include "ui/settings/widgets.hpp"
#include "ui/update/chip.hpp"
#include "ui/update/words.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/theme.hpp"

#ifndef QM_REPOSITORY_URL
#define QM_REPOSITORY_URL ""
#endif

namespace ui::update_ui {

namespace {

using paint::Family;
namespace ck = updates::check;
namespace in = updates::install;

// Centres one line of text vertically on cy, with x as its left edge. Measuring and drawing share
// one font and size, or the centring would drift. Both ends of the view are passed on, so s needs
// no terminating zero.
void text_left(ImDrawList* dl, Family f, float size, float x, float cy, ImU32 col, std::string_view s) {
  const ImVec2 ts = paint::text_size(f, size, s.data(), s.data() + s.size());
  dl->AddText(paint::font(f, size), size, ImVec2(x, cy - ts.y / 2), col, s.data(), s.data() + s.size());
}

}  // namespace

// Lays out one frame from top to bottom, and draws nothing while there is no update state. Buttons
// report their clicks in the same call that draws them, so drawing and acting are interleaved and
// the order of the blocks matters.
void SelfUpdate::tab(Context& ctx, Jobs& jobs, Host& host) {
  if (!state_) return;
  updates::Updates& u = *state_;
  const auto t = paint::tones();
  const auto ink = [](ImU32 c) { return settings::ink(c); };
  const auto now = ctx.clock().now();
  // Kept at 1 px or more, so that a window with no room left never yields an empty or inverted
  // rectangle below.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  bool check_requested = false;

  // Header: the tile, the name, the version line and the check button.
  ImGui::Dummy(ImVec2(0, 28));
  const ImVec2 h0 = ImGui::GetCursorScreenPos();
  const ImVec2 h1(h0.x + w, h0.y + 88);
  // Drawing through the draw list doesn't move the layout cursor, so the header's 88 px are
  // claimed here and registered as an item without an id. Otherwise the status row would start on
  // top of the header.
  ImGui::ItemSize(ImVec2(w, 88), 0.0f);
  ImGui::ItemAdd(ImRect(h0, h1), 0);
  const float hcy = (h0.y + h1.y) / 2;
  // The tile is 52 px square, 26 px either side of the centre line: with h0.y at 100, hcy is 144
  // and the tile runs from 118 to 170.
  const ImVec2 tile0(h0.x, hcy - 26), tile1(h0.x + 52, hcy + 26);
  dl->AddRectFilled(tile0, tile1, ink(t.fill), 14.0f);
  {
    ImFont* f = theme::font(theme::Family::DisplayRegular, 28.0f);
    const ImVec2 qs = f->CalcTextSizeA(28.0f, FLT_MAX, 0, "q");
    dl->AddText(f, 28.0f, ImVec2(h0.x + 26 - qs.x / 2, hcy - 2 - qs.y / 2), ink(t.foreground), "q");
  }
  text_left(dl, Family::Proportional, 17.0f, tile1.x + 16, hcy - 10, ink(t.foreground), "quillmesh");
  const std::string version_line = "Version " + std::string(platform::kVersion) + " · " + arch_word();
  text_left(dl, Family::Proportional, 12.5f, tile1.x + 16, hcy + 12, ink(t.text_faint), version_line);
  {
    // The button goes inside the header space already claimed, so the cursor is put back
    // afterwards. The status row takes its origin from the cursor and would otherwise shift with
    // the button.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    settings::RightToLeft area(h0, h1, 8.0f);
    settings::in_row(area, [&] {
      // While a check runs the busy button's result is ignored, so this tab can't ask for a second
      // one.
      if (std::holds_alternative<ck::Checking>(u.check)) {
        settings::busy_button("Check for updates", "Checking…");
      } else {
        auto r = settings::icon_label_button(icons::Icon::RefreshCw, "Check for updates", false);
        spot("check", r.min, r.max);
        if (r.clicked) check_requested = true;
      }
    });
    ImGui::SetCursorScreenPos(keep);
  }
  dl->AddLine(ImVec2(h0.x, h1.y - 0.5f), ImVec2(h1.x, h1.y - 0.5f), ink(t.line), 1.0f);

  // Status row.
  const ImVec2 s0 = ImGui::GetCursorScreenPos();
  const ImVec2 s1(s0.x + w, s0.y + 54);
  ImGui::ItemSize(ImVec2(w, 54), 0.0f);
  ImGui::ItemAdd(ImRect(s0, s1), 0);
  const float scy = (s0.y + s1.y) / 2;
  // The faint colour stays for Idle, which has no branch below. status_text picks its words from
  // the same variant, so the dot and the text agree.
  ImU32 dot = t.text_faint;
  if (std::holds_alternative<ck::Checking>(u.check)) dot = t.amber;
  else if (std::holds_alternative<ck::UpToDate>(u.check)) dot = t.green;
  else if (std::holds_alternative<ck::Available>(u.check)) dot = t.accent;
  else if (std::holds_alternative<ck::Failed>(u.check)) dot = t.red;
  dl->AddCircleFilled(ImVec2(s0.x + 4, scy), 3.5f, ink(dot), 16);
  const std::string status = status_text(u, now);
  // The text starts 18 px in and gets w - 190, which keeps 172 px free on the right for the
  // release button. At w = 600 it has 410 px and ends at 428.
  widgets::text_fit(dl, status, Family::Proportional, 13.5f, ink(t.foreground), s0.x + 18, scy, w - 190);

  // The release section.
  if (auto release = u.newest()) {
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    // The area is the status row's rectangle, so the button shares the line with the status text
    // instead of starting a new one.
    settings::RightToLeft area(s0, s1, 8.0f);
    settings::in_row(area, [&] {
      // The order of these cases matters. A download without the requested flag falls through to
      // the ordinary button, so only a requested one shows progress: 512 of 2048 bytes reads
      // "Downloading 25%".
      auto* d = std::get_if<in::Downloading>(&u.install);
      auto busy = [&](const std::string& label) { settings::busy_button("Install update", label); };
      auto button = [&](const char* label) { return settings::icon_label_button(icons::Icon::Download, label, true); };
      if (std::holds_alternative<in::Restarting>(u.install)) {
        busy("Restarting…");
      } else if (d && d->requested) {
        busy("Downloading " + std::to_string(percent(d->done(), d->total())) + "%");
      } else if (!u.bundle) {
        // Without a bundle there is nothing to install into, so the click opens the release's
        // link. The reason, held as the bundle's error, is printed under the row.
        if (button("Download").clicked) (void)platform::open(release->link);
      } else {
        auto r = button("Install update");
        spot("install", r.min, r.max);
        // Runs on every frame that shows the button, clicked or not, and takes the whole button
        // result; no click test is made here.
        install_clicked(r);
      }
    });
    ImGui::SetCursorScreenPos(keep);
    // At most one message appears, and a failed install takes precedence over the missing bundle.
    if (auto* f = std::get_if<in::Failed>(&u.install)) {
      settings::appearance::wrapped_label(f->message, 12.5f, t.red);
      ImGui::Dummy(ImVec2(0, 12));
    } else if (!u.bundle) {
      settings::appearance::wrapped_label(u.bundle.error(), 12.5f, t.text_faint);
      ImGui::Dummy(ImVec2(0, 12));
    }
    // Read after the optional message, so the divider lands beneath whatever was printed. The line
    // itself takes no layout space; the gap after it does.
    const float ly = ImGui::GetCursorScreenPos().y;
    dl->AddLine(ImVec2(s0.x, ly + 0.5f), ImVec2(s1.x, ly + 0.5f), ink(t.line), 1.0f);
    ImGui::Dummy(ImVec2(0, 14));
    settings::appearance::wrapped_label("What's new in " + release->version, 12.5f, t.text_faint);
    ImGui::Dummy(ImVec2(0, 8));
    notes_ui(release->notes);
    ImGui::Dummy(ImVec2(0, 16));
  }

  // Held back until here so that the header, status row and release section of this frame are all
  // drawn before a new check starts.
  if (check_requested) u.start(now, jobs);

  // Preferences.
  settings::section_heading("Preferences");
  settings::setting_row("Update automatically",
                        std::string_view("Look for new versions when quillmesh opens and every few hours, and download "
                                         "them in the background. Installing waits for you."),
                        60.0f, true, [&] {
    // Moves the cursor to a 32 by 18 px slot in the row; with no current row the switch is drawn
    // where the cursor already is.
    if (auto* row = settings::current_row()) ImGui::SetCursorScreenPos(row->next(ImVec2(32, 18)));
    auto r = widgets::switch_(u.auto_updates, true);
    spot("auto", r.min, r.max);
    if (r.changed) {
      host.save_prefs();
      // Saving happens for either direction of the switch, but a check starts only on turning it
      // on, and only from Idle or Failed. A running check is left alone, and an UpToDate or
      // Available result is not thrown away.
      if (u.auto_updates &&
          (std::holds_alternative<ck::Idle>(u.check) || std::holds_alternative<ck::Failed>(u.check)))
        u.start(now, jobs);
    }
  });
  const std::string repository = QM_REPOSITORY_URL;
  settings::setting_row("Release notes",
                        std::string_view(repository.empty() ? "What changed in each version. This build doesn't name a "
                                                              "releases page."
                                                            : "What changed in each version."),
                        160.0f, false, [&] {
    // With no address to build on, the row keeps its text and gets no button.
    if (repository.empty()) return;
    if (settings::icon_label_button(icons::Icon::ArrowRight, "View releases", true).clicked)
      (void)platform::open(repository + "/releases");
  });
}

}  // namespace ui::update_ui
