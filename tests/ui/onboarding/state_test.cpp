// The onboarding record: the remembered sign-in, the e-mail shape test and
// the way back through the steps.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <thread>

#include "ui/onboarding/browser_link.hpp"
#include "ui/onboarding/state.hpp"

using namespace ui::onboarding;

namespace {

TEST(OnboardingMemory, LastSignInFile) {
  struct Case {
    std::string text;
    std::optional<std::string> method;
    std::string email;
  };
  const Case cases[] = {
      {"github\n\n", "github", ""},
      {"email\r\nada@example.com\r\n", "email", "ada@example.com"},
      {"Email\nada@example.com\n", std::nullopt, "ada@example.com"},  // the method matches exactly
      {"email\nnot-an-address\n", "email", ""},
      {"google", "google", ""},  // no line end
      {"", std::nullopt, ""},
      {"github\nada@example.com", "github", "ada@example.com"},
  };
  for (const auto& c : cases) {
    const auto [method, email] = parse_last_sign_in(c.text);
    EXPECT_EQ(method, c.method) << c.text;
    EXPECT_EQ(email, c.email) << c.text;
  }
  EXPECT_EQ(last_sign_in_text("email", "ada@example.com"), "email\nada@example.com\n");
  EXPECT_EQ(last_sign_in_text("github", "gh@example.com"), "github\n\n");
  EXPECT_EQ(last_sign_in_text("email", std::nullopt), "email\n\n");
}

TEST(OnboardingMemory, WithMemoryReadsTheFileAndKeepsThePreset) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm-onb-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "last-sign-in") << "email\nada@example.com\n";
  const auto now = base::Instant{} + std::chrono::seconds(5);
  auto o = Onboarding::with_memory(Onboarding::preset(OnboardingStep::sign_in, "You're signed out. Sign in to continue.", now), dir);
  EXPECT_EQ(o.last_method, "email");
  EXPECT_EQ(o.email, "ada@example.com");
  EXPECT_EQ(o.step, OnboardingStep::sign_in);
  EXPECT_EQ(o.notice, "You're signed out. Sign in to continue.");
  EXPECT_EQ(o.step_at, now);
  // A missing file leaves both empty.
  std::filesystem::remove_all(dir);
  o = Onboarding::with_memory(Onboarding::preset(OnboardingStep::welcome, std::nullopt, now), dir);
  EXPECT_FALSE(o.last_method);
  EXPECT_EQ(o.email, "");
}

TEST(OnboardingEmail, LooksLikeEmail) {
  const std::string local(250, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"ada@example.com", true},
      {"  ada@example.com \t", true},  // surrounding space is ignored
      {"@a.b", false},                 // the "@" first
      {"a@.b", false},                 // the domain starts with "."
      {"a@b.", false},                 // ends with "."
      {"a@b", false},                  // no "." after the "@"
      {"a da@b.c", false},             // inner space
      {"a\xc2\xa0" "da@b.c", false},   // inner no-break space (Unicode white space)
      {"a@b@c.d", true},               // a second "@" after the first
      {local + "@b.c", true},          // 254 bytes
      {local + "a@b.c", false},        // 255 bytes
      {"", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(looks_like_email(text), ok) << text;
}

TEST(OnboardingSteps, BackMatrix) {
  const std::pair<OnboardingStep, std::optional<OnboardingStep>> cases[] = {
      {OnboardingStep::welcome, std::nullopt},
      {OnboardingStep::sign_in, OnboardingStep::welcome},
      {OnboardingStep::code, OnboardingStep::sign_in},
      {OnboardingStep::hello, std::nullopt},
      {OnboardingStep::name, OnboardingStep::hello},
      {OnboardingStep::folder, OnboardingStep::name},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(back_of(from), to) << step_name(from);
}

TEST(OnboardingSteps, DroppingABrowserTaskCancelsItsJob) {
  ui::Jobs jobs;
  // The job waits for the browser until it is asked to stop.
  auto job = jobs.run([](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any never;
    std::unique_lock lock(mu);
    never.wait(lock, stop, [] { return false; });
    return SignInResult(base::fail("cancelled"));
  });
  Onboarding o;
  o.task = Task{Task::Browser{job, account::oauth::Provider::GitHub}};
  EXPECT_TRUE(o.browser_pending());
  o.drop_task();
  EXPECT_FALSE(o.task);
  while (!job.done()) std::this_thread::yield();  // ends only once cancelled
  auto got = job.take();
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());
}

}  // namespace

// A browser that didn't open leaves its link to open by hand; only the latest
// sign-in counts, and an opened browser leaves nothing.
TEST(BrowserLink, OnlyTheLatestUnopenedSignInShowsItsLink) {
  using ui::onboarding::unopened_link;
  using ui::onboarding::watch_browser;
  int wakes = 0;
  const base::Waker wake([&wakes] { ++wakes; });
  auto opened = watch_browser("https://example.test/a", wake);
  opened(true);
  EXPECT_EQ(unopened_link(), std::nullopt);
  auto stale = watch_browser("https://example.test/b", wake);
  auto latest = watch_browser("https://example.test/c", wake);
  stale(false);
  EXPECT_EQ(unopened_link(), std::nullopt);
  latest(false);
  EXPECT_EQ(unopened_link(), "https://example.test/c");
  EXPECT_EQ(wakes, 1);
  (void)watch_browser("https://example.test/d", wake);
  EXPECT_EQ(unopened_link(), std::nullopt);
}
