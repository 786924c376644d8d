#pragma once
// The first-run flow's record: its steps, the one background job it may have
// in flight, and what the previous sign-in left on disk. The flow holds one of
// these while a user is not (or no longer) signed in; the frame then shows the
// onboarding screen instead of the workspace.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "account/model.hpp"
#include "account/oauth.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "ui/shell/jobs.hpp"

namespace ui::onboarding {

enum class OnboardingStep : std::uint8_t { welcome, sign_in, code, hello, name, folder };

// The step's name in the "onboarding.step" usage event.
std::string_view step_name(OnboardingStep step);

// A finished sign-in: the backend session and the user's profile row, when
// it could be read.
struct SignedIn {
  account::model::Session session;
  std::optional<account::model::Profile> profile;
};
// What a sign-in job reports: the sign-in, or the sentence saying why not.
using SignInResult = base::Result<SignedIn>;

// The one sign-in job in flight. A job that ended without a result (it
// threw) leaves an empty take().
struct Task {
  struct Browser {
    Job<SignInResult> job;  // cancelled when the user gives up waiting
    account::oauth::Provider provider = account::oauth::Provider::GitHub;
  };
  struct SendCode {
    Job<base::Status> job;
  };
  struct Verify {
    Job<SignInResult> job;
  };
  std::variant<Browser, SendCode, Verify> job;
};

// The browser providers the backend switched on: not known yet, unknown (the
// fetch failed), or the list.
struct Providers {
  enum class State : std::uint8_t { pending, unknown, known } state = State::pending;
  std::vector<std::string> names;
};

struct Onboarding {
  std::string email;
  std::string code;
  std::string name;
  std::optional<std::string> error;
  std::optional<std::string> notice;
  std::optional<Task> task;
  std::optional<std::string> last_method;  // "email", "github" or "google"
  Providers providers;
  Job<base::Result<std::vector<std::string>>> providers_job;

  OnboardingStep step = OnboardingStep::welcome;
  base::Instant step_at{};
  std::optional<base::Instant> code_sent_at;
  std::optional<base::Instant> style_changed_at;
  float column_height = 0.0f;
  bool no_reveal = false;
  bool editor_open = false;
  std::uint8_t editor_tab = 0;
  // Enter and Escape presses (repeats included) among this frame's events.
  unsigned enter_presses = 0, escape_presses = 0;
  // Where this frame drew its controls, by label (the state report's).
  std::vector<std::pair<std::string, std::array<float, 4>>> drawn;
  // The part of the window the step column shows in last frame (what
  // scrolls is seen only there), for tests.
  std::array<float, 4> column_shown{};

  // A fresh record on `step` with `notice`, started `now`.
  static Onboarding preset(OnboardingStep step, std::optional<std::string> notice, base::Instant now);
  // The preset with `last_method` and `email` taken from the "last-sign-in"
  // file in `folder`.
  static Onboarding with_memory(Onboarding preset, const std::filesystem::path& folder);

  bool busy() const { return task.has_value(); }
  bool browser_pending() const { return task && std::holds_alternative<Task::Browser>(task->job); }
  // Cancels a browser sign-in and drops whatever task is pending.
  void drop_task();
};

// The two lines of "last-sign-in" read back: (method, e-mail address).
std::pair<std::optional<std::string>, std::string> parse_last_sign_in(std::string_view text);
// What "last-sign-in" holds after a sign-in with `method`.
std::string last_sign_in_text(std::string_view method, const std::optional<std::string>& email);

// An address shaped like an e-mail address (see the sign-in step).
bool looks_like_email(std::string_view text);

// The step a Back (or Escape) leads to; none on welcome and hello.
std::optional<OnboardingStep> back_of(OnboardingStep step);

}  // namespace ui::onboarding
