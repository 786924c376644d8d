/*
 * Carries an update from the release check through download and staging to the restart. Two states
 * move side by side, one for the check and one for the install; background jobs produce results,
 * and the per-frame step polls them without waiting and moves the states on. A check that finds a
 * release may start a download, and a finished download restarts the program only if the user
 * asked for it and the restart cost is still the one they agreed to. Failures end up as sentences
 * in the states, for the interface to show.
 */
#include "ui/update/state.hpp"

#include <unistd.h>

#include "platform/update_swap.hpp"

namespace ui::updates {
namespace fs = std::filesystem;
namespace pu = platform::update;

namespace {

constexpr std::string_view kNoInstaller = "Couldn't start the installer.";
constexpr std::chrono::milliseconds kBusyRepaint{250};
// With automatic updates on, the frame wakes at least this often, so a due
// check starts on time even when nothing else draws.
constexpr std::chrono::seconds kIdleRepaintCeiling{5};

// One poll's outcome: an item, a lost job, or neither while the job is still running.
template <class T>
struct Taken {
  std::optional<T> item;
  bool lost = false;
};

// A job that ended without a result (it threw, or could not start) is lost:
// "stopped unexpectedly".
template <class T>
Taken<T> poll(Job<T>& job) {
  Taken<T> t;
  // An empty job counts as lost; otherwise the state holding it would wait forever.
  if (!job) {
    t.lost = true;
    return t;
  }
  if (!job.done()) return t;
  t.item = job.take();
  t.lost = !t.item;
  return t;
}

}  // namespace

// The sentence is also compared, in tick(), with the one the user agreed to, so its wording must
// depend on nothing but the two arguments. One terminal and a guest give "Your terminal will close
// and you'll leave the shared session."
std::optional<std::string> restart_cost(std::size_t terminals, SessionRole session) {
  if (terminals == 0) {
    if (session == SessionRole::None) return std::nullopt;
    return std::string(session == SessionRole::Hosting ? "The session you're hosting ends"
                                                       : "You'll leave the shared session") +
           ".";
  }
  std::string clause = terminals == 1 ? std::string("Your terminal will close")
                                      : "Your " + std::to_string(terminals) + " terminals will close";
  if (session == SessionRole::None) return clause + ".";
  return clause + " and " +
         (session == SessionRole::Hosting ? "the session you're hosting ends" : "you'll leave the shared session") + ".";
}

Jobs real_jobs() { return real_jobs(pu::default_config()); }

Jobs real_jobs(const pu::Config& config) {
  Jobs j;
  // The configuration is captured by value, as the job may run after the caller's copy is gone. An
  // error stays an error, and an empty result stays "no newer release".
  j.check = [config]() -> CheckMessage {
    auto r = pu::latest_release(config);
    if (!r) return std::unexpected(r.error());
    if (!*r) return std::optional<Release>{};
    return std::optional<Release>((*r)->release);
  };
  j.fetch = [config](const fs::path& bundle, platform::http::Progress& counters) {
    return pu::fetch_update(bundle, counters, config);
  };
  j.locate = [] { return platform::bundle::locate_running(); };
  j.release_key = [key = config.release_key] { return key; };
  j.spawn = [](const std::vector<std::string>& argv) { return platform::bundle::spawn_detached(argv); };
  j.pid = [] { return static_cast<long>(::getpid()); };
  return j;
}

Updates Updates::create(bool auto_updates, base::Instant now, Jobs jobs) {
  Updates u;
  u.jobs = std::move(jobs);
  u.auto_updates = auto_updates;
  // Makes the first automatic check due on the first live tick.
  u.next_check = now;
  // From here on an error in `bundle` means this copy cannot install, and the sentence in it is
  // what download() and restart_into() report.
  u.bundle = u.jobs.locate ? u.jobs.locate()
                           : std::expected<fs::path, std::string>(std::unexpected(std::string(platform::bundle::kNotInstalled)));
  // A build without a release key has nothing to check a download against.
  if (u.bundle && (!u.jobs.release_key || u.jobs.release_key().empty()))
    u.bundle = std::unexpected(std::string(platform::bundle::kNotInstalled));
  return u;
}

std::optional<Release> Updates::newest() const {
  if (auto* a = std::get_if<check::Available>(&check)) return a->release;
  // The earlier release stays on offer while a new check runs, so the chip does not vanish
  // meanwhile.
  if (std::holds_alternative<check::Checking>(check)) return previous;
  return std::nullopt;
}

void Updates::start(base::Instant now, ui::Jobs& runner) {
  if (std::holds_alternative<check::Checking>(check)) return;
  // Counted from the start of the check, not its end, so a failed check also waits the full
  // interval before the next automatic one.
  next_check = now + kCheckInterval;
  auto rx = runner.run(jobs.check);
  auto* a = std::get_if<check::Available>(&check);
  // Must be read before `check` is overwritten on the next line, as `a` points into it.
  previous = a ? std::optional<Release>(a->release) : std::nullopt;
  check = check::Checking{std::move(rx)};
}

void Updates::download(bool requested, ui::Jobs& runner) {
  if (std::holds_alternative<install::Restarting>(install)) return;
  if (auto* d = std::get_if<install::Downloading>(&install)) {
    // A request can be added to a running download but not withdrawn: an automatic call passing
    // false leaves an earlier true in place.
    d->requested = d->requested || requested;
    return;
  }
  if (!bundle) {
    install = install::Failed{bundle.error()};
    return;
  }
  // Shared by the job, which writes the progress, and the state, which reads it; the job's own
  // share keeps the counters alive if the state is replaced first.
  auto counters = std::make_shared<platform::http::Progress>();
  auto rx = runner.run([fetch = jobs.fetch, path = *bundle, counters]() { return fetch(path, *counters); });
  install = install::Downloading{std::move(rx), std::move(counters), requested};
}

// The order matters: a check result can start a download within the same step, and the repaint at
// the end is chosen from the states as they then stand.
void Updates::tick(base::Instant now, const Shell& shell) {
  // Automatic start.
  if (shell.live && shell.runner && auto_updates && !std::holds_alternative<check::Checking>(check) &&
      now >= next_check)
    start(now, *shell.runner);

  // Check result.
  if (auto* c = std::get_if<check::Checking>(&check)) {
    auto taken = poll(c->rx);
    if (taken.item || taken.lost) {
      CheckMessage msg = taken.item ? std::move(*taken.item) : CheckMessage(std::unexpected(std::string(kCheckLost)));
      std::optional<Release> kept = std::move(previous);
      previous.reset();
      if (!msg) {
        // A failed check does not take back a known release: with 1.2 on offer, an error leaves
        // 1.2 on offer and is not shown.
        if (kept) check = check::Available{std::move(*kept)};
        else if (msg.error() == pu::kNotAvailable) check = check::UpToDate{now};
        else check = check::Failed{msg.error()};
      } else if (!*msg) {
        check = check::UpToDate{now};
      } else {
        Release release = std::move(**msg);
        check = check::Available{release};
        auto* ready = std::get_if<install::Ready>(&install);
        // A release already staged in the same version is not fetched again.
        if (auto_updates && bundle && shell.runner && !(ready && ready->version == release.version))
          download(false, *shell.runner);
      }
    }
  }

  // Download result.
  if (auto* d = std::get_if<install::Downloading>(&install)) {
    // Copied out because the assignments to `install` below destroy the object `d` points to.
    bool requested = d->requested;
    auto taken = poll(d->rx);
    if (taken.lost) {
      install = install::Failed{std::string(kDownloadLost)};
    } else if (taken.item) {
      DownloadMessage msg = std::move(*taken.item);
      if (!msg) {
        install = install::Failed{msg.error()};
      } else if (!*msg) {
        install = install::Idle{};
        check = check::UpToDate{now};
      } else {
        pu::Staged staged = std::move(**msg);
        install = install::Ready{staged.release.version, staged.path};
        // The staged release becomes the one on offer, so newest() matches the Ready version and
        // the next install request can restart at once.
        check = check::Available{staged.release};
        if (requested) {
          std::optional<std::string> cost = shell.restart_cost ? shell.restart_cost() : std::nullopt;
          // If the user agreed to "Your terminal will close." and opened a second terminal during
          // the download, the sentences differ; the update then stays Ready until they ask again.
          // No cost before and after counts as equal.
          if (cost == confirmed_cost) restart_into(staged.path, shell);
        }
      }
    }
  }

  // Repaint scheduling.
  if (shell.window && shell.repaint_after) {
    auto* d = std::get_if<install::Downloading>(&install);
    // An automatic download does not need the fast pace; the one the user is waiting for does.
    if (std::holds_alternative<check::Checking>(check) || (d && d->requested)) {
      shell.repaint_after(kBusyRepaint);
    } else if (auto_updates) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_check - now);
      // An overdue check gives a negative time, raised to 0. A check due in 2 s wakes the frame
      // after 2 s, one due in an hour after 5 s.
      left = std::max(left, std::chrono::milliseconds(0));
      shell.repaint_after(std::min<std::chrono::milliseconds>(left, kIdleRepaintCeiling));
    }
  }
}

