#pragma once
// ui::chrome::Inspector: the right-hand details panel as one area of the
// window. It shows the one selected card (its name, kind and status, its
// actions, the people looking at it and the boxes of its kind) and keeps
// what it needs between frames: the git watcher behind the Changes box, the
// outline cache behind the Outline box and the card it showed last. Edits go
// straight into the current page, where the frame-end undo recording picks
// them up like any other edit. The workspace, the terminals, what sharing
// knows of the others and the card actions come through `InspectorHost`;
// the window decides where the panel goes in the frame.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "doc/lib.hpp"
#include "ui/chrome/inspector.hpp"
#include "ui/kit/toast.hpp"
#include "ui/live/git.hpp"
#include "ui/live/outline.hpp"
#include "ui/shell/area.hpp"
#include "ui/shell/context.hpp"
#include "ui/shell/jobs.hpp"
#include "ui/term/process_actions.hpp"
#include "ui/term/upkeep.hpp"

namespace ui::chrome {

// The calls the inspector makes into the rest of the window.
class InspectorHost {
 public:
  virtual ~InspectorHost() = default;

  // The window: its context, its job runner and the toasts.
  virtual Context& ctx() = 0;
  virtual Jobs& jobs() = 0;
  virtual void toast(std::string text, toast::Level level) = 0;
  // Whether the user keeps the panel switched on; its close button switches
  // it off.
  virtual bool switched_on() const = 0;
  virtual void switch_off() = 0;

  // The workspace.
  virtual const std::filesystem::path& root() const = 0;
  virtual doc::Page& current_page() = 0;
  virtual const doc::Page& current_page() const = 0;
  virtual std::vector<std::uint64_t>& selection() = 0;
  virtual const std::vector<std::uint64_t>& selection() const = 0;
  // Gives the keyboard to `card` (none: to no card).
  virtual void focus(std::optional<std::uint64_t> card) = 0;
  // Puts a file card's caret on `line` once the card is drawn.
  virtual void go_to_line(std::uint64_t card, std::size_t line) = 0;
  // Flies to a card of the current page unless it is wholly in view at a
  // zoom of at least 0.5; the selection stays.
  virtual void reveal(std::uint64_t card) = 0;
  // The open files' (path, text as last read or saved), by card id.
  virtual std::map<std::uint64_t, std::pair<std::filesystem::path, std::string>>& open_files() = 0;
  // Opens a workspace file as a card at `rect`: whether it opened, and its card.
  virtual std::pair<bool, std::optional<std::uint64_t>> open_file(std::string_view rel, const doc::Rect& rect,
                                                                 std::optional<std::uint64_t> parent) = 0;
  virtual const terminal::Terms& terms() const = 0;
  virtual void process_action(std::uint64_t card, terminal::Action action) = 0;
  // The selection's card actions, as the canvas does them.
  virtual void zoom_to(const doc::Rect& rect) = 0;
  virtual void duplicate_selection() = 0;
  virtual void delete_selection() = 0;

  // The others in a sharing session (none without one).
  virtual std::uint32_t my_peer() const = 0;
  virtual std::vector<PeerView> peers() const = 0;
  virtual std::string peer_face(std::uint32_t peer) const = 0;
  virtual std::string owner_name(std::uint32_t peer) const = 0;
  virtual void jump_to_peer(std::uint32_t peer) = 0;
};

class Inspector final : public Area {
 public:
  // The panel's width; the canvas ends where it begins.
  static constexpr float kWidth = 300.0f;

  explicit Inspector(InspectorHost& host) : host_(host) {}
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // Whether the panel shows: switched on, with exactly one card selected
  // and on the current page.
  bool showing() const;
  // The panel's content, once per frame while it shows.
  void ui();

  std::string_view name() const override { return "inspector"; }
  void describe(nlohmann::json& out) const override;
  // The panel has no test-pipe commands of its own.
  bool command(std::string_view command) override;

 private:
  // The other participants looking at a card.
  std::vector<Person> people_on(std::uint64_t page, std::uint64_t card, const doc::Rect& rect) const;
  // A file from the Changes box (an absolute path): revealed when the page
  // already has a card for it, else opened beside the terminal card.
  void open_changed_file(const std::filesystem::path& file, const doc::Rect& terminal,
                         std::optional<std::uint64_t> parent);

  InspectorHost& host_;
  std::optional<live::GitWatch> git_;
  live::OutlineCache outline_;
  std::optional<std::uint64_t> shown_;  // the card shown last frame
};

}  // namespace ui::chrome
