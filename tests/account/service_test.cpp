// The account service and its worker against the stand-in backend, with an
// in-memory keychain: restore, refresh, rotation by another copy, ended
// sessions, event batching, and the account folder's files.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "account/device.hpp"
#include "account/fake_backend.hpp"
#include "account/memory_store.hpp"
#include "account/service.hpp"
#include "base/file.hpp"
#include "test_files.hpp"
#include "threads_named.hpp"

namespace {

namespace fs = std::filesystem;
using account::json::Json;
using account::service::Account;

using fake::kService;

// Polls every 10 ms until the condition holds or the limit passes, then checks one last time, so a
// condition met during the final sleep still counts.
template <class F>
bool eventually(F&& f, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

// Each test gets its own backend, store and folder. Starting an Account twice within one test
// stands for two runs of the application, since both use the same folder and keychain.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = test_support::make_temp_dir("qm-account"); }
  void TearDown() override {
    // Applies to every test here: any malformed request the backend noticed fails the test, even
    // if the behaviour under test was right.
    EXPECT_EQ(backend.problems(), std::vector<std::string>{});
    fs::remove_all(dir);
  }

  account::client::Client client() const {
    auto c = account::client::Client::make(backend.url(), backend.key());
    c.set_timeout_for_testing(std::chrono::milliseconds(3000));
    return c;
  }
  Account start(account::service::WorkerTiming timing = fast()) {
    account::service::Options o;
    o.dir = dir;
    o.service = kService;
    o.app_version = "0.2.1";
    o.client = client();
    o.store = store;
    o.timing = timing;
    return Account::start(std::move(o));
  }
  // Shortens the worker's waits to milliseconds so that retries and flushes fall well within the
  // limit of eventually.
  static account::service::WorkerTiming fast() {
    account::service::WorkerTiming t;
    t.cycle = std::chrono::milliseconds(20);
    t.retry = std::chrono::milliseconds(200);
    t.first_flush = std::chrono::milliseconds(50);
    t.flush_interval = std::chrono::milliseconds(100);
    t.profile_wait = std::chrono::milliseconds(20);
    t.keychain_retry = std::chrono::milliseconds(20);
    return t;
  }
  // Goes through the real e-mail code exchange with a separate client. The session it returns is
  // unknown to an Account until the test passes it to signed_in.
  account::model::Session sign_in(const std::string& email = "ada@example.com") {
    auto c = client();
    EXPECT_TRUE(c.send_code(email));
    return *c.verify_code(email, *backend.last_code(email));
  }
  // Reads through get, so it works while the store refuses writes.
  std::optional<std::string> stored_token() { return store->get(kService, "refresh-token.app"); }

  fake::Backend backend;
  std::shared_ptr<fake::MemoryStore> store = std::make_shared<fake::MemoryStore>();
  fs::path dir;
};

TEST_F(ServiceTest, SignedInStoresTokenAndUserAndRestoresNextStart) {
  auto s = sign_in();
  {
    auto acc = start();
    EXPECT_FALSE(acc.user());
    ASSERT_TRUE(acc.signed_in(s));
    EXPECT_EQ(stored_token(), s.refresh_token);
    struct stat st {};
    // The file must already exist when signed_in returns, readable and writable by its owner only.
    ASSERT_EQ(stat((dir / "account.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*base::read_file(dir / "account.json"), account::model::user_to_json(s.user));
    EXPECT_EQ(acc.session(), s);
    acc.stop_and_wait();
  }
  // Second start: the user is known at once, the session only after a refresh.
  auto timing = fast();
  // A longer cycle leaves time to see the state before the first refresh: user present, session
  // absent.
  timing.cycle = std::chrono::milliseconds(300);
  auto acc = start(timing);
  EXPECT_EQ(acc.user(), s.user);
  EXPECT_FALSE(acc.session());
  ASSERT_TRUE(eventually([&] { return acc.session().has_value(); }));
  // Refreshing rotates the token, so the one from the first run is spent and the keychain must
  // hold its successor, or the next start could not sign in.
  EXPECT_NE(acc.session()->refresh_token, s.refresh_token);
  EXPECT_EQ(stored_token(), acc.session()->refresh_token);
  acc.stop_and_wait();
}

TEST_F(ServiceTest, RestoredWithoutKeychainItemIsSignedOut) {
  auto s = sign_in();
  // Plants the user file without a token in the keychain. The user alone is not enough to restore
  // from, and the file is left in place.
  ASSERT_TRUE(base::write_file_atomic(dir / "account.json", account::model::user_to_json(s.user)));
  auto acc = start();
  EXPECT_FALSE(acc.user());
  EXPECT_TRUE(fs::exists(dir / "account.json"));
  acc.stop_and_wait();
}

TEST_F(ServiceTest, RefreshFailsWithoutNetworkThenRecovers) {
  auto s = sign_in();
  auto acc = start();
  ASSERT_TRUE(acc.signed_in(s));
  acc.stop_and_wait();
  // Restored, backend unreachable for two attempts.
  backend.add_fault({"POST", "/auth/v1/token", 503, "<html>down</html>", "text/html", {}, {}, 0, 2});
  auto again = start();
  EXPECT_EQ(again.user(), s.user);
  // The queue holds at most 500 events, so 600 calls leave 500 while no session exists to deliver
  // them.
  for (int i = 0; i < 600; ++i) again.track("app.launched");
  EXPECT_EQ(again.queued_for_testing(), 500u);
  ASSERT_TRUE(eventually([&] { return again.session().has_value(); }));
  // Two answers of 503 and then the one that succeeds. Signing in by code and the first run, with
  // its fresh token, add none to this path.
  EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 3u);
  again.stop_and_wait();
}

TEST_F(ServiceTest, SessionEndedByTheBackend) {
  backend.set_expires_in(0);  // due for refresh at once
  auto s = sign_in();
  auto acc = start();
  ASSERT_TRUE(acc.signed_in(s));
  acc.track("app.launched");
  // Revoking ends all of the user's sessions, so the outcome is the same whether or not the worker
  // has refreshed once already.
  backend.revoke_sessions(s.user.id);
  ASSERT_TRUE(eventually([&] { return !acc.user().has_value(); }));
  EXPECT_EQ(acc.take_ended(), "Your session ended. Sign in again.");
  // Taking the message clears it, so the user is told once.
  EXPECT_EQ(acc.take_ended(), std::nullopt);
  // Events queued for the ended session are discarded with it.
  EXPECT_EQ(acc.queued_for_testing(), 0u);
  // The worker forgets the stored token right after it ends the session.
  EXPECT_TRUE(eventually([&] { return !stored_token(); }));
  acc.stop_and_wait();
}

TEST_F(ServiceTest, SuspendedAccount) {
  // With no lifetime left on the token a refresh is due at once, and its refusal is how the worker
  // learns of the ban.
  backend.set_expires_in(0);
  auto s = sign_in();
  backend.ban(s.user.id);
  auto acc = start();
  ASSERT_TRUE(acc.signed_in(s));
  ASSERT_TRUE(eventually([&] { return !acc.user().has_value(); }));
  EXPECT_EQ(acc.take_ended(), "This account has been suspended.");
  acc.stop_and_wait();
}

TEST_F(ServiceTest, TokenRotatedByAnotherCopy) {
  auto s = sign_in();
  auto acc = start();
  ASSERT_TRUE(acc.signed_in(s));
  acc.stop_and_wait();
  // Another running copy refreshed first and wrote its rotated token.
  auto other = client().refresh(s);
  // The rotation has made the token from the first run stale; the keychain now holds the only one
  // that can be refreshed.
  ASSERT_TRUE(other);
  store->set(kService, "refresh-token.app", other->refresh_token);
  auto again = start();
  ASSERT_TRUE(eventually([&] { return again.session().has_value(); }));
  EXPECT_EQ(again.user()->id, s.user.id);
  EXPECT_EQ(again.take_ended(), std::nullopt);
  EXPECT_EQ(stored_token(), again.session()->refresh_token);
  // The restored service refreshed with the other copy's token, which used it up in turn.
  EXPECT_FALSE(backend.refresh_token_live(other->refresh_token));
  again.stop_and_wait();
}

TEST_F(ServiceTest, KeychainRefusingTheNewTokenKeepsTheSession) {
  backend.set_expires_in(0);
  auto s = sign_in();
  auto acc = start();
  ASSERT_TRUE(acc.signed_in(s));
  // Set only after signed_in has saved the first token, so what fails from here on is the worker's
  // saving of rotated ones.
  store->refuse_writes = true;
  // The session in memory moves on to the new token although the keychain still holds the old one.
  ASSERT_TRUE(eventually([&] { return acc.session() && acc.session()->refresh_token != s.refresh_token; }));
  EXPECT_EQ(stored_token(), s.refresh_token);
  // Longer-lived tokens end the constant refreshing, so the session's token settles and the
  // retried save can catch up with it.
  backend.set_expires_in(3600);
  store->refuse_writes = false;
  ASSERT_TRUE(eventually([&] { return stored_token() == acc.session()->refresh_token; }));
  acc.stop_and_wait();
}

TEST_F(ServiceTest, NameSurvivesRefreshAndIsWritten) {
  auto s = sign_in();
  auto acc = start();
  acc.set_name("nobody");  // signed out: nothing happens
  EXPECT_FALSE(fs::exists(dir / "account.json"));
  ASSERT_TRUE(acc.signed_in(s));
  acc.set_name("Ada Lovelace");
  // Read straight after the call, without waiting: set_name writes the file before it returns.
  EXPECT_EQ(account::model::user_from_json(*base::read_file(dir / "account.json"))->name, "Ada Lovelace");
  acc.stop_and_wait();
  auto again = start();
  ASSERT_TRUE(eventually([&] { return again.session().has_value(); }));
  // The name came from account.json at the start and must still be there once the refresh has
  // produced a new session.
  EXPECT_EQ(again.user()->name, "Ada Lovelace");
  again.stop_and_wait();
}

TEST_F(ServiceTest, SignedInRefusedByKeychainChangesNothing) {
  auto s = sign_in();
  auto acc = start();
  auto bad = s;
  // A space breaks the keyring value rule, so saving the token fails. Neither the user nor the
  // file may appear then, or the service would look signed in with nothing to restore from.
  bad.refresh_token = "has space";
  EXPECT_EQ(acc.signed_in(bad).error().message, "unexpected characters in a keyring value");
  EXPECT_FALSE(acc.user());
  EXPECT_FALSE(fs::exists(dir / "account.json"));
  acc.stop_and_wait();
}

TEST_F(ServiceTest, SignOutForgetsLocallyAndLogsOut) {
  auto s = sign_in();
  auto acc = start();
  ASSERT_TRUE(acc.signed_in(s));
  acc.track("account.signed_out");
  acc.sign_out();
  // The local state is gone as soon as sign_out returns; the logout request follows in the
  // background, hence the wait below.
  EXPECT_FALSE(acc.user());
  EXPECT_FALSE(stored_token());
  EXPECT_FALSE(fs::exists(dir / "account.json"));
  EXPECT_EQ(acc.queued_for_testing(), 0u);
  ASSERT_TRUE(eventually([&] { return backend.requests_to("/auth/v1/logout").size() == 1; }));
  // Events tracked while signed out are not queued, so they cannot be delivered under the next
  // user.
  acc.track("dropped");
  EXPECT_EQ(acc.queued_for_testing(), 0u);
  acc.stop_and_wait();
}

TEST_F(ServiceTest, EventsAreDeliveredInBatches) {
  auto s = sign_in();
  auto timing = fast();
  timing.flush_interval = std::chrono::milliseconds(300);
  auto acc = start(timing);
  ASSERT_TRUE(acc.signed_in(s));
  // Each event carries its index as text, which lets the order of arrival be checked across posts.
  for (int i = 0; i < 250; ++i) acc.track("component.created", Json{{"kind", "note"}, {"i", std::to_string(i)}});
  ASSERT_TRUE(eventually([&] { return backend.events().size() == 250; }));
  // How the events fall into posts depends on when the flush comes; what
  // holds whatever the machine's pace: no post carries more than a batch,
  // so 250 events take at least three, and they arrive in order.
  auto posts = backend.requests_to("/rest/v1/events");
  ASSERT_GE(posts.size(), 3u);
  for (const auto& post : posts) EXPECT_LE(Json::parse(post.body).size(), 100u);
  const auto events = backend.events();
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]["props"]["i"], std::to_string(i));
  EXPECT_EQ(events[0]["app_version"], "0.2.1");
  acc.stop_and_wait();
}

TEST_F(ServiceTest, ShortLivedTokensStillLetEventsThrough) {
  // A token that lives less than twice the usual margin is refreshed half-way
  // through its life, not on every cycle.
  backend.set_expires_in(120);
  auto s = sign_in();
  // Taken before the service starts. Half of 120 seconds is 60, far longer than the test runs, so
  // the count must not change.
  const auto refreshes = backend.requests_to("/auth/v1/token").size();
  auto acc = start();
  ASSERT_TRUE(acc.signed_in(s));
  acc.track("app.launched");
  ASSERT_TRUE(eventually([&] { return backend.events().size() == 1; }));
  EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), refreshes);
  acc.stop_and_wait();
}