void Updates::install_update(const Shell& shell) {
  // Recorded before anything starts, for the comparison when a requested download finishes.
  confirmed_cost = shell.restart_cost ? shell.restart_cost() : std::nullopt;
  auto* ready = std::get_if<install::Ready>(&install);
  auto latest = newest();
  if (ready && latest && latest->version == ready->version) {
    // Copied because restart_into() replaces `install`, and with it the path that `ready` holds.
    fs::path path = ready->path;
    restart_into(path, shell);
    return;
  }
  if (shell.runner) download(true, *shell.runner);
}

// Everything that can be checked is checked before the installer starts, as the window closes
// right after it.
void Updates::restart_into(const fs::path& staged, const Shell& shell) {
  auto* ready = std::get_if<install::Ready>(&install);
  if (!ready) return;
  // Replacing the state leaves `ready` dangling, so each use of this returns at once.
  auto fail = [&](std::string message) { install = install::Failed{std::move(message)}; };
  if (!bundle) return fail(bundle.error());
  const fs::path& app = *bundle;
  fs::path parent = app.parent_path();
  // A root directory is its own parent and leaves nowhere to swap the bundle.
  if (parent.empty() || parent == app) return fail(std::string(platform::bundle::kNotInstalled));
  auto identifier = platform::bundle::plist(app, "CFBundleIdentifier");
  if (!identifier || identifier->empty()) return fail(std::string(pu::kNoBundleId));
  std::string key = jobs.release_key ? jobs.release_key() : std::string();
  if (!pu::parse_public_key(key)) return fail(std::string(pu::kUnreadableKey));
  if (auto probe = pu::probe_parent(parent); !probe) return fail(probe.error().message);

  pu::SwapParams params;
  params.pid = jobs.pid ? jobs.pid() : static_cast<long>(::getpid());
  params.staged = staged;
  params.app = app;
  params.identifier = *identifier;
  params.version = ready->version;
  params.release_key = key;
  if (!jobs.spawn || !jobs.spawn(pu::swap_argv(params))) return fail(std::string(kNoInstaller));
  // Set only once the installer has started; from then on download() refuses to begin another.
  install = install::Restarting{};
  if (shell.window && shell.close_window) shell.close_window();
}

}  // namespace ui::updates
