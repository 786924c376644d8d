// The appearance parts of App that outlive the settings window: the
// desktop's colour scheme, the theme import (its dialog runs off the GUI
// thread) and the state report of the Appearance and Updates tabs.
#include <nlohmann/json.hpp>

#include "platform/dialog.hpp"
#include "ui/app.hpp"
#include "ui/settings/appearance_rules.hpp"
#include "ui/settings/theme_import.hpp"
#include "ui/kit/theme.hpp"

namespace ui {

bool App::system_dark() const { return !looks.scheme || looks.scheme->dark(); }

void App::import_theme() {
  if (looks.theme_pick) return;  // the dialog is already open
  // The dialog waits for the person, so it runs off the GUI thread.
  looks.theme_pick = jobs->run([] { return platform::dialog::pick_file("Import a theme", "Theme", "json"); });
}

void App::poll_theme_pick() {
  if (!looks.theme_pick.done()) return;
  auto r = looks.theme_pick.take();
  if (!r) return;  // the dialog's job failed: nothing was chosen
  if (!*r) {
    if (r->error().kind == base::ErrorKind::Unavailable) open_chooser(chooser::Want::ThemeFile);
    else push_toast(r->error().message, toast::Level::Error);
  } else if (**r) {
    imported_theme(***r);
  }
}

void App::imported_theme(const std::filesystem::path& chosen) {
  auto done = settings::import_theme_file(chosen, persist::themes_dir(), look.user_themes, theme::tok::PALETTE.dark);
  if (!done) {
    push_toast(done.error().message, toast::Level::Error);
    return;
  }
  look.user_themes = std::move(done->themes);
  look.themes_fp = done->fingerprint;
  settings::appearance::apply(look.custom, done->dark, settings::appearance::act::Theme{done->name});
  settings::appearance::bump(look.theme_rev, look.prefs_due, shell.ctx->clock().now());
  push_toast(done->message, toast::Level::Success);
}

void App::describe_looks(nlohmann::json& out) const {
  const auto& p = theme::tok::PALETTE;
  out["appearance"] = std::string(appearance::mode_name(look.appearance));
  out["dark"] = p.dark;
  out["accent"] = p.accent.to_hex();
  out["background"] = p.background.to_hex();
  out["custom"] = appearance::custom::to_json(look.custom);
  out["theme_rev"] = look.theme_rev;
  out["prefs_due"] = look.prefs_due.has_value();
  out["system_dark"] = system_dark();
  auto& names = out["user_themes"] = nlohmann::json::array();
  for (const auto& t : look.user_themes) names.push_back({{"name", t.name}, {"dark", t.theme.dark}});
  out["importing"] = bool(looks.theme_pick);
  out["terminals"] = cards.terms.size();
  self_update.describe(out, shell.ctx->clock().now());
}

}  // namespace ui