TEST_F(ServiceTest, FailedDeliveryKeepsEvents) {
  auto s = sign_in();
  // The fault applies once, by the default of times, so the first post is refused and the second
  // goes through.
  backend.add_fault({"POST", "/rest/v1/events", 401, R"({"message":"JWT expired"})"});
  auto acc = start();
  ASSERT_TRUE(acc.signed_in(s));
  acc.track("app.launched");
  ASSERT_TRUE(eventually([&] { return backend.events().size() == 1; }));
  // One refused post and one accepted; the event arrives a single time.
  EXPECT_EQ(backend.requests_to("/rest/v1/events").size(), 2u);
  acc.stop_and_wait();
}

TEST_F(ServiceTest, ProfileUpdateWaitsForTheFirstRefresh) {
  auto s = sign_in();
  {
    auto acc = start();
    ASSERT_TRUE(acc.signed_in(s));
    acc.stop_and_wait();
  }
  auto timing = fast();
  // Leaves time to call update_profile before the first refresh, while there is a user but no
  // session to send it with.
  timing.cycle = std::chrono::milliseconds(200);
  auto acc = start(timing);
  account::model::ProfileUpdate u;
  u.display_name = "Ada";
  acc.update_profile(u);
  ASSERT_TRUE(eventually([&] { return backend.profile(s.user.id).value("display_name", "") == "Ada"; }));
  acc.stop_and_wait();
}

