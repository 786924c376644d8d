#pragma once
// ui::update_ui::SelfUpdate: self-update as one area of the window. It holds
// the update state, steps it once per frame, draws the update chip with its
// restart confirmation, and reports its part of the state report. What a
// restart would close (terminals, a shared session) comes through `Host`.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/shell/frame.hpp"
#include "ui/update/state.hpp"
#include "ui/update/words.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::update_ui {

// What a restart would close in the rest of the window.
class Host {
 public:
  virtual ~Host() = default;
  // The terminals running on this machine.
  virtual std::size_t terminals() const = 0;
  virtual updates::SessionRole session() const = 0;
  // Saves the preferences, which hold whether updates come automatically.
  virtual void save_prefs() = 0;
};

class SelfUpdate {
 public:
  // Decides once, at start-up, whether this copy can update itself.
  void start(bool auto_updates, base::Instant now) { state_ = updates::Updates::create(auto_updates, now); }
  void stop() { state_.reset(); }
  // The update state; none before start and after stop.
  updates::Updates* state() { return state_ ? &*state_ : nullptr; }
  const updates::Updates* state() const { return state_ ? &*state_ : nullptr; }

  // The frame's step, before anything is drawn: automatic check, results,
  // download, restart.
  void tick(const Frame& f, Host& host);

  // Whether a newer release is on offer (the chip shows).
  bool on_offer() const { return state_ && state_->newest().has_value(); }
  ChipAction chip_action() const;
  // Draws the chip with its left edge at x; its width (0 when none is shown).
  float chip(float x, float cy);
  // The reaction to an install control (the chip, the Updates tab's button):
  // called every frame the control is drawn, as it also draws the
  // confirmation anchored to it.
  void install_clicked(const widgets::Response& anchor);
  void install_update();
  // The settings window's Updates tab: the version, the last check's
  // outcome, checking and installing, the release notes and the automatic
  // updates switch. Everything it shows is read from the update state.
  void tab(Context& ctx, Jobs& jobs, Host& host);
  // What a restart would close now; none when nothing would be lost.
  std::optional<std::string> restart_cost() const;

  // Its part of the looks report: the open confirmation's sentence and the
  // update state.
  void describe(nlohmann::json& looks, base::Instant now) const;

 private:
  std::optional<updates::Updates> state_;
  // What the update step is lent this frame (made by `tick`).
  updates::Shell shell_;
  // The open restart confirmation's sentence, for the test harness.
  std::string restart_text_;
};

}  // namespace ui::update_ui
