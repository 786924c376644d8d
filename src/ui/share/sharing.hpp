#pragma once
// ui::share::Sharing: sharing as one area of the window. It owns the open
// session, a hosting start or a join under way, the reconnect probe, the join
// requests, the allowed computers and the people met; it runs the per-frame
// network pump, draws the share popover, the join-request cards and the
// others' pointers, and reports its state. What it needs of the rest of the
// window (the workspace's pages, the terminals, the user's name and keys, the
// camera, toasts) comes through `Host`.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "account/team.hpp"
#include "avatar/style.hpp"
#include "base/error.hpp"
#include "doc/lib.hpp"
#include "doc/sync.hpp"
#include "net/secure/device_key.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/canvas/geometry.hpp"
#include "ui/kit/toast.hpp"
#include "ui/share/state.hpp"
#include "ui/shell/area.hpp"
#include "ui/shell/context.hpp"
#include "ui/shell/frame.hpp"
#include "ui/shell/jobs.hpp"
#include "ui/term/process_actions.hpp"
#include "ui/term/upkeep.hpp"

namespace ui::share {

// The calls sharing makes into the rest of the window.
class Host {
 public:
  virtual ~Host() = default;

  // The window: its context, its job runner, whether it writes its files,
  // and the toasts.
  virtual Context& ctx() = 0;
  virtual Jobs& jobs() = 0;
  virtual bool live() const = 0;
  virtual void toast(std::string text, toast::Level level) = 0;
  // The command line, once: `--name`, `--host` and `--join` are sharing's.
  virtual const std::optional<std::vector<std::string>>& args() const = 0;
  virtual std::optional<std::vector<std::string>> take_args() = 0;

  // The user and this computer.
  virtual const std::string& my_name() const = 0;
  // The name as the user chose it (`send_profile`: here, so it goes to the
  // backend profile too), and as the command line gives it, which is kept
  // for this run only.
  virtual void set_my_name(std::string_view name, bool send_profile) = 0;
  virtual void name_from_command_line(std::string name) = 0;
  virtual std::uint64_t face_seed() const = 0;
  virtual const std::optional<::avatar::style::Style>& my_style() const = 0;
  virtual const std::optional<net::secure::DeviceKey>& device_key() const = 0;
  virtual const std::optional<::account::team::TeamView>& team() const = 0;
  // Counts an event with the account service, when there is one.
  virtual void track(std::string_view event) = 0;

  // The workspace.
  virtual std::vector<doc::Page>& pages() = 0;
  virtual doc::Page& current_page() = 0;
  virtual const std::filesystem::path& root() const = 0;
  // The current page with what card commands change beside it, for `me`.
  virtual canvas::Desk desk(std::uint32_t me) = 0;
  virtual std::vector<std::uint64_t>& selection() = 0;
  // Replaces the workspace with a session's pages: the first page shows,
  // nothing is selected or focused, the undo history starts again, the view
  // is fitted unless `kept_view`, new card ids follow those `me` already
  // made, and file cards no page holds any more close.
  virtual void enter_pages(std::vector<doc::Page> pages, bool kept_view, std::uint32_t me) = 0;
  // Applies changes another computer made: into the pages and into the undo
  // base too, so that they never become this computer's undo steps.
  virtual void apply_changes(std::vector<doc::Change> changes) = 0;
  // Where this user is: the current page, the pointer and the selection.
  virtual net::Presence presence() = 0;
  // The canvas's rectangle on screen.
  virtual canvas::Screen view_rect() const = 0;
  // Shows what another participant sees: their page, flown to their pointer.
  virtual void jump_to(const net::Presence& presence) = 0;

  // The terminals of the cards, by card id.
  virtual terminal::Terms& terms() = 0;
  virtual void run_action(std::uint64_t card, terminal::Action action) = 0;
  virtual void start_new_terminal(std::uint64_t card) = 0;
};

class Sharing final : public Area {
 public:
  // The report reads the workspace through `host`, which outlives sharing.
  explicit Sharing(Host& host) : host_(host) {}
  Sharing(const Sharing&) = delete;
  Sharing& operator=(const Sharing&) = delete;