// The worker sleeps while nothing is due: signed out, or signed in with a
// fresh token and no events, it runs no cycles however short its pause; an
// event wakes it for the delivery.
TEST_F(ServiceTest, IdleWorkerRunsNoCycles) {
  auto acc = start();
  // At the 20 ms cycle of fast(), 400 ms would be enough for 20 cycles.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // 20 cycles of the old beat
  EXPECT_EQ(acc.cycles_for_testing(), 0u);
  ASSERT_TRUE(acc.signed_in(sign_in()));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Signing in does not start the cycles either: the token lasts 3600 seconds and no event is
  // waiting.
  EXPECT_EQ(acc.cycles_for_testing(), 0u);
  acc.track("app.launched");
  ASSERT_TRUE(eventually([&] { return backend.events().size() == 1; }));
  const auto after_delivery = acc.cycles_for_testing();
  EXPECT_GE(after_delivery, 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Once the event is out, the worker must go back to sleep instead of carrying on at the cycle's
  // pace.
  EXPECT_EQ(acc.cycles_for_testing(), after_delivery);
  acc.sign_out();
  acc.stop_and_wait();
}

using test_support::threads_named;

// Dropping the service while a sign-out's logout waits on a backend that
// takes the connection and never answers cancels the request and joins the
// worker and the logout there and then, long before the request's time-out.
TEST_F(ServiceTest, DroppedWhileARequestHangsLeavesNoThread) {
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the kernel picks a free one and getsockname below reads it back.
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Long enough to tell the two endings apart: a drop that waited for the time-out would take 60
  // seconds, and the test demands less than 30.
  const auto time_out = std::chrono::seconds(60);
  auto c = account::client::Client::make("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "key");
  c.set_timeout_for_testing(time_out);

  // Thread counts are compared with this baseline, not with zero.
  const std::size_t before = threads_named("qm-account");
  account::service::Options o;
  o.dir = dir;
  o.service = kService;
  o.client = c;
  o.store = store;
  o.timing = fast();
  // Held in an optional so that reset can destroy the service at a chosen moment and the
  // destruction can be timed.
  std::optional<Account> acc(Account::start(std::move(o)));
  account::model::Session s;
  s.access_token = "access";
  s.refresh_token = "refresh";
  s.user.id = "u1";
  s.expires_at = account::client::unix_now() + 3600;  // usable as it is: the logout goes out at once
  ASSERT_TRUE(acc->signed_in(s));
  acc->sign_out();
  // Blocks until the logout has connected, so the thread count below is taken while the request is
  // certainly under way. Nothing is ever written to this socket.
  const int request = ::accept4(silent, nullptr, nullptr, SOCK_CLOEXEC);  // the logout waits for its answer
  ASSERT_GE(request, 0);
  // The two extra threads are the worker and the one carrying the logout.
  EXPECT_EQ(threads_named("qm-account"), before + 2);

  const auto dropping = std::chrono::steady_clock::now();
  // Destroys the service without stop_and_wait, so the destructor itself has to cancel and join.
  acc.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - dropping, time_out / 2);
  EXPECT_EQ(threads_named("qm-account"), before);
  ::close(request);
  ::close(silent);
}

// ---- Account folder -----------------------------------------------------------------

TEST(AccountFolder, Location) {
  using account::service::location_from;
  // An unset profile and an empty one both give the plain folder. A named one gets its own
  // subfolder and its own keyring service, so two profiles share neither files nor tokens.
  fs::path app = "/home/ada/.local/share/Quillmesh";
  auto plain = location_from(app, std::nullopt);
  EXPECT_EQ(plain->folder, app);
  EXPECT_EQ(plain->service, "app.quillmesh.desktop");
  EXPECT_EQ(location_from(app, std::string())->folder, app);
  auto work = location_from(app, std::string("work-2"));
  EXPECT_EQ(work->folder, app / "profiles" / "work-2");
  EXPECT_EQ(work->service, "app.quillmesh.desktop.work-2");
  EXPECT_TRUE(location_from(app, std::string(32, 'a')));
  // One character over the limit of 32, then characters outside letters, digits and dashes: a
  // space, an underscore, a dot, a non-ASCII letter, and a path that would climb out of the
  // profiles folder.
  for (std::string bad : {std::string(33, 'a'), std::string("a b"), std::string("a_b"), std::string("a.b"),
                          std::string("\xC3\xA9"), std::string("../x")})
    EXPECT_FALSE(location_from(app, bad)) << bad;
  EXPECT_EQ(location_from(app, std::string("a_b")).error().message,
            "QUILLMESH_PROFILE=\"a_b\" isn't usable: use up to 32 letters, digits or dashes.");
  // The value is quoted with escapes, so a quote, a backslash or a line break in it cannot garble
  // the one-line message.
  EXPECT_EQ(location_from(app, std::string("a\"\\\n")).error().message,
            "QUILLMESH_PROFILE=\"a\\\"\\\\\\n\" isn't usable: use up to 32 letters, digits or dashes.");
}

// The unusable profile ends the program with status 2 and the message.
TEST(AccountFolder, UnusableProfileExitsWithStatus2) {
  // The call ends its process, so it runs in a forked child whose standard error is read through
  // this pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    setenv("QUILLMESH_PROFILE", "a_b", 1);
    account::service::account_location();
    // Reached only if account_location returns; status 0 then fails the check for 2.
    _exit(0);
  }
  // The parent has to close its copy of the write end, or the read loop would never see the end of
  // the data.
  close(fds[1]);
  std::string err;
  char buf[256];
  // Reads to the end before waiting for the child, which could otherwise block on a full pipe.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(err, "quillmesh: QUILLMESH_PROFILE=\"a_b\" isn't usable: use up to 32 letters, digits or dashes.\n");
}

