// The central canvas: pointer step, painting, in-place editor, context menu,
// shortcuts, undo recording and card commands over the application's fields.
#include "ui/canvas/view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <map>
#include <string>

#include "ui/canvas/card.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/canvas/text_rows.hpp"
#include "ui/shell/context.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/theme.hpp"

namespace ui::canvas {

namespace {

ImVec2 iv(Vec2 v) { return {v.x, v.y}; }
Vec2 vv(ImVec2 v) { return {v.x, v.y}; }

// Gives 0 for classes that keep the normal text colour. Both users test the result for 0 and skip
// such a span, so its text falls through to the foreground colour.
ImU32 class_colour(syntax::Class c) {
  const appearance::Palette& p = theme::tok::PALETTE;
  using C = syntax::Class;
  switch (c) {
    case C::Keyword:
    case C::ControlFlow: return theme::col(p.accent);
    case C::String:
    case C::VerbatimString:
    case C::SpecialString:
    case C::Char:
    case C::SpecialChar: return theme::col(p.green);
    case C::Comment:
    case C::Documentation:
    case C::CommentVar:
    case C::RegionMarker: return theme::col(p.text_faint);
    case C::DecVal:
    case C::BaseN:
    case C::Float:
    case C::Constant: return theme::col(p.amber);
    case C::Preprocessor:
    case C::Import:
    case C::Attribute:
    case C::Annotation: return theme::col(p.swatches[4]);
    case C::Function: return theme::col(p.swatches[1]);
    case C::DataType:
    case C::BuiltIn: return theme::col(p.swatches[2]);
    case C::Error:
    case C::Alert:
    case C::Warning: return theme::col(p.red);
    default: return 0;
  }
}

// Falls back to the toolkit's current font when the theme has none for this family and size, so
// measuring and painting go on with some font.
ImFont* face(theme::Family f, float size) {
  if (ImFont* fnt = theme::font(f, size)) return fnt;
  return ImGui::GetFont();
}

}  // namespace

// ----------------------------------------------------------------- input feed

void View::feed(const SDL_Event& ev) {
  // Several gestures between two frames multiply up in `pinch_`, and input() takes the product and
  // sets it back to 1. Each event is held to 0.5 to 2: a dDist of 0.05 gives 1.2, while -0.3 would
  // give -0.2 and becomes 0.5, so the zoom cannot turn zero or negative.
  if (ev.type == SDL_MULTIGESTURE && ev.mgesture.numFingers >= 2 && ev.mgesture.dDist != 0)
    pinch_ *= std::clamp(1.0f + ev.mgesture.dDist * 4.0f, 0.5f, 2.0f);
}

// ------------------------------------------------------------------- commands

std::uint64_t View::new_component(Workspace w, doc::Kind kind, const std::string& command, const Screen& shown) {
  // 0 stands for "no card made"; callers get a real id only with a valid workspace.
  if (!w.valid()) return 0;
  // The new card is selected alone, which may open the inspector beside the
  // canvas: place and reveal it in the rectangle that will be shown then.
  const Screen view = new_card_view ? new_card_view() : shown;
  doc::Page& page = w.current();
  const Placement at = place_new(page, page.cam, view, kind);
  Desk d{page, w.selection, w.focused, w.next_id, w.me};
  // The card is added before the reveal target is asked for, since reveal_target looks the card up
  // on the page by this id.
  const std::uint64_t id = add_node(d, kind, at.rect, at.parent);
  created.push_back(created_event(kind, command));
  if (doc::is_terminal(kind)) {
    // The lookup is used without a null check: it relies on add_node having just put the card on
    // this page.
    page.find(id)->command = command;
    // The same note is made when confirm_popup gets a yes. paste() hands `local` on when it sorts
    // cards into those to start and those to ask about.
    local.note(command);
    // Marked as a card made here, so the application also gives it the keyboard.
    requests.push_back({Request::StartCard, keys::Action::NewTerminal, id});
  }
  // A focused note makes editor() open on it, so the user can type at once. Other kinds leave the
  // focus as it was.
  if (kind == doc::Kind::Note) w.focused = id;
  // Only the flight is stored, from the present camera to the target; page.cam is not moved here.
  // Without a target an earlier flight is left alone.
  if (auto cam = reveal_target(page, page.cam, view, id)) fly = Fly{page.cam, *cam};
  return id;
}

void View::copy(Workspace w) {
  if (w.valid()) canvas::copy(w.current(), w.selection, w.clipboard);
}

void View::paste(Workspace w) {
  if (!w.valid()) return;
  const PasteResult r = canvas::paste(Desk{w.current(), w.selection, w.focused, w.next_id, w.me}, w.clipboard, local);
  // Escape is just the plain value for a start request here, not a key press. It sets these cards
  // apart from the NewTerminal mark that new_component gives.
  for (std::uint64_t id : r.to_start) requests.push_back({Request::StartCard, keys::Action::Escape, id});
  // Appended at the back, because confirm_popup works from the front and asks about one card at a
  // time, in the order pasted.
  confirm_start.insert(confirm_start.end(), r.to_confirm.begin(), r.to_confirm.end());
}

void View::delete_selection(Workspace w) {
  if (w.valid()) canvas::delete_selection(Desk{w.current(), w.selection, w.focused, w.next_id, w.me});
}

// The step may belong to another page, so apply() gets all pages and the page index and can change
// which page is current. A reference to the current page taken before this call must not be used
// as the current one afterwards.
void View::undo(Workspace w, bool redo_step) { history.apply(redo_step, w.pages, w.page, w.selection, w.focused); }

void View::fly_to(Workspace w, const Rect& r, float max_zoom, const Screen& view) {
  if (!w.valid()) return;
  fly = Fly{w.current().cam, fly_target(view, r, max_zoom)};
}

void View::zoom_to(Workspace w, Zoom which, const Screen& view) {
  if (!w.valid()) return;
  // With nothing to zoom to, zoom_target gives no camera and an earlier flight stays as it is.
  if (auto cam = zoom_target(w.current(), view, w.selection, which == Zoom::Selection)) fly = Fly{w.current().cam, *cam};
}

// Called ahead of the user's own zooms, scrolls and drags, so that a running flight does not pull
// the camera away from the hand. Both parts are needed: one drops the flight stored here, the
// other leaves a mark that it was cancelled.
void View::stop_flight() {
  fly.reset();
  cancel_flight = true;
}

// ------------------------------------------------------------------ shortcuts

void View::keys(Workspace w, std::vector<keys::KeyEvent>& events, const keys::Gate& gate, const Screen& last_view) {
  keys::Gate g = gate;
  // The card editor is drawn by hand and is no text field of the toolkit, so its focus has to be
  // added to the gate. Otherwise letters typed into a note could be taken as shortcuts.
  g.text_field_focused = g.text_field_focused || editor_focus_;
  for (const keys::Pattern& p : keys::collect(events, g)) carry_out(w, p, g, last_view);
}

std::optional<std::size_t> View::field_opener(std::span<const keys::KeyEvent> events, const keys::Gate& gate) const {
  keys::Gate g = gate;
  // The gate is widened just as in keys(), so that both judge the same events by the same rule.
  g.text_field_focused = g.text_field_focused || editor_focus_;
  return keys::first_field_opener(events, g);
}

void View::carry_out(Workspace w, const keys::Pattern& p, const keys::Gate& g, const Screen& view) {
  const auto cmd = keys::command_for(p);
  if (!cmd) return;
  using A = keys::Action;
  auto ask = [&](A a) { requests.push_back({Request::Shortcut, a, 0}); };
  // Stands before the switch, so without a valid workspace even the commands that are merely
  // passed on to the application are dropped.
  if (!w.valid()) return;
  doc::Page& page = w.current();
  switch (cmd->action) {
    case A::ToggleSettings:
    case A::CloseSettings:
    case A::PickWorkspace:
    case A::OpenPalette:
    case A::ToggleSidebar:
    case A::ToggleInspector:
    case A::NewTerminal:
    case A::NewAgent:
    case A::OpenFilePalette: ask(cmd->action); break;
    case A::Save: {
      // The focused card goes before the selection, and only a file card can be saved: with a note
      // focused and a file selected, nothing is requested.
      const std::optional<std::uint64_t> target =
          w.focused ? w.focused : (w.selection.empty() ? std::nullopt : std::optional(w.selection.front()));
      if (target)
        if (const doc::Node* n = page.find(*target); n && n->kind == doc::Kind::File)
          requests.push_back({Request::SaveCard, A::Save, *target});
      break;
    }
    case A::Redo: undo(w, true); break;
    case A::Undo: undo(w, false); break;
    case A::BringToFront: restack(page, w.selection, true, true); break;
    case A::SendToBack: restack(page, w.selection, false, true); break;
    case A::BringForward: restack(page, w.selection, true, false); break;
    case A::SendBackward: restack(page, w.selection, false, false); break;
    case A::SelectAll: w.selection = select_all(page, w.selection); break;
    case A::Copy: copy(w); break;
    case A::Cut:
      // The order matters: the copy reads the selected cards from the page, so it must come before
      // they are deleted.
      copy(w);
      delete_selection(w);
      break;
    case A::Paste: paste(w); break;
    case A::Duplicate:
      // Goes through the workspace's clipboard, so a duplicated terminal follows the same rules
      // for starting or asking as a pasted one.
      copy(w);
      paste(w);
      break;
    case A::ZoomIn:
    case A::ZoomOut:
    case A::ActualSize: {
      stop_flight();
      // 1.25 and 0.8 are inverses, so one step in and one step out give the same zoom again. The
      // actual size divides by the present zoom: at 2.5 the factor is 0.4, and 2.5 * 0.4 = 1.
      const float f = cmd->action == A::ZoomIn ? 1.25f : cmd->action == A::ZoomOut ? 0.8f : 1 / page.cam.zoom;
      page.cam = zoom_about_centre(page.cam, view, f);
      break;
    }
    case A::ZoomAll: zoom_to(w, Zoom::All, view); break;
    case A::ZoomSelection: zoom_to(w, Zoom::Selection, view); break;
    case A::Nudge: nudge(page, w.selection, {cmd->dx, cmd->dy}); break;
    case A::PointerTool: w.tool = Tool::Pointer; break;
    case A::HandTool: w.tool = Tool::Hand; break;
    case A::NewNote: new_component(w, doc::Kind::Note, "", view); break;
    case A::NewZone: new_component(w, doc::Kind::Zone, "", view); break;
    case A::Escape:
      // With the settings open, Escape closes only them; the selection and the focus stay for the
      // next press.
      if (g.settings_open) {
        ask(A::CloseSettings);
        break;
      }
      escape(page, w.selection, w.focused);
      break;
    case A::FocusSelected:
      // With none or several cards selected there is no single one to focus, so the focus stays
      // where it is.
      if (w.selection.size() == 1) w.focused = w.selection.front();
      break;
    case A::Delete: delete_selection(w); break;
  }
}

// --------------------------------------------------------------- editor keys

void View::editor_input(Workspace w, std::vector<SDL_Event*>& events) {
  // Works on the state that the last editor() call left behind. The card may have been deleted
  // since, so it is looked up again for each batch of events.
  if (!editor_focus_ || !edit_card_ || !w.valid()) return;
  doc::Node* card = w.current().find(*edit_card_);
  if (!card) return;
  // Edits go straight into the card's own text. The canvas history sees them later, when
  // end_of_frame compares the page after the editor has lost its focus, so a whole session of
  // typing is one step there.
  std::string& text = card->text;
  // The text may have changed since the last call, by an undo or a received edit, so the caret and
  // the anchor are brought back inside it before any key uses them.
  edit_.clamp(text);
  const bool code = card->kind == doc::Kind::File;
  for (SDL_Event*& ev : events) {
    // An entry that is already null was taken by someone earlier; this loop marks its own the same
    // way.
    if (!ev) continue;
    // Counts as taken unless a branch says otherwise, so a new key case that leaves an event to
    // others must clear this itself.
    bool used = true;
    if (ev->type == SDL_TEXTINPUT) {
      edit_.insert(text, ev->text.text);
    } else if (ev->type == SDL_KEYDOWN) {
      const auto mod = ev->key.keysym.mod;
      const bool ctrl = mod & KMOD_CTRL, shift = mod & KMOD_SHIFT;
      using M = TextEdit::Move;
      switch (ev->key.keysym.sym) {
        // Ctrl with an arrow goes to the end of the line or of the text, not by words. Shift is
        // passed on to keep the anchor and extend the selection.
        case SDLK_LEFT: edit_.move(text, ctrl ? M::LineStart : M::Left, shift); break;
        case SDLK_RIGHT: edit_.move(text, ctrl ? M::LineEnd : M::Right, shift); break;
        case SDLK_UP: edit_.move(text, ctrl ? M::TextStart : M::Up, shift); break;
        case SDLK_DOWN: edit_.move(text, ctrl ? M::TextEnd : M::Down, shift); break;
        case SDLK_HOME: edit_.move(text, ctrl ? M::TextStart : M::LineStart, shift); break;
        case SDLK_END: edit_.move(text, ctrl ? M::TextEnd : M::LineEnd, shift); break;
        case SDLK_BACKSPACE: edit_.erase_back(text); break;
        case SDLK_DELETE: edit_.erase_forward(text); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: edit_.insert(text, "\n"); break;
        case SDLK_TAB:
          // A tab is text only in a file card. In a note the key is left for the toolkit.
          if (code) edit_.insert(text, "\t");
          else used = false;
          break;
        // Only sets a flag; the next editor() call does the closing, where it also clears the
        // focus and the editing mark together.
        case SDLK_ESCAPE: editor_lost_focus_ = true; break;
        case SDLK_a:
          if (ctrl) edit_.select_all(text);
          else used = false;
          break;
        case SDLK_c:
        case SDLK_x:
          if (ctrl && edit_.has_selection()) {
            // Cutting is copying and then erasing, and relies on erase_back removing the selection
            // when there is one. The copy must come first.
            SDL_SetClipboardText(edit_.selected(text).c_str());
            if (ev->key.keysym.sym == SDLK_x) edit_.erase_back(text);
          } else {
            // Ctrl+C without a selection is still taken, so it does not fall through and copy
            // cards. A plain c is not taken here: its letter arrives as a separate text input
            // event.
            used = ctrl;
          }
          break;
        case SDLK_v:
          if (ctrl && SDL_HasClipboardText()) {
            // SDL hands over a buffer that the caller owns, so it has to go back through SDL_free
            // once the text is inserted.
            char* clip = SDL_GetClipboardText();
            if (clip) {
              edit_.insert(text, clip);
              SDL_free(clip);
            }
          } else {
            used = ctrl;
          }
          break;
        case SDLK_z:
          if (ctrl) shift ? edit_.redo(text) : edit_.undo(text);
          else used = false;
          break;
        case SDLK_y:
          if (ctrl) edit_.redo(text);
          else used = false;
          break;
        // Ordinary letters end here as key presses and stay for others; the characters themselves
        // come in through SDL_TEXTINPUT.
        default: used = false;
      }
    } else {
      used = false;
    }
    if (used) ev = nullptr;  // taken: the toolkit does not see it
  }
}

// ------------------------------------------------------------------- the frame

namespace {
// Where each card on screen shows its header and its body, by the card's id
// ("node-header:ID", "node-body:ID"): tests click cards by name.
void spot_cards(const doc::Page& page, const Screen& area) {
  // Two names a card, every frame: kept for runs that answer the test pipe.
  static const bool asked = [] {
    // Read once for the whole run, so setting the variable later has no effect. A variable that is
    // set but empty counts as not asked.
    const char* pipe = std::getenv("QM_TEST_PIPE");
    return pipe && *pipe;
  }();
  if (!asked || !current_context()) return;
  const float z = page.cam.zoom;
  for (const auto& n : page.nodes) {
    if (n.kind == doc::Kind::Zone) continue;
    const Screen r = rect_to_screen(page.cam, area, n.rect);
    // Leaves out cards wholly outside the canvas, while one that just touches the edge still
    // counts as shown.
    if (r.max.x < area.min.x || r.min.x > area.max.x || r.max.y < area.min.y || r.min.y > area.max.y) continue;
    // The header's bottom is held to the card's bottom, so a card lower than its header gets a
    // body of height 0 and not one turned upside down.
    const float hb = std::min(r.min.y + kHeader * z, r.max.y);
    const std::string id = std::to_string(n.id);
    spot("node-header:" + id, r.min.x, r.min.y, r.max.x, hb);
    spot("node-body:" + id, r.min.x, hb, r.max.x, r.max.y);
  }
}

}  // namespace

void View::frame(Workspace w, const Screen& area, double now) {
  view_ = area;
  if (!w.valid()) return;
  ImGui::SetCursorScreenPos(iv(area.min));
  // One invisible item over the whole canvas, which input() and context_menu() ask about as the
  // toolkit's last item. No other item may therefore be submitted in this window between here and
  // context_menu(). The size is at least 1 because the toolkit rejects an empty button.
  ImGui::InvisibleButton("##canvas", {std::max(area.w(), 1.0f), std::max(area.h(), 1.0f)},
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  doc::Page& page = w.current();
  // Fitting needs the canvas size, so the wish waits for a frame that knows the area and is then
  // met once.
  if (w.fit_pending) {
    w.fit_pending = false;
    std::optional<Rect> b;
    // Grows one rectangle around all cards. On an empty page it stays without a value, and
    // fit_camera is told so.
    for (const auto& n : page.nodes) b = b ? bounds_union(*b, n.rect) : n.rect;
    page.cam = fit_camera(page.cam, area, b);
  }
  // Runs before painting, so that the camera, the selection and dragged cards are already up to
  // date in the picture of this frame.
  input(w, area, now);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(iv(area.min), iv(area.max), true);
  CanvasFrame f;
  f.page = &page;
  f.view = area;
  f.hovered = w.hovered;
  f.focused = w.focused;
  f.me = w.me;
  f.guides = guides;
  // The band's first corner is kept in world coordinates and turned back to the screen with the
  // current camera, so it stays on the same spot of the canvas even if the view moves.
  if (auto* m = std::get_if<Drag::Marquee>(&drag); m && ImGui::IsMouseDown(0))
    f.band = Screen{to_screen(page.cam, area, m->origin), vv(ImGui::GetIO().MousePos)};
  f.terminal_body = &terminal_body;
  f.is_active = is_active;
  // The key is taken after input(), which may have moved or regrouped cards. The index is handed
  // to the painter only when it is ready for exactly this key; an older one could miss cards.
  const PageKey key = PageKey::of(page, w.page);
  paint_index_.update(page, key);
  if (paint_index_.ready(key)) f.index = &paint_index_;
  f.peer_face = peer_face;
  f.peer_present = peer_present;
  const bool dark = theme::tok::PALETTE.dark;
  // The result points at a member that the next call overwrites, so the painter has to use one
  // card's spans before it asks for another's.
  FileColourer colourer = [this, dark](const doc::Node& card, std::string_view text) {
    // The theme is part of the cache key: in dark mode the top bit of the id is flipped, so card 5
    // is kept under 5 and under 0x8000000000000005, and a change of theme does not fetch the other
    // one's result.
    const syntax::Lines& lines =
        syntax_cache_.get(highlighter_, card.id ^ (dark ? 0x8000000000000000ull : 0), card.path, text);
    // One list per line, emptied first, so a line without coloured spans has an empty list and the
    // line numbers still match.
    colour_spans_.assign(lines.size(), {});
    for (std::size_t i = 0; i < lines.size(); ++i)
      for (const auto& s : lines[i])
        if (ImU32 c = class_colour(s.cls)) colour_spans_[i].push_back({s.begin, s.end, c});
    return &colour_spans_;
  };
  f.colourer = &colourer;
  paint_canvas(dl, f);
  spot_cards(page, area);
  // Drawn after the cards, so that the open editor covers its card's painted text, and inside the
  // same clip rectangle.
  editor(w, area);
  dl->PopClipRect();
  context_menu(w, area);
  confirm_popup(w);
}

// The steps build on each other: the camera moves first so that hits are tested against the final
// view, a press settles the selection before a drag start reads it, and the end of a drag comes
// after its updates.
void View::input(Workspace w, const Screen& view, double now) {
  ImGuiIO& io = ImGui::GetIO();
  doc::Page& page = w.current();
  doc::Camera& cam = page.cam;
  const bool hovered = ImGui::IsItemHovered();
  const bool shift = io.KeyShift;
  const bool space = ImGui::IsKeyDown(SDL_SCANCODE_SPACE);
  // Space pans only while nobody could be typing it: no focused card, no text field of the toolkit
  // and no open editor.
  const bool pan_mode = w.tool == Tool::Hand || (space && !w.focused && !io.WantTextInput && !editor_focus_);
  std::optional<Vec2> h;
  // During a drag the position counts even outside the canvas, so a drag that leaves it goes on.
  if (hovered || dragging_) h = vv(io.MousePos);

  // Wheel, pinch and trackpad.
  float factor = pinch_;
  pinch_ = 1;
  Vec2 scroll{io.MouseWheelH * 40.0f, io.MouseWheel * 40.0f};
  if (io.KeyCtrl && io.MouseWheel != 0) {
    // The exponential makes equal steps cancel: one notch up is about 1.162, one down about 0.861,
    // and their product is 1.
    factor *= std::exp(io.MouseWheel * 0.15f);
    // The wheel has been used for zooming, so it must not scroll as well.
    scroll = {0, 0};
  }
  // end_of_frame waits for a pause after this time before it compares the page, so a long scroll
  // is not interrupted by comparing.
  if (scroll.x != 0 || scroll.y != 0 || factor != 1) last_scroll = now;
  if (h && hovered) {
    const doc::Node* fc = w.focused ? page.find(*w.focused) : nullptr;
    // The body of the focused card keeps the wheel to itself, except for zooming, which works the
    // same everywhere.
    if (fc && fc->kind != doc::Kind::Zone && on_body(*fc, to_world(cam, view, *h))) {
      if (factor != 1) {
        stop_flight();
        cam = zoom_about(cam, view, *h, factor);
      } else if (doc::is_terminal(fc->kind) && scroll.y != 0 && terminal_scroll) {
        // The lines follow the zoom: a step of 40 gives round(40 / 17.55) = 2 lines at zoom 1 and
        // 1 line at zoom 2. Movements that round to 0 send nothing.
        const int lines = static_cast<int>(std::round(scroll.y / (cam.zoom * 17.55f)));
        if (lines != 0) terminal_scroll(*fc, lines);
      }
      // Otherwise scrolling over the focused card's body never pans the canvas.
    } else if (factor != 1) {
      stop_flight();
      cam = zoom_about(cam, view, *h, factor);
    } else if (scroll.x != 0 || scroll.y != 0) {
      stop_flight();
      // Screen distances are divided by the zoom to get world ones: 40 on the screen is 20 in the
      // world at zoom 2.
      cam.pos = {cam.pos.x - scroll.x / cam.zoom, cam.pos.y - scroll.y / cam.zoom};
    }
  }
  // Pointer and hover.
  pointer = h && hovered ? std::optional(to_world(cam, view, *h)) : std::nullopt;
  // Taken before this frame can start or end a drag; both the hover and the lost-release test
  // below use this earlier state.
  const bool idle = std::holds_alternative<Drag::None>(drag);
  w.hovered = h && hovered && !pan_mode && idle ? pick(page, cam, view, *h) : std::nullopt;

  const float thr = io.MouseDragThreshold;
  // A right press that moved further than the threshold is a drag and not a click. context_menu()
  // makes the same test later in the frame and so finds the selection made here. A card that is
  // already selected keeps its group, so the menu acts on all of it.
  const bool right_click = hovered && ImGui::IsMouseReleased(1) && io.MouseDragMaxDistanceSqr[1] < thr * thr;
  // Context selection.
  if (right_click)
    if (auto t = pick(page, cam, view, vv(io.MousePos));
        t && std::find(w.selection.begin(), w.selection.end(), *t) == w.selection.end())
      w.selection = {*t};
  // Press.
  if (hovered && ImGui::IsMouseClicked(0) && !pan_mode && h) {
    const auto t = pick(page, cam, view, *h);
    // Left empty on purpose: with Shift the press may become a drag, so the selection is toggled
    // only at the release further down.
    if (t && shift) {
    } else if (t) {
      const doc::Node* n = page.find(*t);
      if (n && on_body(*n, to_world(cam, view, *h))) {
        w.selection = {*t};
        // A pending loss of focus belongs to the card that was edited before. Left standing, it
        // would close the editor of the newly focused card.
        if (w.focused != t) editor_lost_focus_ = false;
        w.focused = t;
        // Kept until editor() opens, which then puts the caret at the clicked character.
        editor_click_ = *h;
        if (doc::is_terminal(n->kind) && terminal_start_at &&
            terminal_start_at(*n, rect_to_screen(cam, view, n->rect), cam.zoom, *h)) {
          // Remembers that this press hit the start button, so that a slight movement before the
          // release does not begin a text selection.
          pressed_start_ = true;
          requests.push_back({Request::StartCard, keys::Action::Escape, n->id});
        }
      } else {
        // A press off the body keeps a group that holds this card, so the following drag moves all
        // of it. Any other card is selected alone.
        if (std::find(w.selection.begin(), w.selection.end(), *t) == w.selection.end()) w.selection = {*t};
        w.focused.reset();
      }
    } else if (!shift && !handle_at(page, cam, view, w.selection, *h)) {
      w.selection.clear();
      w.focused.reset();
    }
  }
  // Lost release.
  const bool any_down = ImGui::IsAnyMouseDown();
  if (!ImGui::IsMouseDown(0)) pressed_start_ = false;
  const bool stop = dragging_ && !ImGui::IsMouseDown(drag_button_);
  // Reached only when `drag` still has a value but `dragging_` is off: with `dragging_` on and no
  // button down, `stop` is true and the ordinary end below runs.
  if (!any_down && !stop && !idle) {
    drag = Drag::None{};
    guides.clear();
    dragging_ = false;
  }
  // Drag start.
  if (!dragging_ && ImGui::IsItemActive()) {
    // The first button past the drag threshold wins, and the loop ends with it, so one gesture has
    // one button.
    for (int b = 0; b < 3; ++b)
      if (ImGui::IsMouseDragging(b)) {
        // Set even if no drag comes of it, as after a press on a note's body. The rest of the
        // gesture is then ignored until the button comes up, and nothing else starts halfway.
        dragging_ = true;
        drag_button_ = b;
        // Everything is judged from where the button went down, not from where the pointer is
        // after crossing the threshold, so the card under the press is the one dragged.
        const Vec2 o = vv(io.MouseClickedPos[b]);
        const Vec2 wo = to_world(cam, view, o);
        // The order of the branches is the order of priority: panning, then a handle, then a card,
        // then empty canvas.
        if (b == 2 || pan_mode) {
          drag = Drag::Pan{};
        } else if (auto hd = handle_at(page, cam, view, w.selection, o); hd && !w.selection.empty()) {
          if (auto r = start_resize(page, w.selection, *hd)) drag = std::move(*r);
        } else if (auto t = pick(page, cam, view, o)) {
          const doc::Node* n = page.find(*t);
          if (n && on_body(*n, wo)) {
            // Bodies are not drag handles; on a terminal the drag selects text.
            drag = Drag::None{};
            if (doc::is_terminal(n->kind) && terminal_select && !pressed_start_) {
              const Screen r = rect_to_screen(cam, view, n->rect);
              const float z = cam.zoom;
              // The text area lies inside the card: the header is cut off at the top and a margin
              // of 6 at the other sides, all scaled, so the margin is 12 at zoom 2.
              const Screen area{{r.min.x + 6 * z, r.min.y + kHeader * z}, {r.max.x - 6 * z, r.max.y - 6 * z}};
              // The last argument is true for the start of a selection and false for each later
              // move. If the start is refused, there is no drag.
              if (terminal_select(n->id, area.min, z, o, true)) drag = Drag::SelectText{area, n->id};
            }
          } else {
            if (std::find(w.selection.begin(), w.selection.end(), *t) == w.selection.end()) {
              if (!shift) w.selection.clear();
              w.selection.push_back(*t);
            }
            // Comes after the selection is settled, because the move is built from it.
            drag = start_move(page, w.selection, wo);
          }
        } else {
          // With Shift the old selection stays and is handed to the marquee as its start.
          if (!shift) {
            w.selection.clear();
            w.focused.reset();
          }
          drag = start_marquee(page, w.selection, wo);
        }
        if (!std::holds_alternative<Drag::None>(drag)) stop_flight();
        break;
      }
  }
  // While dragging.
  if (dragging_ && !stop) {
    const Vec2 p = vv(io.MousePos);
    const Vec2 wp = to_world(cam, view, p);
    if (std::holds_alternative<Drag::Pan>(drag)) {
      // The camera goes against the pointer so that the canvas follows the hand: 10 to the right
      // at zoom 2 moves the camera 5 to the left.
      cam.pos = {cam.pos.x - io.MouseDelta.x / cam.zoom, cam.pos.y - io.MouseDelta.y / cam.zoom};
    } else if (auto* m = std::get_if<Drag::Move>(&drag)) {
      // Only cards in the visible part of the page are asked for as snap partners, so a card does
      // not snap to something out of sight.
      update_move(page, *m, snap_candidates(page, visible_world(cam, view), *m), wp, cam.zoom, guides);
    } else if (auto* r = std::get_if<Drag::Resize>(&drag)) {
      update_resize(page, *r, wp, cam.zoom, shift);
    } else if (auto* mq = std::get_if<Drag::Marquee>(&drag)) {
      w.selection = marquee_selection(page, *mq, wp);
    } else if (auto* st = std::get_if<Drag::SelectText>(&drag); st && terminal_select) {
      terminal_select(st->card, st->area.min, cam.zoom, p, false);
    }
  }
  // Drag stop.
  if (stop) {
    guides.clear();
    // `drag` is emptied before the drop is carried out. Only a move has work left at its end; the
    // other kinds already applied their result while dragging.
    Drag::Value done = std::exchange(drag, Drag::None{});
    if (auto* m = std::get_if<Drag::Move>(&done)) drop_into_zones(page, *m);
    dragging_ = false;
  }
  // Shift-click.
  if (hovered && ImGui::IsMouseReleased(0) && io.MouseDragMaxDistanceSqr[0] < thr * thr && !pan_mode && shift) {
    if (auto t = pick(page, cam, view, vv(io.MousePos))) {
      auto it = std::find(w.selection.begin(), w.selection.end(), *t);
      if (it != w.selection.end()) w.selection.erase(it);
      else w.selection.push_back(*t);
    }
  }
  // Double-click.
  if (hovered && io.MouseDoubleClicked[0]) {
    if (auto t = pick(page, cam, view, vv(io.MousePos))) {
      const doc::Node* n = page.find(*t);
      // A zone answers anywhere, other cards only off their body, where a double-click belongs to
      // the text or the terminal.
      if (n && (n->kind == doc::Kind::Zone || !on_body(*n, to_world(cam, view, vv(io.MousePos)))))
        fly_to(w, grow(n->rect, 24), 1, view);
    }
  }
  // Cursor.
  if (hovered || dragging_) {
    // A handle's x or y of 0 means that this axis stays. Equal signs, as in (-1, -1) or (1, 1),
    // lie on the diagonal from top left to bottom right, unequal ones on the other.
    auto resize_cursor = [](Handle hd) {
      if (hd.x == 0) return ImGuiMouseCursor_ResizeNS;
      if (hd.y == 0) return ImGuiMouseCursor_ResizeEW;
      return hd.x == hd.y ? ImGuiMouseCursor_ResizeNWSE : ImGuiMouseCursor_ResizeNESW;
    };
    ImGuiMouseCursor c = ImGuiMouseCursor_Arrow;
    // A running drag decides the cursor before anything under the pointer does, so it does not
    // flicker as other cards pass below.
    if (std::holds_alternative<Drag::Pan>(drag) || std::holds_alternative<Drag::Move>(drag)) c = ImGuiMouseCursor_Hand;
    else if (auto* r = std::get_if<Drag::Resize>(&drag)) c = resize_cursor(r->handle);
    else if (pan_mode) c = ImGuiMouseCursor_Hand;
    else if (auto hd = h ? handle_at(page, cam, view, w.selection, *h) : std::nullopt) c = resize_cursor(*hd);
    else if (const doc::Node* n = w.hovered ? page.find(*w.hovered) : nullptr) {
      if (n->kind == doc::Kind::Zone) c = ImGuiMouseCursor_Hand;
      else if (on_body(*n, to_world(cam, view, *h))) {
        if (!doc::is_terminal(n->kind)) c = ImGuiMouseCursor_TextInput;
        else if (terminal_start_at && terminal_start_at(*n, rect_to_screen(cam, view, n->rect), cam.zoom, *h))
          c = ImGuiMouseCursor_Hand;  // the start button
        else c = ImGuiMouseCursor_Arrow;
      }
      else c = ImGuiMouseCursor_Hand;
    }
    ImGui::SetMouseCursor(c);
  }
}

// -------------------------------------------------------------------- editor

void View::editor(Workspace w, const Screen& view) {
  doc::Page& page = w.current();
  doc::Node* card = w.focused ? page.find(*w.focused) : nullptr;
  // Also taken when the focused card was deleted or the focus was cleared elsewhere, so the focus
  // alone decides whether an editor may exist.
  if (!card || (card->kind != doc::Kind::Note && card->kind != doc::Kind::File)) {
    w.editing.reset();
    editor_focus_ = false;
    edit_card_.reset();
    return;
  }
  const float z = page.cam.zoom;
  const Screen r = rect_to_screen(page.cam, view, card->rect);
  const Screen body{{r.min.x, r.min.y + kHeader * z}, r.max};
  const Screen box{{body.min.x + std::round(16 * z), body.min.y + std::round(8 * z)},
                   {body.max.x - std::round(16 * z), body.max.y - std::min(std::round(8 * z), 6.0f)}};
  const Screen clip{{std::max(body.min.x, view.min.x), std::max(body.min.y, view.min.y)},
                    {std::min(body.max.x, view.max.x), std::min(body.max.y, view.max.y)}};
  // Too small or out of sight to edit: nothing is drawn, but the edit state stays, so the caret is
  // where it was when the view comes back.
  if (z < 0.45f || box.w() <= 0 || clip.w() <= 0 || clip.h() <= 0) return;

  // A fresh TextEdit for each newly focused card, so neither the caret nor the editor's own undo
  // steps of one text reach another.
  if (edit_card_ != card->id) {
    edit_ = TextEdit{};
    edit_card_ = card->id;
    editor_scroll_ = {0, 0};
  }
  const bool was_open = w.editing == card->id;
  // Opening waits until the mouse buttons are up, so the press that focused the card is not also
  // read as a selection drag in its text.
  const bool request_focus = !was_open && !ImGui::IsAnyMouseDown();
  const bool code = card->kind == doc::Kind::File;
  const float size = font_size((code ? 13 : 14) * z);
  ImFont* f = face(code ? theme::Family::Monospace : theme::Family::Proportional, size);
  const float lh = code ? 1.45f * size : note_line_height(size);
  std::string& text = card->text;
  edit_.clamp(text);
  theme::note_text(f, text);

  // Visual rows: a file card's lines as they are (it scrolls sideways), a
  // note's lines wrapped at the editor's width exactly as the painted note.
  using Row = TextRow;
  const std::vector<Row> rows = text_rows(*f, size, text, code ? 0.0f : box.w());
  // Offsets outside the row are held to its ends and give 0 or the full width. The selection
  // painting relies on this for rows that are selected from edge to edge.
  auto x_of = [&](const Row& r, std::size_t upto) {
    upto = std::clamp(upto, r.start, r.end);
    return theme::text_extent(f, size, std::string_view(text.data() + r.start, upto - r.start)).x;
  };
  // An offset at a wrap point counts to the next row: with wrapped rows 0-10 and 10-15, offset 10
  // is in the second, while 15 at the line's end stays there. At least one row is needed even for
  // empty text, as the fallback is the last one.
  auto row_of = [&](std::size_t at) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (at >= rows[i].start && (at < rows[i].end || (at == rows[i].end && rows[i].last_of_line))) return i;
    return rows.size() - 1;
  };
  auto offset_at = [&](Vec2 p) {
    const float fy = (p.y - box.min.y + editor_scroll_.y) / lh;
    const Row& r = rows[std::min(fy < 0 ? 0 : static_cast<std::size_t>(fy), rows.size() - 1)];
    std::size_t best = r.start;
    // Walks to the last character start that is not right of the pointer, so a click lands before
    // the character it hits. UTF-8 continuation bytes are passed over: in C3 A9 only the C3 is a
    // place for the caret.
    for (std::size_t i = r.start; i <= r.end; ++i) {
      if (i < r.end && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (i == r.end && !r.last_of_line) break;  // the wrap point belongs to the next row
      if (box.min.x - editor_scroll_.x + x_of(r, i) > p.x) break;
      best = i;
    }
    return best;
  };

  if (request_focus) {
    editor_focus_ = true;
    // A click outside the text box, or a focus that came without one, leaves the caret where it
    // was.
    if (editor_click_ && contains(Rect{box.min, box.max}, *editor_click_))
      edit_.caret = edit_.anchor = offset_at(*editor_click_);
    editor_click_.reset();
  }
  // The request is used up once its card is open, and waits while another card is.
  if (w.goto_line && *w.goto_line && (*w.goto_line)->first == card->id) {
    edit_.goto_line(text, (*w.goto_line)->second);
    editor_focus_ = true;
    const float cy = float(row_of(edit_.caret)) * lh;
    // Puts the line in the middle of the box: row 100 at a line height of 20 in a box of 400 gives
    // 2000 - 200 = 1800. Near the top it stops at 0.
    editor_scroll_.y = std::max(0.0f, cy - box.h() / 2);
    w.goto_line->reset();
  }
  // Mouse inside the open editor: caret and drag selection.
  ImGuiIO& io = ImGui::GetIO();
  // What counts is where the press began, so a selection started inside goes on when the pointer
  // leaves the box.
  if (was_open && editor_focus_ && ImGui::IsMouseDown(0) && contains(Rect{box.min, box.max}, vv(io.MouseClickedPos[0]))) {
    const std::size_t at = offset_at(vv(io.MousePos));
    // A plain press starts a new selection; with Shift the old anchor stays and the selection is
    // extended. While the button is held, only the caret follows.
    if (ImGui::IsMouseClicked(0) && !io.KeyShift) edit_.anchor = at;
    edit_.caret = at;
  }
  if (io.MouseWheel != 0 && contains(Rect{box.min, box.max}, vv(io.MousePos))) {
    editor_scroll_.y = std::max(0.0f, editor_scroll_.y - io.MouseWheel * 40);
  }
  if (code && io.MouseWheelH != 0 && contains(Rect{box.min, box.max}, vv(io.MousePos)))
    editor_scroll_.x = std::max(0.0f, editor_scroll_.x - io.MouseWheelH * 40);

  // Keep the caret in view.
  const std::size_t caret_row = row_of(edit_.caret);
  const float caret_y = float(caret_row) * lh;
  // Comes after the wheel and mouse steps, so with focus the caret's row has the last word.
  // Example: caret at 300, line height 20, box height 200 and scroll 0 give a scroll of 120.
  if (editor_focus_) {
    if (caret_y < editor_scroll_.y) editor_scroll_.y = caret_y;
    if (caret_y + lh > editor_scroll_.y + box.h()) editor_scroll_.y = caret_y + lh - box.h();
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(iv(clip.min), iv(clip.max), true);
  const paint::Tones t = paint::tones();
  const syntax::Lines* spans =
      code ? &syntax_cache_.get(highlighter_, card->id ^ (t.dark ? 0x8000000000000000ull : 0), card->path, text) : nullptr;
  const auto [sa, sb] = edit_.selection();
  float caret_x = 0;
  std::size_t line = 0;
  for (std::size_t ri = 0; ri < rows.size(); ++ri) {
    const Row& r = rows[ri];
    // Rows of one wrapped line share `line_start`, so this counts real lines, which the spans are
    // stored by. It has to run before rows out of sight are skipped, or the colours would shift.
    if (ri > 0 && r.line_start != rows[ri - 1].line_start) ++line;
    const float y = box.min.y + float(ri) * lh - editor_scroll_.y;
    const float x0 = box.min.x - editor_scroll_.x;
    if (ri == caret_row) caret_x = x0 + x_of(r, edit_.caret);
    if (y + lh < clip.min.y || y > clip.max.y) continue;
    // A selection that begins at a wrap point is left out of the row before it, since that offset
    // belongs to the next row.
    if (sa != sb && sb >= r.start && sa <= r.end && !(sa == r.end && !r.last_of_line)) {
      const float a = x0 + x_of(r, sa);
      // A selected line break shows as a short strip after the text, 5.6 wide at size 14, so that
      // selected empty lines can be seen too.
      const float b = x0 + x_of(r, sb) + (sb > r.end && r.last_of_line ? size * 0.4f : 0);
      if (b > a) dl->AddRectFilled({a, y}, {b, y + lh}, paint::fade(t.accent, 0.3f));
    }
    float x = x0;
    std::size_t at = r.start;
    // Paints from left to right and keeps `at` as the first byte not yet painted. With `at` 4, a
    // span 8-12 first paints 4-8 plain and then 8-12 coloured; an overlapping span 10-14 adds only
    // 12-14. Parts beyond the row are cut off and come with the next one.
    auto run = [&](std::size_t b, std::size_t e, ImU32 c) {
      b = std::max(b, at);
      e = std::min(e, r.end);
      if (e <= b) return;
      if (b > at) {  // uncoloured text before this run
        const std::string_view before(text.data() + at, b - at);
        theme::add_text(dl, f, size, {x, y}, t.foreground, before);
        x += theme::text_extent(f, size, before).x;
      }
      const std::string_view part(text.data() + b, e - b);
      theme::add_text(dl, f, size, {x, y}, c, part);
      x += theme::text_extent(f, size, part).x;
      at = e;
    };
    if (spans && line < spans->size())
      for (const auto& sp : (*spans)[line])
        if (ImU32 c = class_colour(sp.cls)) run(r.line_start + sp.begin, r.line_start + sp.end, c);
    // The rest after the last span; for a note, which has no spans, this is the whole row.
    run(at, r.end, t.foreground);
  }
  if (text.empty() && !code) {
    static constexpr std::string_view hint = "Write something\xE2\x80\xA6";
    dl->AddText(f, size, {box.min.x, box.min.y - editor_scroll_.y}, t.text_faint, hint.data(), hint.data() + hint.size());
  }
  if (editor_focus_) {
    const bool blink = std::fmod(ImGui::GetTime(), 1.0) < 0.6;
    if (blink) dl->AddRectFilled({caret_x, box.min.y + caret_y - editor_scroll_.y},
                                 {caret_x + theme::TEXT_CURSOR_WIDTH, box.min.y + caret_y - editor_scroll_.y + lh}, t.accent);
    // Asks for a frame even without input, or the caret would stop blinking.
    ask_repaint(0.5);
  }
  dl->PopClipRect();

  // Focus is lost to a press outside the editor or to Escape.
  if (was_open && ImGui::IsMouseClicked(0) && !contains(Rect{box.min, box.max}, vv(io.MousePos)))
    editor_lost_focus_ = true;
  // Needs an editor that was already open, so a press that moves the focus to another card does
  // not close the new one. Clearing `w.focused` makes the next frame take the early exit above and
  // forget the card.
  if (was_open && editor_lost_focus_) {
    editor_lost_focus_ = false;
    editor_focus_ = false;
    w.focused.reset();
    w.editing.reset();
    return;
  }
  // Not set while a press still holds the opening back, so the next frame tries again.
  if (was_open || request_focus) w.editing = card->id;
}

// -------------------------------------------------------------- context menu

namespace {

// A menu item's shortcut hint; the menu wants a text that outlives the call,
// and the texts never change.
const char* hint(keys::Action a) {
  // Built at the first call and not changed afterwards, which keeps the returned pointers valid.
  // An action without an entry gives null, which the menu shows as no shortcut.
  static const auto texts = [] {
    std::map<keys::Action, std::string> m;
    for (const auto& s : keys::kShownShortcuts) m[s.action] = keys::pattern_text(s.pattern);
    return m;
  }();
  const auto it = texts.find(a);
  return it == texts.end() ? nullptr : it->second.c_str();
}

}  // namespace

void View::context_menu(Workspace w, const Screen& view) {
  ImGuiIO& io = ImGui::GetIO();
  const float thr = io.MouseDragThreshold;
  // Relies on the canvas button still being the toolkit's last item.
  if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(1) && io.MouseDragMaxDistanceSqr[1] < thr * thr)
    ImGui::OpenPopup("##canvas-menu");
  if (!ImGui::BeginPopup("##canvas-menu")) return;
  doc::Page& page = w.current();
  // Taken before the items run; entries that need a selection are greyed out without one.
  const bool any = !w.selection.empty();
  if (w.selection.size() == 1)
    if (const doc::Node* n = page.find(w.selection.front())) {
      const doc::Node card = *n;
      if (doc::is_terminal(card.kind)) {
        if (ImGui::MenuItem("Restart", nullptr, false, true)) requests.push_back({Request::StartCard, keys::Action::Escape, card.id});
        if (ImGui::MenuItem("Stop", nullptr, false, card.status == doc::Status::Running))
          requests.push_back({Request::StopCard, keys::Action::Escape, card.id});
        ImGui::Separator();
      } else if (card.kind == doc::Kind::File) {
        if (ImGui::MenuItem("Save", hint(keys::Action::Save), false, true)) requests.push_back({Request::SaveCard, keys::Action::Save, card.id});
      }
    }
  if (ImGui::MenuItem("Duplicate", hint(keys::Action::Duplicate), false, any)) {
    copy(w);
    paste(w);
  }
  if (ImGui::MenuItem("Copy", hint(keys::Action::Copy), false, any)) copy(w);
  if (ImGui::MenuItem("Paste", hint(keys::Action::Paste), false, !w.clipboard.empty())) paste(w);
  ImGui::Separator();
  if (ImGui::MenuItem("Bring to front", hint(keys::Action::BringToFront), false, any)) restack(page, w.selection, true, true);
  if (ImGui::MenuItem("Send to back", hint(keys::Action::SendToBack), false, any)) restack(page, w.selection, false, true);
  if (ImGui::MenuItem("Zoom to selection", hint(keys::Action::ZoomSelection), false, any)) zoom_to(w, Zoom::Selection, view);
  ImGui::Separator();
  if (ImGui::MenuItem("Delete", hint(keys::Action::Delete), false, any)) delete_selection(w);
  ImGui::EndPopup();
}

// A terminal whose command was not chosen on this computer (pasted, or
// restored from a canvas file whose cards anyone in a session may have
// written) waits for the user's yes before it runs. The whole command is
// shown, every hidden character made visible, wrapped to the window and
// scrolled when it is long: nothing of it is cut.
void View::confirm_popup(Workspace w) {
  // Emptied every frame and filled only when the question is really on screen, so nobody acts on
  // the button positions of a popup that is gone.
  confirm_shown.reset();
  if (confirm_start.empty()) return;
  doc::Page& page = w.current();
  const doc::Node* n = page.find(confirm_start.front());
  // A card that was deleted, or is not on the current page, loses its question and is not started.
  // The next one in line is looked at in the next frame.
  if (!n || !doc::is_terminal(n->kind)) {
    confirm_start.erase(confirm_start.begin());
    return;
  }
  constexpr const char* kTitle = "Run this command?";
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float width = std::clamp(display.x - 120.0f, 240.0f, 720.0f);
  ImGui::SetNextWindowPos({display.x / 2, display.y / 2}, ImGuiCond_Always, {0.5f, 0.5f});
  ImGui::SetNextWindowSize({width, 0});
  // The question stays in the list until a button answers it, so a popup closed in another way is
  // opened again.
  if (!ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
  if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) return;
  // A popup measures itself in the frame it appears and is placed in the
  // next: that frame must come even without input.
  if (ImGui::IsWindowAppearing()) ask_repaint(0);
  ConfirmShown shown;
  shown.card = n->id;
  shown.shown = visible_command(n->command);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted("This command hasn't been run on this computer before. Anyone who shared this canvas "
                         "could have written it. Run it here?");
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  // The command's own box: as tall as its wrapped text, up to half the
  // window, then scrolled.
  ImGui::PushFont(face(theme::Family::Monospace, 13));
  const float inner = width - 2 * ImGui::GetStyle().WindowPadding.x;
  const float text_h = ImGui::CalcTextSize(shown.shown.c_str(), nullptr, false, inner - 24.0f).y;
  const float box_h = std::min(text_h + 2 * ImGui::GetStyle().WindowPadding.y + 4.0f, display.y * 0.5f);
  ImGui::BeginChild("##command", {inner, box_h}, true);
  ImGui::PushTextWrapPos(0.0f);
  // Printed unformatted with an explicit end, so a percent sign in the command appears as it
  // stands.
  ImGui::TextUnformatted(shown.shown.c_str(), shown.shown.c_str() + shown.shown.size());
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  ImGui::PopFont();
  ImGui::Spacing();
  const std::uint64_t id = n->id;
  // The stored command is what gets noted after a yes, not the form made visible for reading.
  const std::string command = n->command;
  // Reads the toolkit's last item, so it must be called directly after its button.
  auto rect = [] {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return std::array<float, 4>{a.x, a.y, b.x, b.y};
  };
  const bool run = ImGui::Button("Run");
  shown.run = rect();
  spot("confirm:run", shown.run[0], shown.run[1], shown.run[2], shown.run[3]);
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Don't run");
  shown.cancel = rect();
  spot("confirm:cancel", shown.cancel[0], shown.cancel[1], shown.cancel[2], shown.cancel[3]);
  const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
  shown.window = {wp.x, wp.y, wp.x + ws.x, wp.y + ws.y};
  if (run) {
    local.note(command);
    requests.push_back({Request::StartCard, keys::Action::Escape, id});
  }
  // Either answer removes the question. After "Don't run" the card stays on the page and is simply
  // not started.
  if (run || cancel) {
    confirm_start.erase(confirm_start.begin());
    ImGui::CloseCurrentPopup();
  } else if (!ImGui::IsWindowAppearing()) {
    confirm_shown = std::move(shown);
  }
  ImGui::EndPopup();
}

// ----------------------------------------------------------------- end of frame

void View::end_of_frame(Workspace w, bool buttons_held, bool text_focus, double now) {
  // Waits until the user's input has come to rest: after a scroll at 10.0 seconds, a frame at 10.2
  // is skipped and one at 10.4 may compare.
  if (!w.valid() || buttons_held || text_focus || editor_focus_ || now - last_scroll < 0.3) return;
  // Nothing could have changed since the last compare (no input, no received
  // change, the same page): skip walking every card.
  if (compared_ == PageKey::of(w.current(), w.page)) return;
  history.commit(w.current());
  // The key is taken again after the commit, which may have renumbered the cards' order. With the
  // earlier key the next frame would take that as a change and compare once more.
  compared_ = PageKey::of(w.current(), w.page);
}

}  // namespace ui::canvas
