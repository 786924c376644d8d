// The looks' parts that outlive the settings window: the desktop's colour
// scheme, the theme import (its dialog runs off the GUI thread) and the
// state report.
#include "ui/settings/looks.hpp"

#include <nlohmann/json.hpp>

#include "platform/dialog.hpp"
#include "ui/store/persist.hpp"
#include "ui/settings/appearance_rules.hpp"
#include "ui/settings/theme_import.hpp"
#include "ui/kit/theme.hpp"

namespace ui::settings {

void Looks::start(std::function<void()> changed) {
  scheme_ = platform::desktop::ColorScheme::start(std::move(changed));
}

void Looks::stop() {
  scheme_.reset();
  theme_pick_.reset();
  font_labels_.reset();
}

bool Looks::system_dark() const { return !scheme_ || scheme_->dark(); }

bool Looks::command(std::string_view command) {
  (void)command;
  return false;
}

void Looks::import_theme() {
  if (theme_pick_) return;  // the dialog is already open
  // The dialog waits for the person, so it runs off the GUI thread.
  theme_pick_ = host_.jobs().run([] { return platform::dialog::pick_file("Import a theme", "Theme", "json"); });
}

void Looks::poll_theme_pick() {
  if (!theme_pick_.done()) return;
  auto r = theme_pick_.take();
  if (!r) return;  // the dialog's job failed: nothing was chosen
  if (!*r) {
    if (r->error().kind == base::ErrorKind::Unavailable) host_.choose_theme_file();
    else host_.toast(r->error().message, toast::Level::Error);
  } else if (**r) {
    imported_theme(***r);
  }
}

void Looks::imported_theme(const std::filesystem::path& chosen) {
  Look& look = host_.look();
  auto done = import_theme_file(chosen, persist::themes_dir(), look.user_themes, theme::tok::PALETTE.dark);
  if (!done) {
    host_.toast(done.error().message, toast::Level::Error);
    return;
  }
  look.user_themes = std::move(done->themes);
  look.themes_fp = done->fingerprint;
  appearance::apply(look.custom, done->dark, appearance::act::Theme{done->name});
  appearance::bump(look.theme_rev, look.prefs_due, host_.ctx().clock().now());
  host_.toast(done->message, toast::Level::Success);
}

void Looks::describe(nlohmann::json& out) const {
  const Look& look = host_.look();
  const auto& p = theme::tok::PALETTE;
  out["appearance"] = std::string(::appearance::mode_name(look.appearance));
  out["dark"] = p.dark;
  out["accent"] = p.accent.to_hex();
  out["background"] = p.background.to_hex();
  out["custom"] = ::appearance::custom::to_json(look.custom);
  out["theme_rev"] = look.theme_rev;
  out["prefs_due"] = look.prefs_due.has_value();
  out["system_dark"] = system_dark();
  auto& names = out["user_themes"] = nlohmann::json::array();
  for (const auto& t : look.user_themes) names.push_back({{"name", t.name}, {"dark", t.theme.dark}});
  out["importing"] = importing();
}

}  // namespace ui::settings