TEST(AccountFolder, AppDirWithoutHomeIsStillPrivate) {
  const char* old_home = std::getenv("HOME");
  // Copied because the pointer from getenv need not stay valid once the variable is unset.
  std::string saved = old_home ? old_home : "";
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  auto dir = account::service::app_dir();
  // Put back before the first assertion, so a failure does not leave later tests without HOME.
  if (old_home) setenv("HOME", saved.c_str(), 1);
  ASSERT_TRUE(dir);  // the home folder of the account entry
  EXPECT_FALSE(dir->string().starts_with(fs::temp_directory_path().string()));
  setenv("XDG_DATA_HOME", "/data/ada", 1);
  EXPECT_EQ(*account::service::app_dir(), fs::path("/data/ada/Quillmesh"));
  // A relative XDG_DATA_HOME is not used, since the folder would then depend on the working
  // directory.
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_NE(*account::service::app_dir(), fs::path("relative/Quillmesh"));
  unsetenv("XDG_DATA_HOME");
}

TEST(AccountFolder, WritePrivateNarrowsAndReplaces) {
  fs::path dir = test_support::make_temp_dir("qm-account");
  fs::path f = dir / "team.json";
  {
    std::ofstream(f) << "old content that is longer";
  }
  // Starts with longer content and wider permissions than the result may have, so leftovers of
  // either would show.
  chmod(f.c_str(), 0644);
  ASSERT_TRUE(account::service::write_private(f, "new"));
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*base::read_file(f), "new");
  // A single entry in the folder: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

