/*
 * Builds a flat list of headings or declarations by looking at one line at a time, with no memory
 * of earlier lines. `outline` cuts the text into lines and hands each to `heading` or `symbol`,
 * which append one item or leave the list alone. Lines that yield nothing still count, so an
 * item's index points back into the whole text. `OutlineCache::lookup` sits on top: it hashes the
 * text on every call and scans again only when the card, text or path differs.
 */
#include "ui/live/outline.hpp"

#include <utf8proc.h>
#include <xxhash.h>

#include <algorithm>
#include <array>

#include "appearance/text.hpp"

namespace ui::live {
namespace {

using appearance::text::is_space;
using appearance::text::next_char;

// The text after the leading white space (Unicode White_Space).
std::string_view skip_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // ASCII bytes are settled here without decoding; '\t' to '\r' takes in tab, LF, VT, FF and CR.
    // Bytes from 0x80 up go through `next_char`, which moves `j` past the character, and `i`
    // follows only if it was white space.
    if (b < 0x80) {
      if (b == ' ' || (b >= '\t' && b <= '\r')) {
        ++i;
        continue;
      }
      break;
    }
    std::size_t j = i;
    if (!is_space(next_char(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) { return appearance::text::trim_end(s); }

// Letters and digits of any script (Unicode alphabetic and numeric), '_' and '$'.
bool name_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  switch (utf8proc_category(utf8proc_int32_t(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_MC:
      return true;
    case UTF8PROC_CATEGORY_MN:
      // Vowel signs and the like of many scripts are alphabetic; the generic
      // combining accents are not.
      return !((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
               (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F));
    default:
      return false;
  }
}

// The longest run of name characters at the start, decoded one character at a time: "parse(int x)"
// gives "parse". It is empty when the first character is no name character, which `symbol` takes
// as "no declaration here".
std::string leading_name(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!name_char(next_char(s, j))) break;
    i = j;
  }
  return std::string(s.substr(0, i));
}

// The words of s separated by white space, joined with single spaces.
std::string join_words(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  // A gap is only remembered, and its space is written just before the next word, so white space
  // at either end leaves nothing: "  <T>   Foo " becomes "<T> Foo".
  bool gap = false;
  while (i < s.size()) {
    std::size_t j = i;
    if (is_space(next_char(s, j))) {
      gap = true;
    } else {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(s.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

// The trailing space in each entry is part of the match: it keeps "constant" from losing "const".
constexpr std::array<std::string_view, 9> kModifiers = {"pub(crate) ", "pub(super) ", "pub ",    "export ", "default ",
                                                        "async ",      "unsafe ",     "const ", "static "};
struct Row {
  std::string_view prefix, kind;
};
// Tried from the top, and the first matching prefix decides. "impl" has no trailing space because
// "impl<T>" must match too; `symbol` checks the character after it. The kinds are string literals,
// so the views copied into the items stay valid.
constexpr std::array<Row, 11> kRows = {{{"fn ", "fn"},
                                        {"struct ", "struct"},
                                        {"enum ", "enum"},
                                        {"trait ", "trait"},
                                        {"impl", "impl"},
                                        {"mod ", "mod"},
                                        {"class ", "class"},
                                        {"def ", "def"},
                                        {"function ", "fn"},
                                        {"func ", "fn"},
                                        {"interface ", "interface"}}};

bool heading(std::string_view line, std::size_t index, Outline& out) {
  const std::string_view t = skip_space(line);
  std::size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  // One to six '#' and then a space are required: "## Setup" gives level 1 and "Setup", while
  // "#tag" and a run of seven '#' give nothing.
  if (n < 1 || n > 6 || n >= t.size() || t[n] != ' ') return false;
  out.push_back({index, n - 1, "h", std::string(trim_end(skip_space(t.substr(n))))});
  return true;
}

bool symbol(std::string_view line, std::size_t index, Outline& out) {
  std::string_view t = skip_space(line);
  // Bytes are counted, not columns: 8 leading spaces give level 2, 6 give level 1, and a tab
  // counts as one byte.
  const std::size_t level = (line.size() - t.size()) / 4;
  // Starts over from the first modifier after each one removed, so they may come in any order:
  // "pub async unsafe fn run" shrinks to "fn run". The loop ends because each further round has
  // shortened `t`.
  for (bool again = true; again;) {
    again = false;
    for (std::string_view m : kModifiers)
      if (t.starts_with(m)) {
        t.remove_prefix(m.size());
        again = true;
        break;
      }
  }
  for (const Row& row : kRows) {
    if (!t.starts_with(row.prefix)) continue;
    std::string_view rest = t.substr(row.prefix.size());
    std::string name;
    if (row.kind == "impl") {
      // Refuses words that merely begin with "impl", such as "implements". The name then runs up
      // to the first ';' or '{', or to the end of the line: "impl<T> Foo for Bar {" gives "<T> Foo
      // for Bar".
      if (rest.empty() || (rest.front() != ' ' && rest.front() != '<')) return false;
      name = join_words(rest.substr(0, rest.find_first_of(";{")));
    } else {
      name = leading_name(skip_space(rest));
    }
    if (name.empty()) return false;
    out.push_back({index, level, row.kind, std::move(name)});
    return true;
  }
  return false;
}

}  // namespace

bool is_markdown(std::string_view path) { return path.ends_with(".md") || path.ends_with(".markdown"); }

Outline outline(std::string_view text, bool markdown) {
  Outline out;
  std::size_t at = 0, index = 0;
  while (at < text.size() && out.size() < kMaxOutlineItems) {
    const std::size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    // The '\r' goes only when a line feed followed it; an unterminated last line keeps its own.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (markdown)
      heading(line, index, out);
    else
      symbol(line, index, out);
    ++index;
  }
  return out;
}

std::size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // "a\nb" has one feed and two lines; "a\nb\n" has two feeds and also two lines.
  return text.back() == '\n' ? feeds : feeds + 1;
}

std::uint64_t text_hash(std::string_view text) { return XXH3_64bits(text.data(), text.size()); }

const std::shared_ptr<const Outline>& OutlineCache::lookup(std::uint64_t card, std::string_view text,
                                                           std::string_view card_path) {
  // One hash per call: it guards the hit and keys the rebuilt entry.
  const std::uint64_t h = text_hash(text);
  if (card == id && text.size() == len && card_path == path && h == hash) return items;
  id = card;
  len = text.size();
  hash = h;
  path = std::string(card_path);
  // A rebuild makes a new list instead of changing the old one, so a copied pointer keeps its
  // outline. The returned reference is to the member itself and shows the new list after the next
  // miss. `lines` belongs to the same entry, so read it after the lookup for that card.
  items = std::make_shared<const Outline>(outline(text, is_markdown(card_path)));
  lines = line_count(text);
  return items;
}

}  // namespace ui::live
