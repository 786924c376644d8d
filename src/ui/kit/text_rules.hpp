#pragma once
// The widget kit's text rules that need no toolkit: Unicode case mapping,
// fuzzy scoring, and fitting text and paths into a width (measured by the
// caller), and the rows of a list a clip band shows. Any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ui::widgets {

// Full Unicode lower-casing of UTF-8 text; invalid bytes pass through.
std::string lower(std::string_view text);
// Full Unicode upper-casing of the first character; "W" for empty text.
std::string first_upper(std::string_view text);

// Fuzzy score of a text against a query: higher is better, none is no match.
std::optional<std::int32_t> fuzzy(std::string_view text, std::string_view query);

// The width of a text as it will be drawn.
using Measure = std::function<float(std::string_view)>;

struct Fitted {
  std::string shown;
  bool cut = false;
};
// The longest start of `text` that, followed by "…", fits max(max_w, 8).
Fitted fit_text(std::string_view text, float max_w, const Measure& measure);
// The path in its short form (home folder as "~"), front dropped first.
Fitted fit_path(std::string_view path, float max_w, const Measure& measure, std::string_view home);
// "~" for the home folder prefix.
std::string short_path(std::string_view path, std::string_view home);

// Visible index range [first, end) of a list of `count` rows of height `row_h`
// whose top is at `top`, inside the clip band [clip_y0, clip_y1).
std::pair<std::size_t, std::size_t> visible_range(std::size_t count, float top, float row_h, float clip_y0,
                                                  float clip_y1);

}  // namespace ui::widgets
