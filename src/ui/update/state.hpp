#pragma once
// Self-update state and scheduling, without any GUI: whether this copy may
// replace itself, the release-check and install states, the check and
// download threads, and the per-frame step that takes their results, starts
// the automatic download and restarts into a staged release the user has
// agreed to. The shell's frame calls `Updates::tick` once per frame; the
// update chip and the settings window read the state and call `start`,
// `install_update` and the switch `auto_updates`.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/waker.hpp"
#include "ui/shell/jobs.hpp"
#include "platform/bundle.hpp"
#include "platform/http.hpp"
#include "platform/update_check.hpp"
#include "platform/update_fetch.hpp"
#include "platform/update_sign.hpp"

namespace ui::updates {

using platform::update::Release;
using platform::update::latest_release;
using platform::update::download_url_ok;
using platform::update::parts;
using platform::update::fetch_update;
using platform::update::verify;
using platform::bundle::plist;
using platform::bundle::hex;

// The publisher of a bundle: the fingerprint of the key its signature file
// names (this platform's stand-in for a developer team identifier).
inline std::optional<std::string> team_id(const std::filesystem::path& bundle) {
  return platform::update::signer(bundle);
}

inline constexpr std::chrono::seconds kCheckInterval{21600};
inline constexpr std::string_view kCheckLost = "The update check stopped unexpectedly.";
inline constexpr std::string_view kDownloadLost = "The download stopped unexpectedly.";

// What a check job hands back: a failure sentence, no newer release (an
// empty optional) or the newer release.
using CheckMessage = std::expected<std::optional<Release>, std::string>;
// What a download job hands back: a failure sentence, no newer release, or
// the release with the path of its staged bundle.
using DownloadMessage = platform::update::FetchResult;

namespace check {
struct Idle {};
struct Checking {
  Job<CheckMessage> rx;
};
struct UpToDate {
  base::Instant at;
};
struct Available {
  Release release;
};
struct Failed {
  std::string message;
};
}  // namespace check
using Check = std::variant<check::Idle, check::Checking, check::UpToDate, check::Available, check::Failed>;

namespace install {
struct Idle {};
struct Downloading {
  Job<DownloadMessage> rx;
  // done = received bytes, total = archive size; both 1 when a staged copy is reused.
  std::shared_ptr<platform::http::Progress> counters;
  bool requested = false;
  std::uint64_t done() const { return counters ? counters->received.load(std::memory_order_relaxed) : 0; }
  std::uint64_t total() const { return counters ? counters->total.load(std::memory_order_relaxed) : 0; }
};
struct Ready {
  std::string version;
  std::filesystem::path path;
};
struct Restarting {};
struct Failed {
  std::string message;
};
}  // namespace install
using Install = std::variant<install::Idle, install::Downloading, install::Ready, install::Restarting, install::Failed>;

// The outside work the state machine starts; the real ones by default, fakes in tests.
struct Jobs {
  std::function<CheckMessage()> check;
  std::function<DownloadMessage(const std::filesystem::path& bundle, platform::http::Progress& counters)> fetch;
  // The running copy's bundle, or why it can't update itself.
  std::function<std::expected<std::filesystem::path, std::string>()> locate;
  // The release key's text (hex), empty when the build has none.
  std::function<std::string()> release_key;
  // Starts the swap script without waiting for it.
  std::function<base::Status(const std::vector<std::string>& argv)> spawn;
  std::function<long()> pid;
};
Jobs real_jobs();
Jobs real_jobs(const platform::update::Config& config);

// What a restart would close now, for the install confirmation: none when
// nothing would be lost, else a sentence naming the terminals running on
// this machine and the shared session ("Your 3 terminals will close and the
// session you're hosting ends.").
enum class SessionRole { None, Hosting, Guest };
std::optional<std::string> restart_cost(std::size_t terminals, SessionRole session);

// What the shell lends the update step: its live flag, the job runner the
// checks and downloads run on, whether there is a window, a timed repaint,
// the restart cost and the window-close command.
struct Shell {
  bool live = false;
  ui::Jobs* runner = nullptr;
  bool window = false;
  std::function<void(std::chrono::milliseconds)> repaint_after;
  std::function<std::optional<std::string>()> restart_cost;
  std::function<void()> close_window;
};

struct Updates {
  Check check = check::Idle{};
  Install install = install::Idle{};
  // This copy's bundle (canonical), or the sentence why it can't update itself.
  std::expected<std::filesystem::path, std::string> bundle;
  // The release that was available when the running check began.
  std::optional<Release> previous;
  // The restart cost recorded when the user last asked to install.
  std::optional<std::string> confirmed_cost;
  base::Instant next_check{};
  bool auto_updates = true;
  Jobs jobs;

  // Decides once whether this copy can install updates; the first automatic
  // check is due at `now`.
  static Updates create(bool auto_updates, base::Instant now, Jobs jobs = real_jobs());

  // Starts a release check unless one runs.
  void start(base::Instant now, ui::Jobs& runner);
  // Starts the download and staging of the newest release, or marks a
  // running one as requested.
  void download(bool requested, ui::Jobs& runner);
  std::optional<Release> newest() const;

  // The per-frame step: automatic check, results, automatic download,
  // restart after a requested download, next repaint.
  void tick(base::Instant now, const Shell& shell);
  // The user's install action (after any confirmation).
  void install_update(const Shell& shell);
  // Starts the swap into the staged bundle and closes the window, or records
  // why it can't.
  void restart_into(const std::filesystem::path& staged, const Shell& shell);
};

}  // namespace ui::updates