// ---- Device key storage --------------------------------------------------------------

TEST(DeviceKey, NewKeyIsStoredAndLegacyItemGone) {
  // A legacy item is planted first, so that its removal can be seen when the new key is saved.
  fake::MemoryStore store;
  store.set(kService, "device-key", std::string(128, 'a'));
  auto k = account::device::new_device_key(true, store, kService);
  ASSERT_TRUE(k.key);
  EXPECT_TRUE(k.stored);
  EXPECT_EQ(store.get(kService, "device-key.app"), k.key->to_hex());
  EXPECT_FALSE(store.get(kService, "device-key"));
  // Loading gives back the very key that was created, which shows that the hex form in the
  // keychain is enough to rebuild it.
  auto loaded = account::device::load_device_key(true, store, kService);
  EXPECT_EQ(loaded.key, k.key);
  EXPECT_TRUE(loaded.stored);
}

TEST(DeviceKey, RefusedSaveForgetsTheOldKey) {
  fake::MemoryStore store;
  auto old = account::device::new_device_key(true, store, kService);
  // This switch still lets removals through, unlike refuse_writes, so the old item can be deleted
  // although the new one is refused.
  store.refuse_saves = true;
  auto k = account::device::new_device_key(true, store, kService);
  ASSERT_TRUE(k.key);
  EXPECT_FALSE(k.stored);
  EXPECT_NE(k.key, old.key);
  // Had the old key stayed, the next load would return a key other than the one now in use.
  EXPECT_FALSE(store.get(kService, "device-key.app"));
}

TEST(DeviceKey, NotPersistedLeavesKeychainAlone) {
  fake::MemoryStore store;
  auto k = account::device::new_device_key(false, store, kService);
  ASSERT_TRUE(k.key);
  // With persistence off there is no save that could fail, so stored is true although the keychain
  // has no item.
  EXPECT_TRUE(k.stored);
  EXPECT_FALSE(store.get(kService, "device-key.app"));
}

}  // namespace
