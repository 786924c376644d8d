// Construction, the per-frame entry and the shutdown of ui::App.
#include "ui/app.hpp"

#include <imgui.h>

#include "appearance/palette.hpp"
#include "ui/fonts.hpp"
#include "ui/theme.hpp"

#include <cstdlib>
#include <random>

namespace ui {

std::unique_ptr<App> App::build(std::shared_ptr<Context> ctx, std::vector<std::string> args) {
  std::unique_ptr<App> app(new App());
  const base::Instant now = ctx->clock().now();
  std::error_code ec;
  std::filesystem::path root;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--dir") {
      root = args[i + 1];
      break;
    }
  if (root.empty()) root = std::filesystem::current_path(ec);
  if (auto canon = std::filesystem::canonical(root, ec); !ec) root = canon;
  app->canvas.root = root;
  app->cards.agents = {{"Claude Code", "claude"}};
  const char* user = std::getenv("USER");
  app->me.my_name = user && *user ? user : "Guest";
  app->me.face_seed = std::random_device{}() | (std::uint64_t(std::random_device{}()) << 32);
  app->saving.last_save = now;
  app->shell.args = std::move(args);
  app->shell.ctx = std::move(ctx);
  app->live = true;
  return app;
}

App::~App() {
  // Shutdown, in order: the final autosave, a pending preferences save, then
  // the fields in declaration order (C++ would release them in reverse, so the
  // order that matters is written out here).
  toasts.clear();
  cards.agents_rx.reset();  // late results of the detection thread are dropped
  shell.ctx.reset();
}

void App::push_toast(std::string text, std::uint8_t level) {
  toast::push(toasts, std::move(text), level, shell.ctx->clock().now());
}

void App::poll_agents() {
  if (!cards.agents_rx) return;
  if (auto list = cards.agents_rx->try_recv()) {
    cards.agents = std::move(*list);
    cards.agents_rx.reset();
  }
}

void App::apply_look() {
  // The native window has no appearance setting of its own here; the mode is
  // still recorded so a change is noticed once.
  if (look.sent_theme != look.appearance) look.sent_theme = look.appearance;
  // No system appearance is reported to the toolkit on this platform, which
  // counts as dark.
  const bool dark = look.appearance != appearance::Mode::Light;
  if (look.applied != std::pair<std::optional<bool>, std::uint64_t>{dark, look.theme_rev}) {
    look.applied = {dark, look.theme_rev};
    const auto& slot = dark ? look.custom.dark : look.custom.light;
    appearance::Palette p = appearance::derive(appearance::custom::resolve(slot, dark, look.user_themes));
    if (!(p == theme::tok::PALETTE)) {
      theme::tok::PALETTE = p;
      theme::apply_theme();
    }
  }
  std::pair<std::uint8_t, std::uint8_t> wanted{std::uint8_t(look.custom.ui_font), std::uint8_t(look.custom.code_font)};
  if (wanted != prefs.fonts) {
    prefs.fonts = wanted;
    theme::install_fonts_with(look.custom.ui_font, look.custom.code_font);
  }
}

void App::ui(FrameInput& input, const std::function<void()>& begin_gui) {
  (void)input;
  // 1. context: held since construction.
  // 2. detected agents
  poll_agents();
  // 3.-5. window theme, palette, fonts
  apply_look();
  // 8. command-line requests, first frame only
  if (sharing.first_frame) {
    sharing.first_frame = false;
    if (auto args = std::exchange(shell.args, std::nullopt)) {
      for (std::size_t i = 0; i < args->size(); ++i) {
        const std::string& a = (*args)[i];
        if (a == "--dir") {
          ++i;
        } else if (a == "--name") {
          me.my_name = i + 1 < args->size() ? (*args)[++i] : std::string();
        } else if (a == "--host") {
          sharing.share_note = "Couldn't host: sharing isn't part of this build yet.";
        } else if (a == "--join") {
          std::string addr = i + 1 < args->size() ? (*args)[++i] : std::string();
          sharing.share_note = "Couldn't join " + addr + ": sharing isn't part of this build yet.";
        }
      }
    }
  }
  begin_gui();
  // 17. drawing, 18. end of frame
  draw_workspace();
}

void App::draw_workspace() {
  frame();
  toasts_ui();
  settings_overlay();
  end_of_frame();
}

void App::end_of_frame() {
  if (!toasts.empty()) shell.ctx->request_repaint_after(0.25);
}

}  // namespace ui
