#pragma once
// The outline of a file card: the headings of a Markdown file, or, for any
// other file, the lines that declare functions, types, traits,
// implementations, modules, classes and interfaces. A fast line-by-line scan
// of the card's text with no parser and no knowledge of the language beyond
// the Markdown test, cached per card and text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui::live {

inline constexpr std::size_t kMaxOutlineItems = 400;

struct OutlineItem {
  std::size_t line = 0;   // index of the line, from 0 over all lines
  std::size_t level = 0;  // heading: number of '#' - 1; symbol: leading white-space bytes / 4
  std::string_view kind;  // "h", or the kind word of the symbol ("fn", "struct", ...)
  std::string name;
  friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};
using Outline = std::vector<OutlineItem>;

// A path ending in ".md" or ".markdown", byte for byte (so "NOTES.MD" is not).
bool is_markdown(std::string_view path);

// One pass over the text, stopping at kMaxOutlineItems items.
Outline outline(std::string_view text, bool markdown);

// Lines of a text: split at line feeds, a final line feed starting no new
// line; the empty text has none.
std::size_t line_count(std::string_view text);

// A 64-bit hash of the text (XXH3), the cache's guard against edits that keep
// the text's length.
std::uint64_t text_hash(std::string_view text);

// The outline and line count of the last file card shown, rebuilt only when
// the card, its text (length and hash) or its path changes.
struct OutlineCache {
  std::uint64_t id = 0;
  std::uint64_t len = 0;
  std::uint64_t hash = text_hash({});
  std::string path;
  std::shared_ptr<const Outline> items = std::make_shared<const Outline>();
  std::size_t lines = 0;

  // The items for this card, text and path; scans only on a miss.
  const std::shared_ptr<const Outline>& lookup(std::uint64_t card, std::string_view text, std::string_view card_path);
};

}  // namespace ui::live
