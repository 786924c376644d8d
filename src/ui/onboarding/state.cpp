// The onboarding record: presets, the remembered sign-in, the e-mail shape
// test and the step order.
#include "ui/onboarding/state.hpp"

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
  return "welcome";
}

Onboarding Onboarding::preset(OnboardingStep step, std::optional<std::string> notice, base::Instant now) {
  Onboarding o;
  o.step = step;
  o.notice = std::move(notice);
  o.step_at = now;
  return o;
}

Onboarding Onboarding::with_memory(Onboarding preset, const std::filesystem::path& folder) {
  std::string text;
  if (auto bytes = base::read_file(folder / "last-sign-in", 64 * 1024)) text = std::move(*bytes);
  auto [method, email] = parse_last_sign_in(text);
  preset.last_method = std::move(method);
  preset.email = std::move(email);
  return preset;
}

void Onboarding::drop_task() {
  if (task) {
    if (auto* b = std::get_if<Task::Browser>(&task->job); b && b->cancel) b->cancel->store(true);
  }
  task.reset();
}

namespace {

// Decodes one UTF-8 scalar at `i`; invalid bytes count as themselves.
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + std::size_t(len) > s.size()) len = 1;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + std::size_t(k)]);
    if ((cb & 0xc0) != 0x80) {
      len = 1;
      c = b;
      break;
    }
    c = (c << 6) | (cb & 0x3f);
  }
  i += std::size_t(len);
  return c;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  // Leading white space.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!is_space(next_char(s, j))) break;
    i = j;
  }
  s.remove_prefix(i);
  // Trailing: walk forward, remembering where the last non-space ended.
  std::size_t end = 0;
  for (std::size_t k = 0; k < s.size();) {
    const char32_t c = next_char(s, k);
    if (!is_space(c)) end = k;
  }
  return s.substr(0, end);
}

}  // namespace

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
  return t.size() < 255;
}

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
