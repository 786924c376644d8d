#pragma once
// What the window keeps of the account and the team, and the one-shot jobs
// behind it (team refresh, registration of this computer, profile fetch, team
// actions). GUI-free: the state machines here are driven by the account
// area's per-frame upkeep and tested on their own with jobs the tests end by hand.
// A job that ends without a value (it threw) counts as one that failed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "account/client.hpp"
#include "account/model.hpp"
#include "avatar/style.hpp"
#include "ui/account/avatar_file.hpp"
#include "base/channel.hpp"
#include "ui/shell/jobs.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "net/secure/device_key.hpp"

namespace ui::accounts {

namespace model = ::account::model;
namespace team = ::account::team;

// ---- Team refresh ----------------------------------------------------------

// The replies of one successful refresh, for the user whose session made them.
struct TeamResult {
  std::string user_id;
  std::optional<team::TeamView> team;
  std::vector<team::Invite> invites;
  std::vector<team::Device> devices;
};

// The team as the window shows it.
struct TeamData {
  std::optional<team::TeamView> team;
  std::vector<team::Invite> invites;
  std::vector<team::Device> my_devices;
};

inline constexpr double kTeamFirstRefresh = 3.0;     // seconds after start
inline constexpr double kTeamRefreshEvery = 900.0;   // seconds after each start
inline constexpr std::string_view kInviteToast = "You have a team invite. Answer it in Settings \u203a Team.";

struct TeamRefresh {
  Job<std::optional<TeamResult>> rx;      // present while a refresh runs
  base::Instant refreshed{};              // when the next automatic refresh is due
  bool queued = false;                    // asked for while one ran
  std::optional<base::Instant> started;   // when the last one started
};

// Opening the Team tab refreshes the team (an invitation accepted elsewhere
// shows at once), but not more often than this.
inline constexpr double kTeamTabRefreshGap = 5.0;  // seconds
// Whether opening the Team tab now starts a refresh: none runs, and none
// started within the gap.
bool refresh_on_team_tab(const TeamRefresh& r, base::Instant now);

// Starts a refresh job for the session.
using StartRefresh = std::function<Job<std::optional<TeamResult>>(const model::Session&)>;

// A refresh on demand: queued while one runs; nothing without a session.
// Returns true when one was started.
bool refresh(TeamRefresh& r, base::Instant now, const std::optional<model::Session>& session,
             const StartRefresh& start);

// One frame's look at the running refresh. Returns the result to apply, if
// any: a result for another user than `signed_in` (empty when signed out), or
// one that arrived while another refresh was queued, is dropped and a new
// refresh asked for.
std::optional<TeamResult> poll_refresh(TeamRefresh& r, base::Instant now, std::string_view signed_in,
                                       const std::optional<model::Session>& session, const StartRefresh& start);

// Replaces the data with the result; true when the invitations grew in number.
bool apply(TeamData& data, TeamResult result);

// The refresh job's work: the three replies, all or nothing.
std::optional<TeamResult> fetch_team(const ::account::client::Client& client, const model::Session& session);

// ---- Registration of this computer -----------------------------------------

enum class Registration : std::uint8_t { Registered = 0, Failed = 1, Refused = 2 };
inline constexpr double kRegistrationRetry = 60.0;  // seconds after a failure

struct RegistrationState {
  Job<Registration> rx;
  base::Instant due{};
  bool done = false;
};

// A failed registration's sentence: refused for good, or worth a retry.
Registration classify(std::string_view sentence);

// What one frame's registration step did.
enum class RegistrationStep : std::uint8_t { Idle, Started, Registered, Refused, Failed };

// `start` is called only when nothing runs, registration is not done, its
// time has come and `can_start` holds; it may start nothing (an empty job).
RegistrationStep poll_registration(RegistrationState& r, base::Instant now, bool can_start,
                                   const std::function<Job<Registration>()>& start);

// Sign-in and sign-out: the running attempt is forgotten and the next one may
// start at once.
void reset_registration(RegistrationState& r, base::Instant now);

// The registration job's work.
Registration register_computer(const ::account::client::Client& client, const model::Session& session,
                               const net::secure::DeviceKey& key, std::string_view computer_name,
                               std::uint64_t unix_time);

// This computer's name for the backend: trimmed, at most 80 characters, "computer" when empty.
std::string computer_name(std::string_view raw);

// ---- Team actions ----------------------------------------------------------

// A team action's outcome: its success sentence, or the failure's sentence.
using ActionOutcome = base::Result<std::string>;
using TeamOperation = std::function<base::Status(const ::account::client::Client&, const model::Session&)>;

inline constexpr std::string_view kSignInForTeam = "Sign in again to change your team.";
inline constexpr std::string_view kSomethingWrong = "Something went wrong. Try again.";
inline constexpr std::string_view kMacRemoved = "Computer removed.";

// ---- Everything the window keeps ---------------------------------------------

struct State {
  TeamData data;
  TeamRefresh refresh;
  RegistrationState registration;
  Job<base::Result<model::Profile>> profile_rx;
  bool profile_asked = false;  // the one profile fetch of this run has started
  Job<ActionOutcome> team_action_rx;
  // The own style was chosen here but has not reached the backend yet.
  bool style_unsent = false;
  // The styles (their JSON text) that profile updates took to the backend.
  std::shared_ptr<base::Channel<std::string>> style_sent = std::make_shared<base::Channel<std::string>>();
  // The toolkit's frame in which the Team tab was last drawn.
  int team_tab_frame = -2;
};

}  // namespace ui::accounts

namespace ui::accounts {
// Trims Unicode white space from both ends and keeps the first `max` characters
// (code points, never a split one). Invalid UTF-8 bytes count as characters.
std::string clip(std::string_view text, std::size_t max);
}  // namespace ui::accounts


namespace ui::accounts {
inline constexpr std::string_view kSignedOutNotice = "You're signed out. Sign in to continue.";
inline constexpr std::string_view kNewKeyNotSaved =
    "Couldn't save this computer's new key in the keyring. It will get another one next launch.";

// The sign-out sequence. App supplies the steps; the order is the sequence's.
struct SignOutSteps {
  virtual ~SignOutSteps() = default;
  virtual bool sharing() = 0;  // a shared canvas, a join or a reconnect
  virtual void leave() = 0;
  virtual void drop_profile_fetch() = 0;
  virtual void clear_style() = 0;
  virtual void forget_team() = 0;
  virtual std::optional<model::Session> session() = 0;
  virtual std::optional<net::secure::DeviceKey> device_key() = 0;
  // Asks the backend, on a thread of its own, to forget the old key.
  virtual void forget_old_key(model::Session session, std::string public_key_hex) = 0;
  // Makes and stores a new device key; true when it is in the keyring.
  virtual bool new_device_key() = 0;
  virtual void error_toast(std::string text) = 0;
  virtual void reset_registration() = 0;
  virtual void clear_device_owner() = 0;
  virtual void track(std::string event) = 0;
  virtual void end_session() = 0;
  virtual void show_sign_in(std::string notice) = 0;
};
void sign_out(SignOutSteps& steps);
}  // namespace ui::accounts
