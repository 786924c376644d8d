// The account upkeep's state machines, driven with jobs ended by hand and a manual
// clock: registration, team refresh, the sign-out sequence, and the small
// rules around them (names, avatar.json).
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <stdexcept>
#include <thread>

#include "ui/account/state.hpp"
#include "ui/account/team_words.hpp"

namespace {

using namespace ui::accounts;
using namespace std::chrono_literals;
using ::account::model::Session;

base::Instant t0() { return base::Instant(std::chrono::seconds(100)); }

// Jobs on a real runner that the test ends by hand, each with the value it
// is handed or without one (the work throws).
template <class T>
class HandEnded {
 public:
  ui::Job<T> start() {
    answers_.emplace_back();
    auto job = runner_.run([answer = answers_.back().get_future()]() mutable -> T {
      auto v = answer.get();
      if (!v) throw std::runtime_error("ended without a value");
      return std::move(*v);
    });
    seen_.push_back(job);
    return job;
  }
  // Ends job `i` and waits until it has.
  void end(std::size_t i, std::optional<T> value) {
    answers_[i].set_value(std::move(value));
    while (!seen_[i].done()) std::this_thread::yield();
  }
  std::size_t started() const { return answers_.size(); }

 private:
  ui::Jobs runner_;  // destroyed last: the unanswered jobs end first
  std::deque<std::promise<std::optional<T>>> answers_;
  std::deque<ui::Job<T>> seen_;  // copies of the handles, to see them end
};

Session session_for(const std::string& user) {
  Session s;
  s.access_token = "token";
  s.user.id = user;
  return s;
}

// ---- Registration ------------------------------------------------------------

struct FakeRegistrations {
  HandEnded<Registration> jobs;  // the jobs started, oldest first
  int started = 0;
  bool refuse_to_start = false;
  std::function<ui::Job<Registration>()> starter() {
    return [this]() -> ui::Job<Registration> {
      if (refuse_to_start) return {};
      ++started;
      return jobs.start();
    };
  }
};

TEST(Registration, OutcomesSettleOrRetryAfterAMinute) {
  struct Case {
    const char* name;
    std::optional<Registration> sent;  // none: the job ends without a word
    RegistrationStep step;
    bool done;
  };
  const Case cases[] = {
      {"registered", Registration::Registered, RegistrationStep::Registered, true},
      {"refused", Registration::Refused, RegistrationStep::Refused, true},
      {"failed", Registration::Failed, RegistrationStep::Failed, false},
      {"ended silently", std::nullopt, RegistrationStep::Failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistrationState r;
    r.due = t0();
    FakeRegistrations jobs;
    EXPECT_EQ(poll_registration(r, t0(), true, jobs.starter()), RegistrationStep::Started);
    // Running: nothing new starts, nothing is decided.
    EXPECT_EQ(poll_registration(r, t0() + 1s, true, jobs.starter()), RegistrationStep::Idle);
    EXPECT_EQ(jobs.started, 1);
    jobs.jobs.end(0, c.sent);
    // The frame that takes the outcome starts nothing else.
    EXPECT_EQ(poll_registration(r, t0() + 2s, true, jobs.starter()), c.step);
    EXPECT_EQ(r.done, c.done);
    EXPECT_FALSE(r.rx);
    EXPECT_EQ(jobs.started, 1);
    // A failure waits 60 s from its outcome; a settled one never retries.
    EXPECT_EQ(poll_registration(r, t0() + 61s, true, jobs.starter()), RegistrationStep::Idle);
    EXPECT_EQ(poll_registration(r, t0() + 62s, true, jobs.starter()),
              c.done ? RegistrationStep::Idle : RegistrationStep::Started);
  }
}

TEST(Registration, WaitsForASessionAndForTheStarter) {
  RegistrationState r;
  r.due = t0();
  FakeRegistrations jobs;
  EXPECT_EQ(poll_registration(r, t0(), false, jobs.starter()), RegistrationStep::Idle);
  jobs.refuse_to_start = true;  // e.g. the key is not in the keyring
  EXPECT_EQ(poll_registration(r, t0() + 1s, true, jobs.starter()), RegistrationStep::Idle);
  EXPECT_EQ(jobs.started, 0);
  jobs.refuse_to_start = false;
  // Tried again on the very next frame, not a minute later.
  EXPECT_EQ(poll_registration(r, t0() + 2s, true, jobs.starter()), RegistrationStep::Started);
}

TEST(Registration, ResetsForgetTheRunningAttemptAndStartAtOnce) {
  RegistrationState r;
  r.due = t0();
  FakeRegistrations jobs;
  ASSERT_EQ(poll_registration(r, t0(), true, jobs.starter()), RegistrationStep::Started);
  jobs.jobs.end(0, Registration::Refused);
  ASSERT_EQ(poll_registration(r, t0() + 1s, true, jobs.starter()), RegistrationStep::Refused);
  // Sign-in or sign-out: settled no more, due now.
  reset_registration(r, t0() + 5s);
  EXPECT_EQ(poll_registration(r, t0() + 5s, true, jobs.starter()), RegistrationStep::Started);
  // A reset while a job runs: its outcome is never seen.
  reset_registration(r, t0() + 6s);
  jobs.jobs.end(jobs.jobs.started() - 1, Registration::Registered);
  EXPECT_EQ(poll_registration(r, t0() + 6s, true, jobs.starter()), RegistrationStep::Started);
  EXPECT_FALSE(r.done);
  EXPECT_EQ(jobs.started, 3);
}

TEST(Registration, RefusalIsRecognisedByTheServersSentence) {
  EXPECT_EQ(classify("This computer was removed from your account. Sign in again to add it."), Registration::Refused);
  EXPECT_EQ(classify("You already have 20 Macs registered."), Registration::Refused);
  EXPECT_EQ(classify("The quillmesh servers took too long to answer. Try again."), Registration::Failed);
  EXPECT_EQ(classify("Too many requests. Wait a moment and try again."), Registration::Failed);
  EXPECT_EQ(classify("20 macs registered"), Registration::Failed);  // the server's words, exactly
}

TEST(Registration, ComputerNameIsTrimmedAndCut) {
  EXPECT_EQ(computer_name("  Studio laptop\n"), "Studio laptop");
  EXPECT_EQ(computer_name(" \t\n"), "computer");
  EXPECT_EQ(computer_name(""), "computer");
  std::string long_name;
  for (int i = 0; i < 50; ++i) long_name += "é";  // two bytes each
  for (int i = 0; i < 50; ++i) long_name += "x";
  const std::string cut = computer_name(long_name);
  EXPECT_EQ(cut.size(), 50u * 2 + 30u);  // 80 characters, none split
  EXPECT_EQ(cut.substr(cut.size() - 30), std::string(30, 'x'));
}

// ---- Team refresh ------------------------------------------------------------

struct FakeRefreshes {
  HandEnded<std::optional<TeamResult>> jobs;
  std::vector<std::string> users;  // whose session each refresh ran with
  StartRefresh starter() {
    return [this](const Session& s) {
      users.push_back(s.user.id);
      return jobs.start();
    };
  }
  void answer(std::size_t i, TeamResult result) { jobs.end(i, std::optional<TeamResult>(std::move(result))); }
  void fail(std::size_t i) { jobs.end(i, std::nullopt); }
  std::size_t started() const { return jobs.started(); }
};

TeamResult result_for(const std::string& user, std::size_t invites, const std::string& team = "") {
  TeamResult r;
  r.user_id = user;
  if (!team.empty()) r.team = ::account::team::TeamView{team, team, "owner", {}, {}, {}};
  for (std::size_t i = 0; i < invites; ++i) r.invites.push_back({"i" + std::to_string(i), "T", "A", "a@x", "member"});
  return r;
}

TEST(TeamRefresh, OneRunsOneQueuedAndOnlyTheLastIsApplied) {
  TeamRefresh r;
  FakeRefreshes jobs;
  const auto s = session_for("u1");
  // Two requests in one frame: one starts, one is queued.
  EXPECT_TRUE(refresh(r, t0(), s, jobs.starter()));
  EXPECT_FALSE(refresh(r, t0(), s, jobs.starter()));
  EXPECT_FALSE(refresh(r, t0(), s, jobs.starter()));  // folded into the same queued one
  EXPECT_TRUE(r.queued);
  EXPECT_EQ(jobs.started(), 1u);
  EXPECT_EQ(r.refreshed, t0() + 900s);
  // The first result is dropped and exactly one more refresh starts.
  jobs.answer(0, result_for("u1", 0, "old"));
  EXPECT_FALSE(poll_refresh(r, t0() + 1s, "u1", s, jobs.starter()));
  EXPECT_EQ(jobs.started(), 2u);
  EXPECT_FALSE(r.queued);
  EXPECT_FALSE(poll_refresh(r, t0() + 2s, "u1", s, jobs.starter()));  // not yet
  jobs.answer(1, result_for("u1", 0, "new"));
  auto got = poll_refresh(r, t0() + 3s, "u1", s, jobs.starter());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->team->id, "new");
  EXPECT_EQ(jobs.started(), 2u);
  EXPECT_FALSE(r.rx);
}

TEST(TeamRefresh, OpeningTheTeamTabRefreshesAtMostOnceInAFewSeconds) {
  TeamRefresh r;
  EXPECT_TRUE(refresh_on_team_tab(r, t0()));  // never refreshed
  FakeRefreshes jobs;
  const auto s = session_for("u1");
  ASSERT_TRUE(refresh(r, t0(), s, jobs.starter()));
  EXPECT_FALSE(refresh_on_team_tab(r, t0() + 10s));  // one runs
  jobs.answer(0, result_for("u1", 0, "t"));
  EXPECT_TRUE(poll_refresh(r, t0() + 1s, "u1", s, jobs.starter()));
  struct Case {
    std::chrono::milliseconds after_start;
    bool refresh;
  };
  for (const Case c : {Case{1s, false}, Case{4900ms, false}, Case{5s, true}, Case{600s, true}, Case{-1s, true}})
    EXPECT_EQ(refresh_on_team_tab(r, t0() + c.after_start), c.refresh) << c.after_start.count() << " ms";
}

TEST(TeamRefresh, AResultForSomeoneElseIsDroppedAndAskedForAgain) {
  TeamRefresh r;
  FakeRefreshes jobs;
  ASSERT_TRUE(refresh(r, t0(), session_for("u1"), jobs.starter()));
  jobs.answer(0, result_for("u1", 1));
  // Signed in as u2 meanwhile: dropped, and a refresh for u2 starts.
  EXPECT_FALSE(poll_refresh(r, t0() + 1s, "u2", session_for("u2"), jobs.starter()));
  ASSERT_EQ(jobs.users.size(), 2u);
  EXPECT_EQ(jobs.users[1], "u2");
  // Signed out meanwhile: dropped, and the new request does nothing.
  jobs.answer(1, result_for("u2", 1));
  EXPECT_FALSE(poll_refresh(r, t0() + 2s, "", std::nullopt, jobs.starter()));
  EXPECT_EQ(jobs.users.size(), 2u);
  EXPECT_FALSE(r.rx);
}

TEST(TeamRefresh, FailuresAndSignedOutRequests) {
  TeamRefresh r;
  r.refreshed = t0();
  FakeRefreshes jobs;
  // Signed out: nothing starts and the due time stays passed.
  EXPECT_FALSE(refresh(r, t0() + 5s, std::nullopt, jobs.starter()));
  EXPECT_EQ(r.refreshed, t0());
  // A failure that was not queued waits for its 900 s.
  ASSERT_TRUE(refresh(r, t0() + 10s, session_for("u1"), jobs.starter()));
  jobs.fail(0);
  EXPECT_FALSE(poll_refresh(r, t0() + 11s, "u1", session_for("u1"), jobs.starter()));
  EXPECT_EQ(r.refreshed, t0() + 910s);
  // A failure while queued makes the next one due at once.
  ASSERT_TRUE(refresh(r, t0() + 20s, session_for("u1"), jobs.starter()));
  refresh(r, t0() + 20s, session_for("u1"), jobs.starter());
  jobs.fail(1);
  EXPECT_FALSE(poll_refresh(r, t0() + 21s, "u1", session_for("u1"), jobs.starter()));
  EXPECT_FALSE(r.queued);
  EXPECT_EQ(r.refreshed, t0() + 21s);
  EXPECT_EQ(jobs.started(), 2u);
}

TEST(TeamRefresh, InviteToastOnlyWhenInvitationsGrow) {
  struct Case {
    std::size_t before, after;
    bool toast;
  };
  const Case cases[] = {{0, 1, true}, {1, 2, true}, {2, 1, false}, {1, 1, false}, {0, 0, false}};
  for (const auto& c : cases) {
    TeamData data;
    data.invites = result_for("u", c.before).invites;
    EXPECT_EQ(apply(data, result_for("u", c.after, "t")), c.toast) << c.before << " -> " << c.after;
    EXPECT_EQ(data.invites.size(), c.after);
    EXPECT_EQ(data.team->id, "t");
  }
}

// ---- Sign-out ----------------------------------------------------------------

struct FakeSignOut final : SignOutSteps {
  std::vector<std::string> log;
  bool in_session = true;
  std::optional<Session> current = session_for("u1");
  std::optional<net::secure::DeviceKey> key = net::secure::DeviceKey::generate().value();
  bool key_saves = true;
  bool sharing() override { return in_session; }
  void leave() override { log.push_back("leave"); }
  void drop_profile_fetch() override { log.push_back("drop profile fetch"); }
  void clear_style() override { log.push_back("clear style"); }
  void forget_team() override { log.push_back("forget team"); }
  std::optional<Session> session() override { return current; }
  std::optional<net::secure::DeviceKey> device_key() override { return key; }
  void forget_old_key(Session s, std::string hex) override {
    log.push_back("forget key " + s.user.id + " " + (hex == key->fingerprint() ? "old" : "other"));
  }
  bool new_device_key() override {
    log.push_back("new key");
    return key_saves;
  }
  void error_toast(std::string text) override { log.push_back("toast " + text); }
  void reset_registration() override { log.push_back("reset registration"); }
  void clear_device_owner() override { log.push_back("clear owner"); }
  void track(std::string event) override { log.push_back("track " + event); }
  void end_session() override { log.push_back("end session"); }
  void show_sign_in(std::string notice) override { log.push_back("sign in: " + notice); }
};

TEST(SignOut, StepsRunInOrderWithSharingStoppedFirst) {
  FakeSignOut f;
  sign_out(f);
  const std::vector<std::string> expected = {
      "leave", "drop profile fetch", "clear style", "forget team", "forget key u1 old", "new key",
      "reset registration", "clear owner", "track account.signed_out", "end session",
      "sign in: You're signed out. Sign in to continue."};
  EXPECT_EQ(f.log, expected);
}

TEST(SignOut, EveryLocalStepRunsWhateverIsMissing) {
  // A restored session not yet refreshed, no sharing, and a keyring that
  // refuses the new key: no forget request, a new key all the same, one toast.
  FakeSignOut f;
  f.in_session = false;
  f.current.reset();
  f.key_saves = false;
  sign_out(f);
  const std::vector<std::string> expected = {
      "drop profile fetch", "clear style", "forget team", "new key", "toast " + std::string(kNewKeyNotSaved),
      "reset registration", "clear owner", "track account.signed_out", "end session",
      "sign in: You're signed out. Sign in to continue."};
  EXPECT_EQ(f.log, expected);
  // No device key at all: still no forget request.
  FakeSignOut g;
  g.key.reset();
  sign_out(g);
  EXPECT_EQ(std::count_if(g.log.begin(), g.log.end(), [](const auto& l) { return l.starts_with("forget key"); }), 0);
}

// ---- Names and avatar.json ---------------------------------------------------

// A copy with no server can't be helped by signing in again: name the cause.
TEST(TeamNeedsSession, NamesTheRealCause) {
  EXPECT_EQ(team_needs_session_text(true), "Sign in again to change your team.");
  EXPECT_EQ(team_needs_session_text(false),
            "Sign-in isn't set up in this copy of quillmesh: no server address is configured.");
}

TEST(Clip, TrimsUnicodeSpaceAndCountsCharacters) {
  EXPECT_EQ(clip("\u00a0 Ada \u3000\n", 80), "Ada");
  EXPECT_EQ(clip(" \u2003 ", 80), "");
  EXPECT_EQ(clip("Zoë Quill", 3), "Zoë");
  EXPECT_EQ(clip("  a b  ", 80), "a b");
  EXPECT_EQ(clip("\xff\xfe", 1), "\xff");  // a stray byte is one character
}

TEST(AvatarFile, UnsentFlagRoundTripsAndOlderReadersSeeTheStyle) {
  ::avatar::style::Style s;
  s.seed = "abc";
  const std::string sent = avatar_file_text(s, false);
  const std::string unsent = avatar_file_text(s, true);
  EXPECT_EQ(sent.find("unsent"), std::string::npos);
  EXPECT_NE(unsent.find("\"unsent\":true"), std::string::npos);
  EXPECT_FALSE(read_avatar_file(sent).unsent);
  auto back = read_avatar_file(unsent);
  EXPECT_TRUE(back.unsent);
  EXPECT_EQ(back.style, s.sanitized());
  // The reader of the style alone skips the flag.
  auto plain = ::avatar::style::parse_avatar_json(unsent);
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ((*plain)->sanitized(), s.sanitized());
  // No style: "null", or an object that reads as no style when unsent.
  EXPECT_EQ(avatar_file_text(std::nullopt, false), "null");
  auto cleared = read_avatar_file(avatar_file_text(std::nullopt, true));
  EXPECT_TRUE(cleared.unsent);
  EXPECT_FALSE(cleared.style);
  for (const char* bad : {"", "{", "[1]", "{\"seed\":\"a\"} x"}) EXPECT_FALSE(read_avatar_file(bad).style) << bad;
}

}  // namespace
