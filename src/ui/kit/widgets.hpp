#pragma once
// The small set of hand-drawn controls every panel, popover, menu and screen
// shares, so the whole interface has one look. Each widget reserves exactly
// the size it names and draws with the active palette at each call.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/shell/context.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"

namespace ui {
// Records where a named control was drawn this frame, for the GUI tests.
inline void spot(const std::string& name, ImVec2 min, ImVec2 max) { spot(name, min.x, min.y, max.x, max.y); }
}  // namespace ui

namespace ui::widgets {

// The toolkit's interaction result for one reserved rectangle.
struct Response {
  ImVec2 min{}, max{};
  ImGuiID id = 0;
  bool hovered = false;
  bool clicked = false;
  bool double_clicked = false;
  bool drag_started = false;
  bool dragged = false;
  bool changed = false;
};

// --- drawn widgets ---

Response icon_button(icons::Icon icon, bool active, std::string_view tooltip, float size);
void window_drag(ImVec2 min, ImVec2 max, const char* id_name);
// A button's fill and the colour of its label and icon: the primary one
// dark on light (light on dark), the others a quiet fill.
struct ButtonTones {
  ImU32 fill, content;
};
ButtonTones button_tones(bool primary, bool hovered);
Response action_sized(std::string_view label, std::optional<icons::Icon> icon, bool primary, float width);
void menu_divider();
void menu_heading(std::string_view text);
struct Row {
  ImVec2 min, max;
  std::size_t index;
  Response response;
};
std::vector<Row> visible_rows(std::size_t count, std::string_view id_salt, float row_height);
std::pair<bool, bool> section_header(std::string_view title, unsigned count, std::optional<std::string_view> add_tooltip);
void kv(std::string_view key, std::string_view value, bool mono, bool last);
void para(std::string_view text, paint::Family family, float size, ImU32 colour);
void badge(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view name);
// An on/off switch; `off_track` colours its track while off when the
// switch sits on a surface of the default off colour (a card filled `fill`).
Response switch_(bool& value, bool enabled, std::optional<ImU32> off_track = std::nullopt);
Response primary(std::string_view text, float min_width);
Response secondary(std::string_view text, float min_width);
Response menu_row(std::optional<icons::Icon> icon, std::string_view label, std::string_view hint);
bool path_fit(ImDrawList* dl, std::string_view path, paint::Family family, float size, ImU32 colour, float x,
              float cy, float max_w);
// The toolkit's tooltip with `text` as the atlas draws it: characters above
// U+FFFF (emoji) show, and missing ones are asked for as for all our text.
void set_tooltip(std::string_view text);
// What set_tooltip showed in the frame drawn last (original text), for the
// state report; empty when nothing did.
std::string last_tooltip();

bool text_fit(ImDrawList* dl, std::string_view text, paint::Family family, float size, ImU32 colour, float x,
              float cy, float max_w);
// A section box: the title ("medium" 11.5, faint), a gap of 8, then a frame
// filled `surface` (corner radius 10, margin 12 left and right, none above
// and below) around the body, which is laid out with vertical spacing 0.
void group(std::string_view title, const std::function<void()>& body);

}  // namespace ui::widgets