  // The open session; none outside one.
  net::Session* session() { return state_.session ? &*state_.session : nullptr; }
  const net::Session* session() const { return state_.session ? &*state_.session : nullptr; }
  // This computer's peer id in the open session, 0 without one.
  std::uint32_t my_peer() const { return state_.session ? state_.session->id : 0; }
  bool hosting() const { return state_.session && state_.session->server.has_value(); }
  bool joining() const { return state_.joining.has_value(); }
  bool reconnecting() const { return state_.reconnect.has_value(); }
  // A session open, a join under way or a lost host probed.
  bool busy() const { return state_.session || state_.joining || state_.reconnect; }
  // The line under the popover's controls: why a start or a join failed, or
  // where it stands.
  const std::string& note() const { return note_; }

  // Starts hosting the open canvas: the server starts here, its own loopback
  // join runs on a thread and `sync` finishes it. A call while a start is
  // running does nothing. The error says why it could not start at all.
  base::Status host(bool resume = false);
  base::Status start_join(const net::SocketAddr& addr, std::optional<std::pair<std::string, std::string>> announced,
                          bool reconnecting, bool anyway);
  void leave();

  // The first frame: the resume record, then `--name`, `--host` and `--join`.
  void first_frame(const Frame& f);
  // The per-frame network pump, last in every frame.
  void sync(const Frame& f);
  // The join-request cards on the host.
  void knocks();
  // The share popover's content.
  void menu();
  // The other participants' pointers and selection halos on the canvas.
  void paint_peers(ImDrawList* dl);
  void jump_to_peer(std::uint32_t peer);

  std::string owner_name(std::uint32_t peer) const;
  std::string peer_face(std::uint32_t peer) const;
  std::optional<std::string> teammate_user(std::string_view key_hex) const;
  // The team's keys go to this computer's server, when it hosts.
  void send_team_keys();
  // Forgets the computers allowed to join without knocking.
  void forget_allowed() { state_.allowed_macs.clear(); }
  // The ids this computer's server gave devices, as read with the canvas.
  void set_hosted(People hosted) { state_.hosted = std::move(hosted); }
  // Where some controls were drawn in the last frame, for the GUI tests; the
  // top bar registers its share and zoom buttons and the popover here.
  std::map<std::string, std::array<float, 4>>& drawn() { return state_.drawn; }

  // Terminal traffic of the frame: own output to relay, typing for another's card.
  void relay_output(std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> chunks);
  void send_typing(std::uint64_t card, std::vector<std::uint8_t> bytes);

  std::string_view name() const override { return "share"; }
  void describe(nlohmann::json& out) const override;
  void add_spots(nlohmann::json& spots) const override;
  // Every command after "share " is taken; unknown ones do nothing.
  bool command(std::string_view command) override;

 private:
  void start_reconnect(const net::SocketAddr& addr);
  base::Status enter(net::Session session, std::vector<doc::Change> snapshot, const net::SocketAddr& addr,
                     std::optional<std::string> pin, bool hosting = false);
  void lost_connection(net::Session& session);
  void poll_host();
  void poll_reconnect();
  void poll_join();
  void save_allowed_macs();
  // Records a participant a session names (see People).
  void meet(std::uint32_t id, const net::PeerInfo& info, bool hosting, bool self = false);
  std::vector<net::Key> team_keys() const;
  std::optional<std::pair<std::string, std::string>> teammate(const net::Key& key) const;
  // The popover in a session, and before one.
  void live_menu();
  void start_menu();

  Host& host_;
  State state_;
  // The host's key this computer trusts for the session it joined.
  std::optional<std::string> pin_;
  bool first_frame_ = true;
  std::string note_;
  // The popover's address field.
  std::string join_addr_;
};

}  // namespace ui::share
