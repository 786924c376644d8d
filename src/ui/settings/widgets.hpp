#pragma once
// The settings window's own controls: flat rounded rectangles in palette
// tones with sizes fixed in points, unlike the toolkit's stock widgets. The
// navigation row, three buttons, three kinds of text, a text field, the Team
// tab's role controls, the miniature window of the appearance cards, and the
// row and heading layout every tab is built from. None keeps state of its own
// beyond what the toolkit keeps for text editing and popups; the interactive
// ones return the frame's response. Every colour is drawn at the current
// style opacity, so the window's fades and a disabled area dim them too.
// GUI thread only, inside a frame.
#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "appearance/palette.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/line_field.hpp"
#include "ui/settings/rules.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::settings {

using widgets::Response;

// A colour at the current style opacity (the window's fade, a disabled area).
ImU32 ink(ImU32 colour);

// One entry of the navigation column: available width x 34, icon and label,
// filled while selected or hovered. Its id comes from ("settings-nav", key).
Response nav_row(icons::Icon icon, std::string_view label, bool selected, std::string_view id_key);

// Stands in for a button while its action runs: the wider label + 50 wide,
// a turning spinner and the busy label; never reacts.
Response busy_button(std::string_view idle_label, std::string_view busy_label);

// The ordinary button: label + 50 by 32, icon and label; the primary form is
// filled with the foreground tone.
Response icon_label_button(icons::Icon icon, std::string_view label, bool primary);

// A button without icon: label + 28 by 32, the label in the given colour.
Response quiet(std::string_view label, ImU32 text_colour);

// An explanatory paragraph (12.5, quiet tone, wrapped) and 4 of space.
void blurb(std::string_view text);

// A value beside its heading (13.5, quiet tone).
Response value(std::string_view text);

// A single-line text input in the window's style, min(max(available, 120),
// 232) by 34, at most 120 characters. True only in the frame in which it lost
// the keyboard focus with Enter.
bool field(std::string& text, std::string_view hint, std::string_view id_key);

// One entry of a role menu: the role's label and description, a check when
// selected.
Response role_option(std::string_view role, bool selected);

// A member's role: a plain label, or with `menu` the opener of a role menu
// (chevron, filled while hovered or while its menu is open). Its id comes
// from (key_text, key_string).
Response role_chip(std::string_view label, bool menu, std::string_view key_text, std::string_view key_string);

// A miniature application window in the given palette, painted into
// [min, max] (nothing is allocated).
void theme_preview(ImDrawList* painter, ImVec2 min, ImVec2 max, const ::appearance::Palette& palette);

// --- layout shared by every tab ---

// One settings row: the title (13.5) and optional description (12.5, quiet)
// wrapped in a text column of max(W - controls_w - 24, 120), the row
// max(block + 30, 58) high, an optional separator line along its bottom, and
// the controls laid out right to left, vertically centred, from the text
// column's end + 12 to the right edge (the first control added sits at the
// right edge).
void setting_row(std::string_view title, std::optional<std::string_view> description, float controls_w,
                 bool line, const std::function<void()>& controls);

// A section title: 28 of space, the title at 17, 6 of space; the rows that
// follow touch one another (vertical item spacing 0).
void section_heading(std::string_view title);

// --- helpers the tabs share ---

// Lays out items right to left in [min, max], vertically centred, `gap`
// apart: `place` is called once per item with its size and returns where the
// item's top-left corner goes. Used inside setting_row and list rows.
class RightToLeft {
 public:
  RightToLeft(ImVec2 min, ImVec2 max, float gap) : min_(min), max_(max), x_(max.x), gap_(gap) {}
  // The top-left corner of the next item of this size; moves the edge left.
  ImVec2 next(ImVec2 size);
  void space(float w) { x_ -= w; }
  // Width used so far (gaps between items included).
  float used() const { return max_.x - x_; }
  float left() const { return x_; }
  const ImVec2& min() const { return min_; }
  const ImVec2& max() const { return max_; }

 private:
  ImVec2 min_, max_;
  float x_;
  float gap_;
  bool any_ = false;
};
// The right-to-left area of the current row, while its controls run; none
// outside a row. Widgets of this file place themselves through it.
RightToLeft* current_row();
// Runs `body` with `area` as the current row (nested rows restore the outer).
void in_row(RightToLeft& area, const std::function<void()>& body);
// Gap between the controls of a row: the next control sits `w` further left.
void row_space(float w);
// Reserves a rectangle with no interaction (in the current row when there is
// one); its response tells only hover.
Response slot(ImVec2 size);

// The single-line text edit the settings fields use, without a frame of its
// own, over [min, max]: the text at `size` in `colour`, the hint in the faint
// tone, at most `max_chars` characters (longer input and pastes are cut).
using LineEdit = widgets::LineField;
LineEdit line_edit(std::string_view id_key, std::string& text, std::string_view hint, float size, ImU32 colour,
                   std::size_t max_chars, ImVec2 min, ImVec2 max);
// An Enter (or keypad Enter) press among this frame's input.
bool enter_pressed();
bool escape_pressed();

// A menu popup of `width` attached to `opener`: a click on the opener toggles
// it; it closes on Escape and on a click inside or outside it. `body` draws
// the entries with no vertical item spacing. True while it is open.
bool menu_popup(const Response& opener, float width, const std::function<void()>& body);
bool menu_open(const Response& opener);

}  // namespace ui::settings
