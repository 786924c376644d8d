#pragma once
// The central canvas as one object the application holds: the pointer step,
// painting, the in-place editor, the context menu, the shortcut step, the undo
// recording and the card commands, working on references to the
// application's workspace fields. Commands that belong to other parts (the
// settings window, the palette, starting terminals, saving files) come back
// as requests for the application to carry out.
#include <array>
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doc/lib.hpp"
#include "ui/canvas/editor.hpp"
#include "ui/canvas/geometry.hpp"
#include "ui/canvas/paint.hpp"
#include "ui/canvas/snap.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/canvas/shortcuts.hpp"
#include "ui/canvas/syntax.hpp"
#include "ui/canvas/undo.hpp"

namespace ui::canvas {

// What a left-button drag on empty canvas does: select or pan. The state
// report gives its number.
enum class Tool : std::uint8_t { Pointer = 0, Hand = 1 };

// References to the application's workspace fields.
struct Workspace {
  std::vector<doc::Page>& pages;
  std::size_t& page;
  std::vector<std::uint64_t>& selection;
  std::optional<std::uint64_t>& hovered;
  std::optional<std::uint64_t>& focused;
  std::optional<std::uint64_t>& editing;
  std::uint64_t& next_id;
  std::vector<doc::Node>& clipboard;
  Tool& tool;
  bool& fit_pending;
  std::optional<std::pair<std::uint64_t, std::size_t>>* goto_line = nullptr;
  std::uint32_t me = 0;
  bool valid() const { return page < pages.size(); }
  doc::Page& current() const { return pages[page]; }
};

// What the application must do after a canvas step.
struct Request {
  enum Kind : std::uint8_t {
    Shortcut,     // an action of the command table (settings, palette, panels, save, new terminal/agent)
    StartCard,    // start a terminal card's process
    StopCard,     // stop it
    SaveCard,     // save a file card
  } kind = Shortcut;
  keys::Action action = keys::Action::Escape;
  std::uint64_t card = 0;
};

// A camera flight asked for; the application runs it.
struct Fly {
  doc::Camera from, to;
};

class View {
 public:
  // --- state kept between frames ---
  Drag::Value drag = Drag::None{};
  std::vector<Guide> guides;
  std::optional<Vec2> pointer;  // world position while the canvas is hovered
  app::History history;
  LocalCommands local;                      // commands chosen on this computer
  // Terminals waiting for the user's yes before their command runs: pasted
  // ones, and restarts of a command never launched here by this user.
  std::vector<std::uint64_t> confirm_start;
  // The confirmation as last drawn, for the state report: the text shown and
  // the screen rectangles of the window and its two buttons.
  struct ConfirmShown {
    std::uint64_t card = 0;
    std::string shown;
    std::array<float, 4> window{}, run{}, cancel{};
  };
  std::optional<ConfirmShown> confirm_shown;
  std::optional<Fly> fly;   // taken by the application each frame
  bool cancel_flight = false;  // input stopped any running flight
  std::vector<Request> requests;            // taken by the application each frame
  std::vector<CreatedEvent> created;        // usage events of new cards, taken by the application
  double last_scroll = -1e9;                // time of the last scroll input
  std::string workspace;                    // the folder the undo history belongs to
  TerminalBodyPainter terminal_body;        // set by the terminal code
  // Scrolling over a focused terminal's body moves its history by whole
  // lines (positive: back in time); set by the terminal code.
  std::function<void(const doc::Node&, int lines)> terminal_scroll;
  // Whether a terminal card had output lately (its chip pulses); set by the terminal code.
  std::function<bool(const doc::Node&)> is_active;
  // The terminal text selection: starts (`start`) or extends the selection
  // of card `card` to the cell under screen point `p`, the card's text area
  // having its top-left corner at `origin` (the card's screen corner inset
  // by 6 × zoom and the header); false when the card has no terminal here.
  // Set by the terminal code.
  std::function<bool(std::uint64_t card, Vec2 origin, float zoom, Vec2 p, bool start)> terminal_select;
  // Whether screen point `p` is on the start button that a terminal card
  // with no program running shows (card `r` on screen); set by the terminal
  // code. A press there asks for the card's start.
  std::function<bool(const doc::Node&, const Screen& r, float zoom, Vec2 p)> terminal_start_at;
  // The canvas rectangle a new card is placed and revealed in: the one shown
  // once the new card is selected (the inspector then takes the right side).
  // Null: the view given to `new_component`. Set by the application.
  std::function<Screen()> new_card_view;
  // A participant's avatar key and presence (the session supplies them).
  std::function<std::string(std::uint32_t)> peer_face;
  std::function<bool(std::uint32_t)> peer_present;

  // Frame input that only SDL reports (pinch). Call before the GUI frame.
  void feed(const SDL_Event& ev);

  // The keyboard step: the editor's keys while it is open, then the global
  // shortcut tables. `events` are marked taken where consumed.
  void keys(Workspace w, std::vector<keys::KeyEvent>& events, const keys::Gate& gate, const Screen& last_view);
  // The first of `events` that opens a field for typing (keys::first_field_opener
  // with the editor counted as a focused text field).
  std::optional<std::size_t> field_opener(std::span<const keys::KeyEvent> events, const keys::Gate& gate) const;
  // The editor's own typing (SDL text and key events), before the toolkit.
  void editor_input(Workspace w, std::vector<SDL_Event*>& events);

  // The whole canvas, inside a toolkit window covering `area`.
  void frame(Workspace w, const Screen& area, double now);

  // End of frame: records an undo step when input is at rest.
  void end_of_frame(Workspace w, bool buttons_held, bool text_focus, double now);

  // Whether the editor has the keyboard.
  bool editor_focused() const { return editor_focus_; }

  // --- card commands ---
  std::uint64_t new_component(Workspace w, doc::Kind kind, const std::string& command, const Screen& view);
  void copy(Workspace w);
  void paste(Workspace w);
  void delete_selection(Workspace w);
  void undo(Workspace w, bool redo);
  void fly_to(Workspace w, const Rect& r, float max_zoom, const Screen& view);
  void zoom_to(Workspace w, Zoom which, const Screen& view);

 private:
  void input(Workspace w, const Screen& view, double now);
  void editor(Workspace w, const Screen& view);
  void context_menu(Workspace w, const Screen& view);
  void confirm_popup(Workspace w);
  void stop_flight();
  void carry_out(Workspace w, const keys::Pattern& p, const keys::Gate& gate, const Screen& view);

  // Pointer gesture bookkeeping over the toolkit's per-frame state.
  bool dragging_ = false;
  bool pressed_start_ = false;  // the press began on a terminal's start button
  int drag_button_ = -1;
  float pinch_ = 1;
  // The editor.
  TextEdit edit_;
  std::optional<std::uint64_t> edit_card_;
  bool editor_focus_ = false;
  bool editor_request_focus_ = false;
  std::optional<Vec2> editor_click_;  // screen point to put the caret at
  Vec2 editor_scroll_{0, 0};
  bool editor_lost_focus_ = false;
  // Syntax colouring of file cards.
  syntax::Highlighter highlighter_;
  syntax::Cache syntax_cache_;
  std::vector<std::vector<Span>> colour_spans_;
  Screen view_;
  // Frame cost: the cards near the view, and the page as the undo compare
  // last saw it (no compare while it cannot have changed).
  PaintIndex paint_index_;
  std::optional<PageKey> compared_;
};

}  // namespace ui::canvas
