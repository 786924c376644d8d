// The update state and scheduling with fake check and download jobs: the
// transitions of the check and install states, the automatic check and
// download, the restart after a requested download, and the repaint timer.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/bundle.hpp"
#include "ui/update/state.hpp"
#include "update/fake_bundle.hpp"

namespace {

namespace fs = std::filesystem;
namespace uu = ui::updates;
using namespace std::chrono_literals;

// Drives ui::updates::Updates through its check and install states with fake jobs and a fake
// shell. The tests pass the time into tick() and start(), so hours of schedule run without
// waiting. A job takes its answer from the fixture, and the next tick moves that result into the
// state and may start the following job. Tests set the answer first, start the work, let it finish
// with frame() and then inspect the variants, the counters and the requested repaints. A separate
// table covers the sentence that warns what a restart costs.
uu::Release rel(const std::string& v) { return {v, "notes " + v, "https://example/" + v}; }

class StateTest : public ::testing::Test {
 protected:
  // Declared first, so destroyed last: the jobs still running end first.
  ui::Jobs runner;
  qmtest::TempDir tmp;
  qmtest::TestKey key = qmtest::TestKey::make();
  fs::path app = qmtest::make_bundle(tmp.path() / "Applications", {qmtest::kIdentifier, "0.2.1"}, key);
  // Every test's clock starts here. Only differences from it matter, and no test reads the real
  // time for the schedule.
  base::Instant t0 = base::Instant{} + 1000s;

  // What the fake jobs answer; a job that finds no answer ends without one.
  std::mutex mu;
  std::optional<uu::CheckMessage> check_answer;
  std::optional<uu::DownloadMessage> fetch_answer;
  int checks = 0, fetches = 0, spawns = 0;
  // Read through j.release_key at each call, so clearing it after jobs() was built still takes
  // effect.
  std::string key_text;

  // What the fake shell saw.
  int closes = 0;
  std::vector<std::chrono::milliseconds> repaints;
  std::optional<std::string> cost;

  void SetUp() override { key_text = key.public_hex; }

  // The lambdas hold the fixture pointer rather than copies of the answers, so one Updates can get
  // different answers from one check to the next. With installable false, locate gives the
  // kMoveToApplications error instead of the bundle path.
  uu::Jobs jobs(bool installable = true) {
    uu::Jobs j;
    j.check = [this]() -> uu::CheckMessage {
      std::lock_guard lock(mu);
      ++checks;
      if (!check_answer) throw std::runtime_error("lost");
      return *check_answer;
    };
    j.fetch = [this](const fs::path&, platform::http::Progress& p) -> uu::DownloadMessage {
      std::lock_guard lock(mu);
      ++fetches;
      // Set before the possible throw, so the progress reads 4 of 10 even for a download that ends
      // without an answer.
      p.total = 10;
      p.received = 4;
      if (!fetch_answer) throw std::runtime_error("lost");
      return *fetch_answer;
    };
    if (installable)
      j.locate = [this] { return std::expected<fs::path, std::string>(app); };
    else
      j.locate = [] {
        return std::expected<fs::path, std::string>(std::unexpected(std::string(platform::bundle::kMoveToApplications)));
      };
    j.release_key = [this] { return key_text; };
    // Counts the call and reports success without starting anything, which lets a restart reach
    // Restarting.
    j.spawn = [this](const std::vector<std::string>&) -> base::Status {
      ++spawns;
      return {};
    };
    j.pid = [] { return 1L; };
    return j;
  }

  // With ctx false, window and repaint_after stay unset, as in a run without a GUI. The restart
  // cost is read from the fixture at each call, so a test can change it between the request and
  // the end of the download.
  uu::Shell shell(bool live = true, bool ctx = true) {
    uu::Shell s;
    s.live = live;
    s.runner = &runner;
    if (ctx) {
      s.window = true;
      s.repaint_after = [this](std::chrono::milliseconds d) { repaints.push_back(d); };
    }
    s.restart_cost = [this] { return cost; };
    s.close_window = [this] { ++closes; };
    return s;
  }

