// The onboarding record: presets, the remembered sign-in, the e-mail shape
// test and the step order.
#include "ui/onboarding/state.hpp"

#include "appearance/text.hpp"
#include "base/file.hpp"

namespace ui::onboarding {

std::string_view step_name(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::welcome: return "welcome";
    case OnboardingStep::sign_in: return "sign_in";
    case OnboardingStep::code: return "code";
    case OnboardingStep::hello: return "hello";
    case OnboardingStep::name: return "name";
    case OnboardingStep::folder: return "folder";
  }
  // Reached only by a value outside the enum.
  return "welcome";
}

Onboarding Onboarding::preset(OnboardingStep step, std::optional<std::string> notice, base::Instant now) {
  Onboarding o;
  o.step = step;
  o.notice = std::move(notice);
  o.step_at = now;
  return o;
}

// A missing or unreadable file leaves the text empty, which parses to no method and an empty
// address, so a first run needs no special case.
Onboarding Onboarding::with_memory(Onboarding preset, const std::filesystem::path& folder) {
  std::string text;
  if (auto bytes = base::read_file(folder / "last-sign-in", 64 * 1024)) text = std::move(*bytes);
  auto [method, email] = parse_last_sign_in(text);
  preset.last_method = std::move(method);
  preset.email = std::move(email);
  return preset;
}

// Only a browser job is told to cancel; the others are simply let go with the task. Does nothing
// without a task.
void Onboarding::drop_task() {
  if (task) {
    if (auto* b = std::get_if<Task::Browser>(&task->job)) b->job.cancel();
  }
  task.reset();
}

using appearance::text::is_space;
using appearance::text::next_char;
using appearance::text::trim;

std::pair<std::optional<std::string>, std::string> parse_last_sign_in(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  std::optional<std::string> method;
  if (!lines.empty() && (lines[0] == "email" || lines[0] == "github" || lines[0] == "google"))
    method = std::string(lines[0]);
  std::string email;
  if (lines.size() > 1 && looks_like_email(lines[1])) email = std::string(lines[1]);
  return {method, email};
}

std::string last_sign_in_text(std::string_view method, const std::optional<std::string>& email) {
  std::string out(method);
  out += '\n';
  // The address is written only for the e-mail method. A browser sign-in leaves the second line
  // blank, as in "github\n\n".
  if (method == "email" && email) out += *email;
  out += '\n';
  return out;
}

bool looks_like_email(std::string_view text) {
  const std::string_view t = trim(text);
  const auto at = t.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view d = t.substr(at + 1);
  if (d.find('.') == std::string_view::npos || d.front() == '.' || t.back() == '.') return false;
  for (std::size_t i = 0; i < t.size();)
    if (is_space(next_char(t, i))) return false;
  // Counts bytes, so 254 is the longest accepted.
  return t.size() < 255;
}

// hello has no way back because the user is already signed in by then.
std::optional<OnboardingStep> back_of(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::sign_in: return OnboardingStep::welcome;
    case OnboardingStep::code: return OnboardingStep::sign_in;
    case OnboardingStep::name: return OnboardingStep::hello;
    case OnboardingStep::folder: return OnboardingStep::name;
    case OnboardingStep::welcome:
    case OnboardingStep::hello: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ui::onboarding
