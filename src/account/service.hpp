#pragma once
// The interface's handle on the signed-in account, its shared state and its
// worker; the account folder and its private files. Every method of Account
// returns at once: network work happens on the worker or on short threads,
// which the Account owns and joins when it goes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/client.hpp"
#include "account/keychain.hpp"
#include "account/model.hpp"
#include "base/error.hpp"

namespace account::service {

// The keychain service name without a profile (also this build's
// application identifier).
inline constexpr std::string_view kBundleId = "app.quillmesh.desktop";
inline constexpr std::size_t kMaxEvents = 500;

// ---- The account folder ----------------------------------------------------

struct Location {
  std::filesystem::path folder;
  std::string service;
};

// The application folder: $XDG_DATA_HOME/Quillmesh when XDG_DATA_HOME is an
// absolute path, else $HOME/.local/share/Quillmesh. When HOME is unset the
// home folder of the user's account entry is used, so private files never
// land in a folder shared with other users; nothing when there is none.
// Creates nothing.
std::optional<std::filesystem::path> app_dir();

// The account location from the application folder and the value of
// QUILLMESH_PROFILE (nullopt: unset). A usable profile (1 to 32 bytes of
// A-Z a-z 0-9 -) selects app folder/profiles/<name> and service
// kBundleId + "." + name; an empty one is ignored. Fails with the message
// for an unusable name (or a missing application folder).
base::Result<Location> location_from(const std::optional<std::filesystem::path>& app_folder,
                                     const std::optional<std::string>& profile);

// The account location of this process. On an unusable QUILLMESH_PROFILE (or
// when no private folder can be found) writes "quillmesh: " and the reason to
// standard error and exits with status 2, before anything is touched.
Location account_location();

// Replaces the file with `bytes`: written to a temporary file created with
// mode 0600 before any byte goes in, then renamed over the path, so the file
// is never readable by others and never left half-written.
base::Status write_private(const std::filesystem::path& path, std::string_view bytes);

// ---- The account service ---------------------------------------------------

// Timing of the worker; tests shorten it.
struct WorkerTiming {
  std::chrono::milliseconds cycle{500};
  // Refresh this long before expiry, but never earlier than half-way through
  // the access token's life (a short-lived token would otherwise be
  // refreshed on every cycle).
  std::chrono::seconds margin{300};
  std::chrono::milliseconds retry{30000};
  std::chrono::milliseconds first_flush{5000};
  std::chrono::milliseconds flush_interval{10000};
  std::size_t batch = 100;
  // Profile updates wait up to 60 times this long for a usable session.
  std::chrono::milliseconds profile_wait{1000};
  // A refresh token the keychain refused is offered to it again this often.
  std::chrono::milliseconds keychain_retry{5000};
};

struct Options {
  std::filesystem::path dir;
  std::string service;
  std::string app_version;
  client::Client client;
  // The keychain; the desktop's Secret Service unless a test gives its own.
  std::shared_ptr<keychain::Store> store;
  WorkerTiming timing;
};

// What the account service, its worker and its short threads share.
struct Shared {
  std::deque<model::Event> events;
  std::optional<model::Session> session;
  std::optional<std::string> ended;

  // Ends the session from inside the service: session gone, queue emptied,
  // reason kept for the interface.
  void end(std::string reason);
};

struct State;  // shared with the worker

class Account {
 public:
  // Restores the stored user and refresh token (nothing is reported when
  // they are missing or unreadable) and starts the worker.
  static Account start(const std::filesystem::path& dir, std::string service, std::string app_version,
                       client::Client client);
  static Account start(Options options);

  Account(Account&&) noexcept = default;
  Account& operator=(Account&&) noexcept;
  ~Account();

  const client::Client& client() const;
  const std::string& service() const;
  const std::filesystem::path& dir() const;

  // The stored user, also while the session is only restored.
  std::optional<model::User> user() const;
  // The session for backend calls; none when signed out or not yet refreshed.
  std::optional<model::Session> session() const;
  // The sentence saying why the session ended, once.
  std::optional<std::string> take_ended();

  // Changes the display name of the signed-in user and rewrites account.json.
  void set_name(std::string name);
  // Makes a freshly signed-in session current: refresh token in the keychain,
  // user in account.json, then the session. The first failure's sentence is
  // returned and nothing else changes.
  base::Status signed_in(model::Session session);
  // Forgets the session here at once and logs it out at the backend in the
  // background.
  void sign_out();
  // Sends a profile update in the background once a usable session exists
  // (checked up to 60 times, a second apart).
  void update_profile(model::ProfileUpdate update);
  // The same, then `done` on the sending thread with whether the backend took
  // the update (false also when no usable session came in time).
  void update_profile(model::ProfileUpdate update, std::function<void(bool)> done);
  // Queues a usage event while signed in (at most 500; the oldest goes first).
  void track(std::string name, json::Json props = json::Json::object());

  // Stops the worker and joins it and the short threads (a sign-out's
  // logout, profile updates, which give up waiting for a session): requests
  // in flight are cancelled, so this never waits on the network. Dropping
  // the handle does the same.
  void stop_and_wait();

  // Tests: how many events wait, and how many cycles the worker has run.
  std::size_t queued_for_testing() const;
  std::uint64_t cycles_for_testing() const;

 private:
  explicit Account(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void stop();
  std::shared_ptr<State> state_;
};

}  // namespace account::service
