#pragma once
// ui::settings::Looks: the window's looks as one area: the Appearance tab of
// the settings window (the mode cards, the shown mode's theme, colours,
// contrast and fonts, the layout switches), the import of a theme file,
// whose dialog runs off the GUI thread, and the desktop's colour-scheme
// preference that the "System" mode follows. The appearance the window
// applies each frame (`Look`) stays the window's, as every frame reads it;
// the tab changes it, and everything else it needs, through `LooksHost`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "appearance/custom.hpp"
#include "appearance/theme.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "platform/color_scheme.hpp"
#include "ui/kit/toast.hpp"
#include "ui/shell/area.hpp"
#include "ui/shell/context.hpp"
#include "ui/shell/jobs.hpp"

namespace ui::settings {

// The appearance the window applies, its user themes and the deferred save
// of the preferences that hold them.
struct Look {
  ::appearance::Mode appearance = ::appearance::Mode::Dark;
  std::optional<::appearance::Mode> sent_theme;
  ::appearance::custom::Custom custom;
  std::vector<::appearance::custom::UserTheme> user_themes;
  std::uint64_t theme_rev = 0;
  std::pair<std::optional<bool>, std::uint64_t> applied{std::nullopt, 0};
  std::optional<base::Instant> prefs_due;
  std::optional<base::Instant> themes_checked;
  std::uint64_t themes_fp = 0;
};

// The calls the looks make into the rest of the window.
class LooksHost {
 public:
  virtual ~LooksHost() = default;
  // The window: its context, its job runner, the toasts, and whether it
  // writes its files (the themes folder is only watched then).
  virtual Context& ctx() = 0;
  virtual Jobs& jobs() = 0;
  virtual void toast(std::string text, toast::Level level) = 0;
  virtual bool live() const = 0;
  // The appearance the window applies; saving the preferences now.
  virtual Look& look() = 0;
  virtual const Look& look() const = 0;
  virtual void save_prefs() = 0;
  // The layout switches: whether the sidebar and the details panel show.
  virtual bool& show_sidebar() = 0;
  virtual bool& show_inspector() = 0;
  // The program's own file chooser, for a theme file, when no dialog
  // program could run.
  virtual void choose_theme_file() = 0;
};

class Looks final : public Area {
 public:
  explicit Looks(LooksHost& host) : host_(host) {}
  Looks(const Looks&) = delete;
  Looks& operator=(const Looks&) = delete;

  // Starts following the desktop's colour scheme; `changed` runs on the
  // reader's thread when it changes.
  void start(std::function<void()> changed);
  // Stops following it and drops an open dialog's answer.
  void stop();
  // Whether the desktop prefers dark (dark when it states nothing).
  bool system_dark() const;

  // The Appearance tab's body, drawn into the settings window's content.
  void tab();
  // Once per frame: takes the theme file dialog's answer when it has come.
  void poll_theme_pick();
  // Imports a theme file the user chose.
  void imported_theme(const std::filesystem::path& chosen);
  // Whether the theme file dialog is open.
  bool importing() const { return bool(theme_pick_); }

  std::string_view name() const override { return "looks"; }
  void describe(nlohmann::json& out) const override;
  // The looks have no test-pipe commands of their own.
  bool command(std::string_view command) override;

 private:
  // The shown mode's theme, colours, contrast and fonts.
  void customize_sections();
  void import_theme();

  LooksHost& host_;
  // The desktop's colour-scheme preference, followed for the "system" mode.
  std::unique_ptr<platform::desktop::ColorScheme> scheme_;
  // The theme file dialog's answer while it is open: the chosen file, none
  // when cancelled, or why no dialog could be shown.
  Job<base::Result<std::optional<std::filesystem::path>>> theme_pick_;
  // The "System (…)" font labels, asked of fontconfig once.
  std::optional<std::pair<std::string, std::string>> font_labels_;
};

}  // namespace ui::settings