  template <class T>
  static void wait_for(const ui::Job<T>& rx) {
    // Returns as soon as the job ends; the bound only ends a hung job.
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (rx && !rx.done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  }
  // A check that runs until the test ends.
  std::promise<void> never;
  std::shared_future<void> never_ends = never.get_future().share();
  // The job waits on its own copy of the future. When the fixture is destroyed, the promise goes
  // before the runner and breaks, which wakes the wait; the job then throws and ends, so the
  // runner isn't left with a blocked job.
  uu::check::Checking endless_check() {
    return {runner.run([f = never_ends]() -> uu::CheckMessage {
      f.wait();
      throw std::runtime_error("the test ended");
    })};
  }
  // Lets the running jobs finish, then runs one frame.
  void frame(uu::Updates& u, base::Instant now, const uu::Shell& s) {
    if (auto* c = std::get_if<uu::check::Checking>(&u.check)) wait_for(c->rx);
    if (auto* d = std::get_if<uu::install::Downloading>(&u.install)) wait_for(d->rx);
    u.tick(now, s);
  }
  void answer_check(uu::CheckMessage m) {
    std::lock_guard lock(mu);
    check_answer = std::move(m);
  }
  void answer_fetch(uu::DownloadMessage m) {
    std::lock_guard lock(mu);
    fetch_answer = std::move(m);
  }
  // A check can answer in three ways: a release, an empty optional when nothing is newer, or an
  // error text. This helper and the next two build one each.
  static uu::CheckMessage newer(const std::string& v) { return std::optional<uu::Release>(rel(v)); }
  static uu::CheckMessage none() { return std::optional<uu::Release>(); }
  static uu::CheckMessage failure(std::string_view s) { return std::unexpected(std::string(s)); }
  // No bundle is created at this path. The fake spawn never runs a script that would need it.
  uu::DownloadMessage staged(const std::string& v) {
    return std::optional<platform::update::Staged>(platform::update::Staged{rel(v), tmp.path() / "cache" / v});
  }

  template <class T>
  static bool is(const uu::Check& c) { return std::holds_alternative<T>(c); }
  template <class T>
  static bool is(const uu::Install& i) { return std::holds_alternative<T>(i); }
  static std::string failed(const uu::Install& i) {
    auto* f = std::get_if<uu::install::Failed>(&i);
    return f ? f->message : "(not failed)";
  }
};

TEST_F(StateTest, CanInstallDecision) {
  auto u = uu::Updates::create(true, t0, jobs());
  ASSERT_TRUE(u.bundle);
  EXPECT_EQ(*u.bundle, app);
  EXPECT_TRUE(is<uu::check::Idle>(u.check));
  EXPECT_TRUE(is<uu::install::Idle>(u.install));
  // Due at once, so the first live tick starts a check.
  EXPECT_EQ(u.next_check, t0);
  EXPECT_EQ(u.newest(), std::nullopt);

  key_text.clear();  // a build without a release key
  // The bundle itself is fine here; the empty key alone makes the copy not installable.
  EXPECT_EQ(uu::Updates::create(true, t0, jobs()).bundle.error(), platform::bundle::kNotInstalled);
  key_text = key.public_hex;
  auto moved = uu::Updates::create(true, t0, jobs(false));
  EXPECT_EQ(moved.bundle.error(), platform::bundle::kMoveToApplications);
  // Such a copy still checks, but never downloads by itself.
  answer_check(newer("0.3.0"));
  frame(moved, t0, shell());
  frame(moved, t0, shell());
  EXPECT_TRUE(is<uu::check::Available>(moved.check));
  EXPECT_TRUE(is<uu::install::Idle>(moved.install));
  // An explicit request shows the reason as a failure, where the automatic path stayed Idle.
  moved.download(true, runner);
  EXPECT_EQ(failed(moved.install), platform::bundle::kMoveToApplications);
}

TEST_F(StateTest, AutomaticCheckSchedule) {
  answer_check(none());
  auto u = uu::Updates::create(true, t0, jobs());
  u.tick(t0, shell(false));  // not live: nothing starts
  EXPECT_TRUE(is<uu::check::Idle>(u.check));
  u.tick(t0, shell());  // the first frame checks
  ASSERT_TRUE(is<uu::check::Checking>(u.check));
  EXPECT_EQ(u.next_check, t0 + uu::kCheckInterval);
  u.start(t0 + 5s, runner);  // refused while checking, next_check unchanged
  EXPECT_EQ(u.next_check, t0 + uu::kCheckInterval);
  frame(u, t0 + 1s, shell());
  ASSERT_TRUE(is<uu::check::UpToDate>(u.check));
  EXPECT_EQ(std::get<uu::check::UpToDate>(u.check).at, t0 + 1s);
  EXPECT_EQ(checks, 1);

  u.tick(t0 + uu::kCheckInterval - 1s, shell());
  EXPECT_FALSE(is<uu::check::Checking>(u.check));
  // A manual check postpones the automatic one.
  u.start(t0 + uu::kCheckInterval - 1s, runner);
  // Started at t0 + interval - 1 s, so the next one is due a full interval later, at t0 + 2 *
  // interval - 1 s.
  EXPECT_EQ(u.next_check, t0 + 2 * uu::kCheckInterval - 1s);
  frame(u, t0 + uu::kCheckInterval, shell());
  // One second past the original due time of t0 + interval, yet nothing starts, because the manual
  // check moved it.
  u.tick(t0 + uu::kCheckInterval + 1s, shell());
  EXPECT_FALSE(is<uu::check::Checking>(u.check));
  EXPECT_EQ(checks, 2);

  // Automatic updates off: nothing by itself, a manual check still works.
  auto off = uu::Updates::create(false, t0, jobs());
  off.tick(t0 + 100 * uu::kCheckInterval, shell());
  EXPECT_TRUE(is<uu::check::Idle>(off.check));
  off.start(t0, runner);
  frame(off, t0, shell());
  EXPECT_TRUE(is<uu::check::UpToDate>(off.check));
}

TEST_F(StateTest, CheckResultsTable) {
  struct Case {
    const char* name;
    bool had_release;  // 0.3.0 was available when the check began
    // An answer that says nothing is newer drops a known release. An error, kNotAvailable or a
    // lost job keeps it and hides the failure; without a known release, kNotAvailable counts as up
    // to date and the others show as Failed.
    std::optional<uu::CheckMessage> answer;  // none: the thread ends without a word
    enum { UpToDate, Available, Failed } want;
    const char* want_text;  // Available: version; Failed: message
  };
  const std::string na(platform::update::kNotAvailable);
  const Case cases[] = {
      {"no newer", false, none(), Case::UpToDate, ""},
      {"no newer after one", true, none(), Case::UpToDate, ""},
      {"newer", false, newer("0.4.0"), Case::Available, "0.4.0"},
      {"not available", false, failure(na), Case::UpToDate, ""},
      {"not available, known", true, failure(na), Case::Available, "0.3.0"},
      {"network", false, failure("Couldn't reach."), Case::Failed, "Couldn't reach."},
      {"network, known", true, failure("Couldn't reach."), Case::Available, "0.3.0"},
      {"lost", false, std::nullopt, Case::Failed, "The update check stopped unexpectedly."},
      {"lost, known", true, std::nullopt, Case::Available, "0.3.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Automatic updates are off, so the start() below is the only thing that begins a check and no
    // download follows.
    auto u = uu::Updates::create(false, t0, jobs());
    if (c.had_release) u.check = uu::check::Available{rel("0.3.0")};
    {
      std::lock_guard lock(mu);
      check_answer = c.answer;
    }
    u.start(t0, runner);
    ASSERT_TRUE(is<uu::check::Checking>(u.check));
    // While it runs, the known release stays the newest.
    EXPECT_EQ(u.newest().has_value(), c.had_release);
    frame(u, t0 + 2s, shell());
    // Whatever the outcome, the release held during the check must be gone from here. If it is
    // kept, it lives in check as Available.
    EXPECT_FALSE(u.previous.has_value());
    switch (c.want) {
      case Case::UpToDate:
        ASSERT_TRUE(is<uu::check::UpToDate>(u.check));
        EXPECT_EQ(std::get<uu::check::UpToDate>(u.check).at, t0 + 2s);
        break;
      case Case::Available:
        ASSERT_TRUE(is<uu::check::Available>(u.check));
        EXPECT_EQ(std::get<uu::check::Available>(u.check).release.version, c.want_text);
        break;
      case Case::Failed:
        ASSERT_TRUE(is<uu::check::Failed>(u.check));
        EXPECT_EQ(std::get<uu::check::Failed>(u.check).message, c.want_text);
        break;
    }
    EXPECT_TRUE(is<uu::install::Idle>(u.install));  // auto off: no download
  }
}

TEST_F(StateTest, AutomaticDownloadOnlyForSomethingNew) {
  answer_fetch(staged("0.3.0"));
  auto u = uu::Updates::create(true, t0, jobs());
  answer_check(newer("0.3.0"));
  // Three frames carry the chain: this one starts the check, the second takes 0.3.0 and starts the
  // download, the third takes the staged copy and becomes Ready.
  frame(u, t0, shell());
  frame(u, t0, shell());
  ASSERT_TRUE(is<uu::install::Downloading>(u.install));
  EXPECT_FALSE(std::get<uu::install::Downloading>(u.install).requested);
  frame(u, t0, shell());
  ASSERT_TRUE(is<uu::install::Ready>(u.install));
  EXPECT_EQ(std::get<uu::install::Ready>(u.install).version, "0.3.0");
  EXPECT_EQ(closes, 0);  // not requested: no restart
  EXPECT_EQ(fetches, 1);

  // The same version again: no second download. A newer one: a download.
  u.start(t0, runner);
  frame(u, t0, shell());
  EXPECT_TRUE(is<uu::install::Ready>(u.install));
  answer_check(newer("0.4.0"));
  u.start(t0, runner);
  frame(u, t0, shell());
  EXPECT_TRUE(is<uu::install::Downloading>(u.install));
  // A failed re-check keeps the release and starts no download.
  frame(u, t0, shell());
  answer_check(failure("Couldn't reach."));
  int before = fetches;
  // Puts the install state where a new automatic download would be visible: it would replace
  // Failed and raise the fetch count.
  u.install = uu::install::Failed{"x"};
  u.start(t0, runner);
  frame(u, t0, shell());
  EXPECT_TRUE(is<uu::check::Available>(u.check));
  EXPECT_TRUE(is<uu::install::Failed>(u.install));
  EXPECT_EQ(fetches, before);
}

TEST_F(StateTest, DownloadResultsTable) {
  struct Case {
    const char* name;
    std::optional<uu::DownloadMessage> answer;
    bool requested;
    // The cost when the user asked and the cost when the download ends. The restart goes ahead
    // only if they are equal: none then and "Your terminal will close." now stops at Ready, so the
    // user isn't surprised by a closing terminal.
    std::optional<std::string> cost_then, cost_now;
    enum { Ready, Restarting, Idle, Failed } want;
    const char* text;
  };
  const Case cases[] = {
      {"staged", staged("0.3.0"), false, {}, {}, Case::Ready, ""},
      {"staged, asked, nothing open", staged("0.3.0"), true, {}, {}, Case::Restarting, ""},
      {"staged, asked, same cost", staged("0.3.0"), true, "Your terminal will close.", "Your terminal will close.",
       Case::Restarting, ""},
      {"staged, asked, terminal opened since", staged("0.3.0"), true, {}, "Your terminal will close.", Case::Ready, ""},
      {"nothing newer", std::optional<uu::DownloadMessage>(std::optional<platform::update::Staged>()), true, {}, {},
       Case::Idle, ""},
      {"failure", uu::DownloadMessage(std::unexpected(std::string("Couldn't unpack the update."))), true, {}, {},
       Case::Failed, "Couldn't unpack the update."},
      {"lost", std::nullopt, false, {}, {}, Case::Failed, "The download stopped unexpectedly."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    closes = spawns = 0;
    {
      std::lock_guard lock(mu);
      fetch_answer = c.answer;
    }
    auto u = uu::Updates::create(false, t0, jobs());
    // A check that doesn't finish by itself, so a change of the check state after the tick can
    // only come from the download's result.
    u.check = endless_check();
    cost = c.cost_then;
    if (c.requested) u.install_update(shell());
    else u.download(false, runner);
    ASSERT_TRUE(is<uu::install::Downloading>(u.install));
    EXPECT_EQ(std::get<uu::install::Downloading>(u.install).requested, c.requested);
    cost = c.cost_now;
    // Points into u.install, so the progress has to be read before the tick replaces that state.
    // frame() isn't used here because it would also wait for the endless check, up to its 120 s
    // bound.
    auto* d = std::get_if<uu::install::Downloading>(&u.install);
    wait_for(d->rx);
    EXPECT_EQ(d->total(), 10u);
    EXPECT_EQ(d->done(), 4u);
    u.tick(t0 + 3s, shell());
    switch (c.want) {
      case Case::Ready:
        EXPECT_TRUE(is<uu::install::Ready>(u.install));
        EXPECT_TRUE(is<uu::check::Available>(u.check));  // replaces the running check
        EXPECT_EQ(closes, 0);
        break;
      case Case::Restarting:
        EXPECT_TRUE(is<uu::install::Restarting>(u.install)) << failed(u.install);
        EXPECT_EQ(spawns, 1);
        EXPECT_EQ(closes, 1);
        break;
      case Case::Idle:
        EXPECT_TRUE(is<uu::install::Idle>(u.install));
        // A download that finds nothing newer also settles the check, replacing the one still
        // running.
        EXPECT_TRUE(is<uu::check::UpToDate>(u.check));
        break;
      case Case::Failed:
        EXPECT_EQ(failed(u.install), c.text);
        break;
    }
  }
}

TEST_F(StateTest, DownloadAndInstallRequests) {
  auto u = uu::Updates::create(false, t0, jobs());
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  std::atomic<int> downloads{0};
  // Held at the gate so that the state stays Downloading through the three calls below.
  u.jobs.fetch = [opened, &downloads](const fs::path&, platform::http::Progress&) -> uu::DownloadMessage {
    ++downloads;
    opened.wait();
    return std::unexpected(std::string("x"));
  };
  u.download(false, runner);
  u.install_update(shell());  // while downloading: marks it requested
  EXPECT_TRUE(std::get<uu::install::Downloading>(u.install).requested);
  u.download(false, runner);  // never clears it
  EXPECT_TRUE(std::get<uu::install::Downloading>(u.install).requested);
  gate.set_value();
  frame(u, t0, shell());
  EXPECT_EQ(failed(u.install), "x");
  while (runner.running() > 0) std::this_thread::yield();
  // Read only after the runner is empty, so a wrongly started second job would have been counted.
  EXPECT_EQ(downloads, 1);  // no second download was started

  u.install = uu::install::Restarting{};
  // A restart under way ignores further requests.
  u.download(true, runner);
  EXPECT_TRUE(is<uu::install::Restarting>(u.install));

  // Ready with an older version than the newest known: a new requested download.
  answer_fetch(staged("0.4.0"));
  // Puts the fixture's fetch back; the gated one would answer "x" again.
  u.jobs.fetch = jobs().fetch;
  u.install = uu::install::Ready{"0.3.0", tmp.path() / "cache/0.3.0"};
  u.check = uu::check::Available{rel("0.4.0")};
  cost = "Your 2 terminals will close and you'll leave the shared session.";
  u.install_update(shell());
  EXPECT_EQ(u.confirmed_cost, cost);
  ASSERT_TRUE(is<uu::install::Downloading>(u.install));
  EXPECT_TRUE(std::get<uu::install::Downloading>(u.install).requested);
  // The cost hasn't changed since install_update recorded it, so the finished download goes
  // straight on to the restart.
  frame(u, t0, shell());
  EXPECT_TRUE(is<uu::install::Restarting>(u.install)) << failed(u.install);

  // Ready with the newest version: restart at once.
  spawns = closes = 0;
  u.install = uu::install::Ready{"0.4.0", tmp.path() / "cache/0.4.0"};
  cost.reset();
  u.install_update(shell());
  EXPECT_EQ(u.confirmed_cost, std::nullopt);
  EXPECT_TRUE(is<uu::install::Restarting>(u.install));
  EXPECT_EQ(spawns, 1);
  EXPECT_EQ(closes, 1);
}

TEST_F(StateTest, RepaintTimer) {
  answer_check(none());
  auto u = uu::Updates::create(true, t0, jobs());
  u.tick(t0, shell());  // starts the check
  ASSERT_EQ(repaints.size(), 1u);
  // A running check asks for a repaint every 250 ms so that its result is picked up soon.
  EXPECT_EQ(repaints.back(), 250ms);
  frame(u, t0, shell());
  EXPECT_EQ(repaints.back(), 5000ms);  // at least every 5 s
  u.tick(t0 + uu::kCheckInterval - 2s, shell());
  // The check is due in 2 s, which is less than the 5 s cap, so the timer is set to the 2 s left.
  EXPECT_EQ(repaints.back(), 2000ms);  // the time left when it is shorter

  std::promise<void> gate;
  auto opened = gate.get_future().share();
  std::atomic<int> downloads{0};
  u.jobs.fetch = [opened, &downloads](const fs::path&, platform::http::Progress&) -> uu::DownloadMessage {
    ++downloads;
    opened.wait();
    return std::unexpected(std::string("x"));
  };
  u.download(false, runner);
  u.tick(t0, shell());
  EXPECT_NE(repaints.back(), 250ms);  // a background download gets no ticks
  // Doesn't start a second job: it marks the running download as requested, and from then on it
  // gets the quick repaints.
  u.download(true, runner);
  u.tick(t0, shell());
  EXPECT_EQ(repaints.back(), 250ms);
  gate.set_value();
  frame(u, t0, shell());

  auto off = uu::Updates::create(false, t0, jobs());
  repaints.clear();
  off.tick(t0, shell());
  // With automatic updates off and nothing running, no future moment needs a frame, so no timer is
  // set.
  EXPECT_TRUE(repaints.empty());
  off.start(t0, runner);
  off.tick(t0, shell());
  EXPECT_EQ(repaints, std::vector<std::chrono::milliseconds>{250ms});
  // repaint_after is empty here and calling it would throw, so the tick has to get by without it.
  frame(off, t0, shell(true, false));  // no GUI context: no timer
  EXPECT_EQ(repaints.size(), 1u);
}

}  // namespace

namespace {

TEST(RestartCost, Table) {
  using R = uu::SessionRole;
  struct Case {
    std::size_t terminals;
    R session;
    std::optional<std::string> want;
  };
  // No terminals and no session gives no text at all, which means a restart costs nothing. The
  // number appears from 2 up, and the session part starts with a capital only when it stands
  // alone.
  const Case cases[] = {
      {0, R::None, std::nullopt},
      {0, R::Hosting, "The session you're hosting ends."},
      {0, R::Guest, "You'll leave the shared session."},
      {1, R::None, "Your terminal will close."},
      {1, R::Hosting, "Your terminal will close and the session you're hosting ends."},
      {1, R::Guest, "Your terminal will close and you'll leave the shared session."},
      {2, R::Guest, "Your 2 terminals will close and you'll leave the shared session."},
      {3, R::None, "Your 3 terminals will close."},
      {3, R::Hosting, "Your 3 terminals will close and the session you're hosting ends."},
      {3, R::Guest, "Your 3 terminals will close and you'll leave the shared session."},
  };
  for (const auto& c : cases) EXPECT_EQ(uu::restart_cost(c.terminals, c.session), c.want) << c.terminals;
}

}  // namespace
