#include "account/service.hpp"

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "account/encode.hpp"
#include "base/file.hpp"

namespace account::service {

namespace fs = std::filesystem;
using model::Session;

// ---- The account folder ----------------------------------------------------

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> account_home() {
  if (auto home = env("HOME"); home && !home->empty() && fs::path(*home).is_absolute()) return fs::path(*home);
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

bool usable_profile(std::string_view p) {
  if (p.empty() || p.size() > 32) return false;
  for (unsigned char c : p)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

std::optional<fs::path> app_dir() {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg) / "Quillmesh";
  auto home = account_home();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "Quillmesh";
}

base::Result<Location> location_from(const std::optional<fs::path>& app_folder,
                                     const std::optional<std::string>& profile) {
  if (profile && !profile->empty() && !usable_profile(*profile))
    return base::fail(base::ErrorKind::Invalid,
                      "QUILLMESH_PROFILE=" + encode::quoted(*profile) +
                          " isn't usable: use up to 32 letters, digits or dashes.");
  if (!app_folder)
    return base::fail(base::ErrorKind::NotFound,
                      "no private folder for the account: set HOME to your home folder.");
  if (!profile || profile->empty()) return Location{*app_folder, std::string(kBundleId)};
  return Location{*app_folder / "profiles" / *profile, std::string(kBundleId) + "." + *profile};
}

Location account_location() {
  auto loc = location_from(app_dir(), env("QUILLMESH_PROFILE"));
  if (!loc) {
    std::fprintf(stderr, "quillmesh: %s\n", loc.error().message.c_str());
    std::fflush(stderr);
    std::exit(2);
  }
  return *loc;
}

base::Status write_private(const fs::path& path, std::string_view bytes) {
  static std::atomic<std::uint64_t> counter{0};
  base::WriteOptions options;
  options.mode = 0600;
  // A name of its own per write, so two running copies never share a
  // temporary file.
  options.temp_suffix = fmt::format(".{}.{}.tmp", ::getpid(), counter.fetch_add(1));
  return base::write_file_atomic(path, bytes, options);
}

// ---- Shared state ----------------------------------------------------------

void Shared::end(std::string reason) {
  session.reset();
  events.clear();
  ended = std::move(reason);
}

struct State {
  client::Client client;
  std::string service;
  std::string app_version;
  fs::path dir;
  std::shared_ptr<keychain::Store> store;
  WorkerTiming timing;

  std::mutex keychain_lock;  // guards no data: held while the session as a whole changes
  mutable std::mutex mu;
  Shared shared;
  // Bumped whenever the queue is emptied, so a delivery that finishes after a
  // sign-out does not remove the next session's events.
  std::uint64_t queue_epoch = 0;

  std::atomic<bool> stop{false};
  std::mutex wake_mu;
  std::condition_variable wake;
  // Bumped (under wake_mu) whenever something the waiting threads look at
  // changed: a session arrived or ended, an event was queued. The worker and
  // the profile updates sleep until their next due time or such a change,
  // never on a fixed beat, so a signed-out or quiet account costs no wake-ups.
  std::uint64_t pokes = 0;
  std::atomic<std::uint64_t> cycles{0};

  void poke() {
    std::lock_guard lock(wake_mu);
    ++pokes;
    wake.notify_all();
  }
  std::uint64_t poke_count() {
    std::lock_guard lock(wake_mu);
    return pokes;
  }

  // Raised with `stop`: the requests of `calls` then give up at once.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // The client as the worker and the short threads use it.
  client::Client calls;

  // The worker and the short threads (a sign-out's logout, profile updates),
  // owned by the Account, which joins them when it goes.
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex threads_mu;
  std::vector<Job> threads;
};

namespace {

template <class F>
void spawn(const std::shared_ptr<State>& st, F job) {
  std::lock_guard lock(st->threads_mu);
  // Join threads that have finished, so a long run does not pile them up.
  std::erase_if(st->threads, [](State::Job& j) {
    if (!j.done->load()) return false;
    j.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  st->threads.push_back({std::thread([st, done, job = std::move(job)]() mutable {
                           job(st);
                           done->store(true);
                         }),
                         done});
  ::pthread_setname_np(st->threads.back().thread.native_handle(), "qm-account");
}

}  // namespace

namespace {

constexpr std::string_view kRefreshItem = "refresh-token";

base::Status write_account_json(const State& st, const model::User& user) {
  return write_private(st.dir / "account.json", model::user_to_json(user));
}

// ---- The worker --------------------------------------------------------------

class Worker {
 public:
  explicit Worker(std::shared_ptr<State> st) : st_(std::move(st)) {
    auto now = std::chrono::steady_clock::now();
    next_try_ = now;
    next_flush_ = now + st_->timing.first_flush;
  }

  void run() {
    while (!st_->stop.load()) {
      // The pause between cycles, then rest until something is due.
      {
        std::unique_lock lock(st_->wake_mu);
        st_->wake.wait_for(lock, st_->timing.cycle, [&] { return st_->stop.load(); });
      }
      if (!rest_until_due()) break;
      st_->cycles.fetch_add(1);
      if ((pending_save_ || pending_replace_) && Clock::now() >= last_keychain_try_ + st_->timing.keychain_retry) {
        last_keychain_try_ = Clock::now();
        retry_pending_save();
        retry_pending_replace();
      }
      std::optional<Session> snap;
      {
        std::lock_guard lock(st_->mu);
        snap = st_->shared.session;
      }
      if (snap) {
        auto now = std::chrono::steady_clock::now();
        const std::uint64_t unix_now = client::unix_now();
        if (snap->expires_at != seen_expiry_) {
          // A new token: its life counts from the cycle that first sees it.
          seen_expiry_ = snap->expires_at;
          lifetime_ = snap->expires_at > unix_now ? snap->expires_at - unix_now : 0;
        }
        auto margin = std::min(static_cast<std::uint64_t>(st_->timing.margin.count()), lifetime_ / 2);
        if (snap->expires_at <= unix_now + margin && now >= next_try_)
          refresh(*snap);
        else if (now >= next_flush_ && !snap->access_token.empty())
          deliver(*snap);
      }
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  // The next time a cycle has work: a keychain retry, a refresh (when the
  // session's expiry comes within the margin, or at once when it already
  // has, but not before `next_try_`), or a delivery of queued events. None
  // when there is nothing to do until something changes (signed out, no
  // events). While a session exists the wait is capped at a minute, since
  // the expiry is wall-clock time, which the monotonic clock does not follow
  // across a suspend.
  std::optional<Clock::time_point> next_due() const {
    const auto now = Clock::now();
    std::optional<Clock::time_point> due;
    auto at = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
    if (pending_save_ || pending_replace_) at(last_keychain_try_ + st_->timing.keychain_retry);
    std::optional<Session> snap;
    bool events = false;
    {
      std::lock_guard lock(st_->mu);
      snap = st_->shared.session;
      events = !st_->shared.events.empty();
    }
    if (snap) {
      const auto margin = static_cast<std::int64_t>(st_->timing.margin.count());
      const auto left = static_cast<std::int64_t>(snap->expires_at) - margin - static_cast<std::int64_t>(client::unix_now());
      at(std::max(next_try_, left <= 0 ? now : now + std::chrono::seconds(left)));
      if (events && !snap->access_token.empty()) at(next_flush_);
      at(now + std::chrono::minutes(1));
    }
    return due;
  }

  // Sleeps until the next due time, looking again whenever the account is
  // poked. False when the worker is asked to stop.
  bool rest_until_due() {
    for (;;) {
      const std::uint64_t seen = st_->poke_count();
      const auto due = next_due();
      std::unique_lock lock(st_->wake_mu);
      auto changed = [&] { return st_->stop.load() || st_->pokes != seen; };
      if (due) {
        if (!st_->wake.wait_until(lock, *due, changed)) return true;  // due now
      } else {
        st_->wake.wait(lock, changed);
      }
      if (st_->stop.load()) return false;
    }
  }

  void retry_pending_save() {
    if (!pending_save_) return;
    std::lock_guard kc(st_->keychain_lock);
    std::optional<std::string> current;
    {
      std::lock_guard lock(st_->mu);
      if (st_->shared.session) current = st_->shared.session->refresh_token;
    }
    if (current && *current == *pending_save_) {
      if (keychain::save(*st_->store, st_->service, kRefreshItem, *pending_save_)) pending_save_.reset();
    } else {
      pending_save_.reset();
    }
  }

  void retry_pending_replace() {
    if (!pending_replace_) return;
    std::lock_guard kc(st_->keychain_lock);
    auto stored = keychain::read(*st_->store, st_->service, kRefreshItem);
    if (stored && *stored && **stored == pending_replace_->first) {
      if (keychain::save(*st_->store, st_->service, kRefreshItem, pending_replace_->second))
        pending_replace_.reset();
    } else {
      pending_replace_.reset();
    }
  }

  void refresh(const Session& snap) {
    std::string token = snap.refresh_token;
    if (!pending_save_) {
      // Another running copy may have refreshed and rotated the token.
      auto stored = keychain::read(*st_->store, st_->service, kRefreshItem);
      if (stored && *stored && **stored != token) token = **stored;
    }
    Session request = snap;
    request.refresh_token = token;
    auto result = st_->calls.refresh(request);  // no lock held

    if (!result) {
      const std::string& why = result.error().message;
      if (why == error::kSuspended || why == error::kSessionEnded) {
        std::lock_guard kc(st_->keychain_lock);
        bool ended = false;
        {
          std::lock_guard lock(st_->mu);
          auto& s = st_->shared.session;
          if (s && s->refresh_token == snap.refresh_token) {
            st_->shared.end(token == snap.refresh_token ? why : std::string(error::kSessionEnded));
            ++st_->queue_epoch;
            ended = true;
          }
        }
        if (ended) {
          keychain::remove(*st_->store, st_->service, kRefreshItem);
          st_->poke();
        }
      } else {
        next_try_ = std::chrono::steady_clock::now() + st_->timing.retry;
      }
      return;
    }

    Session fresh = std::move(*result);
    std::lock_guard kc(st_->keychain_lock);
    {
      std::lock_guard lock(st_->mu);
      auto& s = st_->shared.session;
      if (!s || s->refresh_token != snap.refresh_token) return;  // signed out or in anew meanwhile
    }
    if (!keychain::save(*st_->store, st_->service, kRefreshItem, fresh.refresh_token))
      pending_save_ = fresh.refresh_token;
    {
      std::lock_guard lock(st_->mu);
      auto& s = st_->shared.session;
      if (fresh.user.id == snap.user.id) {
        if (s) fresh.user.name = s->user.name;  // a name set here survives the refresh
        s = std::move(fresh);
      } else {
        // The keychain's token belonged to someone else.
        if (pending_save_) {
          pending_replace_ = std::pair(token, fresh.refresh_token);
          pending_save_.reset();
        }
        st_->shared.end(std::string(error::kSessionEnded));
        ++st_->queue_epoch;
      }
    }
    st_->poke();  // a profile update may be waiting for a usable session
  }

  void deliver(const Session& snap) {
    next_flush_ = std::chrono::steady_clock::now() + st_->timing.flush_interval;
    std::vector<model::Event> batch;
    std::uint64_t epoch;
    {
      std::lock_guard lock(st_->mu);
      auto n = std::min(st_->timing.batch, st_->shared.events.size());
      batch.assign(st_->shared.events.begin(), st_->shared.events.begin() + static_cast<std::ptrdiff_t>(n));
      epoch = st_->queue_epoch;
    }
    if (batch.empty()) return;
    if (!st_->calls.send_events(snap, batch)) return;  // stays queued
    std::lock_guard lock(st_->mu);
    if (st_->queue_epoch != epoch) return;
    auto& q = st_->shared.events;
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(std::min(batch.size(), q.size())));
  }

  std::shared_ptr<State> st_;
  std::chrono::steady_clock::time_point next_try_, next_flush_;
  std::uint64_t seen_expiry_ = 0;  // the expiry of the token whose life is known
  std::uint64_t lifetime_ = 0;     // that token's life in seconds, as first seen
  std::optional<std::string> pending_save_;
  std::optional<std::pair<std::string, std::string>> pending_replace_;
  Clock::time_point last_keychain_try_{};  // the last retry of a pending token
};

}  // namespace

// ---- The handle ----------------------------------------------------------------

Account Account::start(const fs::path& dir, std::string service, std::string app_version,
                       client::Client client) {
  Options o;
  o.dir = dir;
  o.service = std::move(service);
  o.app_version = std::move(app_version);
  o.client = std::move(client);
  return start(std::move(o));
}

Account Account::start(Options o) {
  auto st = std::make_shared<State>();
  st->client = std::move(o.client);
  st->calls = st->client.cancelled_by(st->cancel);
  st->service = std::move(o.service);
  st->app_version = std::move(o.app_version);
  st->dir = std::move(o.dir);
  st->timing = o.timing;
  if (o.store) {
    st->store = std::move(o.store);
  } else {
    // The Secret Service store lives for the whole process.
    st->store = std::shared_ptr<keychain::Store>(&platform::keychain::system_store(), [](keychain::Store*) {});
  }

  if (auto text = base::read_file(st->dir / "account.json", 1u << 20)) {
    if (auto user = model::user_from_json(*text)) {
      auto token = keychain::read(*st->store, st->service, kRefreshItem);
      if (token && *token) {
        Session s;
        s.refresh_token = **token;
        s.user = std::move(*user);
        s.expires_at = 0;
        st->shared.session = std::move(s);
      }
    }
  }

  spawn(st, [](const std::shared_ptr<State>& self) { Worker(self).run(); });
  return Account(std::move(st));
}

Account& Account::operator=(Account&& other) noexcept {
  if (this != &other) {
    stop_and_wait();
    state_ = std::move(other.state_);
  }
  return *this;
}

Account::~Account() { stop_and_wait(); }

void Account::stop() {
  if (!state_) return;
  state_->stop.store(true);
  state_->cancel->store(true);
  std::lock_guard lock(state_->wake_mu);
  state_->wake.notify_all();
}

void Account::stop_and_wait() {
  if (!state_) return;
  stop();
  for (;;) {
    std::vector<State::Job> running;
    {
      std::lock_guard lock(state_->threads_mu);
      running.swap(state_->threads);
    }
    if (running.empty()) break;
    for (auto& j : running)
      if (j.thread.joinable()) j.thread.join();
  }
}

const client::Client& Account::client() const { return state_->client; }
const std::string& Account::service() const { return state_->service; }
const fs::path& Account::dir() const { return state_->dir; }

std::optional<model::User> Account::user() const {
  std::lock_guard lock(state_->mu);
  if (!state_->shared.session) return std::nullopt;
  return state_->shared.session->user;
}

std::optional<Session> Account::session() const {
  std::lock_guard lock(state_->mu);
  const auto& s = state_->shared.session;
  if (!s || s->access_token.empty()) return std::nullopt;
  return s;
}

std::optional<std::string> Account::take_ended() {
  std::lock_guard lock(state_->mu);
  auto out = std::move(state_->shared.ended);
  state_->shared.ended.reset();
  return out;
}

void Account::set_name(std::string name) {
  std::lock_guard lock(state_->mu);
  auto& s = state_->shared.session;
  if (!s) return;
  s->user.name = std::move(name);
  (void)write_account_json(*state_, s->user);
}

base::Status Account::signed_in(Session session) {
  std::lock_guard kc(state_->keychain_lock);
  QM_TRY(keychain::save(*state_->store, state_->service, kRefreshItem, session.refresh_token));
  std::error_code ec;
  fs::create_directories(state_->dir, ec);
  if (ec) return base::fail(base::ErrorKind::Io, ec.message());
  if (auto w = write_account_json(*state_, session.user); !w) return w;
  {
    std::lock_guard lock(state_->mu);
    state_->shared.session = std::move(session);
    state_->shared.ended.reset();
  }
  state_->poke();
  return {};
}

void Account::sign_out() {
  std::optional<Session> taken;
  {
    std::lock_guard kc(state_->keychain_lock);
    {
      std::lock_guard lock(state_->mu);
      state_->shared.events.clear();
      ++state_->queue_epoch;
      taken = std::move(state_->shared.session);
      state_->shared.session.reset();
    }
    keychain::remove(*state_->store, state_->service, kRefreshItem);
    std::error_code ec;
    fs::remove(state_->dir / "account.json", ec);
  }
  state_->poke();
  if (!taken) return;
  spawn(state_, [s = std::move(*taken)](const std::shared_ptr<State>& st) {
    if (auto usable = st->calls.usable(s)) st->calls.logout(*usable);
  });
}

void Account::update_profile(model::ProfileUpdate update) { update_profile(std::move(update), {}); }

void Account::update_profile(model::ProfileUpdate update, std::function<void(bool)> done) {
  spawn(state_, [update = std::move(update), done = std::move(done)](const std::shared_ptr<State>& st) {
    bool sent = false;
    struct Report {
      const std::function<void(bool)>& done;
      const bool& sent;
      ~Report() {
        if (done) done(sent);
      }
    } report{done, sent};
    // Waits for the worker's first refresh, woken when the session changes
    // rather than looking every second.
    const auto deadline = std::chrono::steady_clock::now() + 60 * st->timing.profile_wait;
    while (!st->stop.load()) {
      const std::uint64_t seen = st->poke_count();
      std::optional<Session> s;
      {
        std::lock_guard lock(st->mu);
        s = st->shared.session;
      }
      if (!s) return;
      if (!s->access_token.empty()) {
        sent = st->calls.update_profile(*s, update).has_value();
        return;
      }
      std::unique_lock lock(st->wake_mu);
      if (!st->wake.wait_until(lock, deadline, [&] { return st->stop.load() || st->pokes != seen; })) return;
    }
  });
}

void Account::track(std::string name, json::Json props) {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->shared.session) return;
    auto& q = state_->shared.events;
    while (q.size() >= kMaxEvents) q.pop_front();
    q.push_back(model::Event{std::move(name), std::move(props), state_->app_version});
  }
  state_->poke();  // the worker schedules the delivery
}

std::size_t Account::queued_for_testing() const {
  std::lock_guard lock(state_->mu);
  return state_->shared.events.size();
}

std::uint64_t Account::cycles_for_testing() const { return state_->cycles.load(); }

}  // namespace account::service
