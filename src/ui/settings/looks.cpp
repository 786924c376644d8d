// The appearance pieces of App that outlive the settings window: the
// desktop's colour scheme, the theme import (its dialog runs off the GUI
// thread) and the state report of the Appearance and Updates tabs.
#include <nlohmann/json.hpp>

#include <thread>

#include "platform/dialog.hpp"
#include "ui/app.hpp"
#include "ui/settings/appearance_rules.hpp"
#include "ui/settings/theme_import.hpp"
#include "ui/theme.hpp"

namespace ui {

bool App::system_dark() const { return !looks.scheme || looks.scheme->dark(); }

void App::import_theme() {
  if (looks.theme_pick) return;  // the dialog is already open
  auto rx = std::make_shared<base::Channel<base::Result<std::optional<std::filesystem::path>>>>();
  looks.theme_pick = rx;
  // The dialog waits for the person, so it runs off the GUI thread.
  std::thread([rx, wake = shell.ctx->waker()] {
    rx->send(platform::dialog::pick_file("Import a theme", "Theme", "json"));
    wake();
  }).detach();
}

void App::poll_theme_pick() {
  looks.restart_text.clear();
  if (!looks.theme_pick) return;
  auto r = looks.theme_pick->try_recv();
  if (!r) return;
  looks.theme_pick.reset();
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
  out["importing"] = looks.theme_pick != nullptr;
  out["restart_text"] = looks.restart_text;
  out["terminals"] = cards.terms.size();
  if (services.updates) {
    const auto& u = *services.updates;
    auto newest = u.newest();
    out["update"] = {{"newest", newest ? nlohmann::json(newest->version) : nlohmann::json(nullptr)},
                     {"chip", chip_action().label},
                     {"install", std::visit([](const auto& i) -> std::string {
                        using T = std::decay_t<decltype(i)>;
                        if constexpr (std::is_same_v<T, updates::install::Idle>) return "idle";
                        else if constexpr (std::is_same_v<T, updates::install::Downloading>) return "downloading";
                        else if constexpr (std::is_same_v<T, updates::install::Ready>) return "ready";
                        else if constexpr (std::is_same_v<T, updates::install::Restarting>) return "restarting";
                        else return "failed: " + i.message;
                      }, u.install)},
                     {"status", update_ui::status_text(u, shell.ctx->clock().now())}};
  }
}

}  // namespace ui
