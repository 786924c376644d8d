// The GUI-free half of the widget kit: case mapping, fuzzy scoring and the
// fitting of text and paths into a width.
#include "ui/kit/text_rules.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui::widgets {

namespace {

// Decodes one code point at i; an invalid byte yields -1 and advances one.
utf8proc_int32_t next_cp(std::string_view s, std::size_t& i) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            utf8proc_ssize_t(s.size() - i), &cp);
  // utf8proc reports malformed input as a negative length. Stepping one byte anyway guarantees
  // that the loops calling this end.
  if (n <= 0) {
    ++i;
    return -1;
  }
  i += std::size_t(n);
  return cp;
}

void append_cp(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), std::size_t(n));
}

}  // namespace

// Maps code point by code point, so the result can differ in byte length from the input: U+0130
// takes two bytes and becomes three. Offsets into the result do not fit the original text.
std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    auto cp = next_cp(text, i);
    if (cp < 0) {
      out.push_back(text[at]);
      continue;
    }
    if (cp == 0x130) {  // İ lower-cases to i with a combining dot above
      out += "i\xCC\x87";
      continue;
    }
    append_cp(out, utf8proc_tolower(cp));
  }
  return out;
}

std::string first_upper(std::string_view text) {
  if (text.empty()) return "W";
  std::size_t i = 0;
  auto cp = next_cp(text, i);
  if (cp < 0) return std::string(text.substr(0, 1));
  std::string out;
  if (cp == 0xDF) return "SS";  // ß has no single upper-case letter
  append_cp(out, utf8proc_toupper(cp));
  return out;
}

// A substring match scores 1000 less its offset and a quarter of the text's length; otherwise the
// query's characters must appear in order, and each skipped one costs a point. In "settings",
// "tin" scores 1000 - 2 - 3 = 995, while "sts" skips five characters and scores -5 - 2 = -7.
std::optional<std::int32_t> fuzzy(std::string_view text, std::string_view query) {
  if (query.empty()) return 0;
  std::string t = lower(text);
  std::string q = lower(query);
  auto quarter = std::int32_t(text.size() / 4);
  if (auto at = t.find(q); at != std::string::npos) return 1000 - quarter - std::int32_t(at);
  std::int64_t skipped = 0;
  std::size_t ti = 0, qi = 0;
  // ti is never moved back, so each query character is looked for after the previous match, and
  // one pass over the text is enough.
  while (qi < q.size()) {
    auto want = next_cp(q, qi);
    bool found = false;
    while (ti < t.size()) {
      auto have = next_cp(t, ti);
      if (have == want) {
        found = true;
        break;
      }
      ++skipped;
    }
    if (!found) return std::nullopt;
  }
  return std::int32_t(-skipped - quarter);
}

std::string short_path(std::string_view path, std::string_view home) {
  // The prefix must end at a folder boundary, or home "/home/u" would also shorten "/home/u2".
  if (!home.empty() && home != "/" && path.starts_with(home) &&
      (path.size() == home.size() || path[home.size()] == '/'))
    return "~" + std::string(path.substr(home.size()));
  return std::string(path);
}

Fitted fit_text(std::string_view text, float max_w, const Measure& measure) {
  float limit = std::max(max_w, 8.0f);
  if (measure(text) <= limit) return {std::string(text), false};
  // Keep whole code points: the longest prefix that fits with the ellipsis.
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < text.size();) {
    next_cp(text, i);
    ends.push_back(i);
  }
  std::size_t lo = 0, hi = ends.size();  // number of characters kept
  // The answer stays within lo..hi, assuming longer prefixes are not narrower. mid rounds up
  // because lo = mid must make progress: with lo 2 and hi 3, rounding down would give 2 again and
  // never end.
  while (lo < hi) {
    std::size_t mid = (lo + hi + 1) / 2;
    std::string s(text.substr(0, ends[mid - 1]));
    s += "\xE2\x80\xA6";
    if (measure(s) <= limit)
      lo = mid;
    else
      hi = mid - 1;
  }
  // With lo at 0 not even one character fits, and the ellipsis stands alone, whatever its width.
  std::string shown(text.substr(0, lo == 0 ? 0 : ends[lo - 1]));
  shown += "\xE2\x80\xA6";
  return {std::move(shown), true};
}

Fitted fit_path(std::string_view path, float max_w, const Measure& measure, std::string_view home) {
  std::string full = short_path(path, home);
  std::string shown = full;
  std::size_t cut = 0;
  // The negated comparison also keeps cutting when the width is NaN. The loop still ends, as cut
  // grows each time, at worst with a lone ellipsis.
  while (!(measure(shown) <= max_w) && cut < full.size()) {
    next_cp(full, cut);
    shown = "\xE2\x80\xA6" + full.substr(cut);
  }
  return {std::move(shown), cut > 0};
}

std::pair<std::size_t, std::size_t> visible_range(std::size_t count, float top, float row_h, float clip_y0,
                                                  float clip_y1) {
  if (count == 0 || !(row_h > 0)) return {0, 0};
  // Partly visible rows count: with top 10, row height 20 and a band from 50 to 95, first is
  // floor(2.0) = 2 and end is ceil(4.25) = 5. Clamping happens in double, before the casts to
  // size_t.
  double first = std::max(0.0, std::floor(double(clip_y0 - top) / row_h));
  double end = std::min(double(count), std::max(0.0, std::ceil(double(clip_y1 - top) / row_h)));
  // Catches a list scrolled wholly out of the band, where first can exceed count, as well as NaN
  // coordinates.
  if (!(first < end)) return {0, 0};
  return {std::size_t(first), std::size_t(end)};
}

}  // namespace ui::widgets
