// The symbol outline: Markdown headings, declarations with their prefixes
// stripped, the 400-item cap, and the cache that follows the card's text.
#include <gtest/gtest.h>

#include "ui/live/outline.hpp"

namespace {

using ui::live::is_markdown;
using ui::live::outline;
using ui::live::OutlineCache;
using ui::live::OutlineItem;

// Each case is scanned as a text of its own, so a line gives either no item or exactly one. The
// cases show which prefixes come off before the keyword ("pub", "async", "const", "export default"
// and so on), and that "func" is reported under the kind "fn".
TEST(Outline, SymbolLines) {
  struct Case {
    const char* line;
    const char* kind;  // nullptr: skipped
    const char* name;
    // Leading blanks counted one by one and divided by four, rounding down. A tab counts as one
    // blank, not four: one tab gives 0, four tabs give 1, three spaces give 0 and eight give 2.
    std::size_t level;
  };
  // Most names end at the first character that cannot be part of an identifier, so "Cache<T>"
  // gives "Cache". An impl instead keeps its whole header, generics included, up to the brace or
  // semicolon, with runs of blanks folded into one space. An impl with nothing left after that
  // gives no item.
  const Case cases[] = {
      {"pub async fn load_all(path: &Path) {", "fn", "load_all", 0},
      {"    pub(crate) struct Cache<T> {", "struct", "Cache", 1},
      {"impl<T: Clone> Store<T> for Disk {", "impl", "<T: Clone> Store<T> for Disk", 0},
      {"unsafe impl Send for Pool {}", "impl", "Send for Pool", 0},
      {"export default function App() {", "fn", "App", 0},
      {"async def fetch(url):", "def", "fetch", 0},
      {"const fn limit() -> usize {", "fn", "limit", 0},
      {"func (s *Server) Start() {", nullptr, "", 0},
      {"const MAX: usize = 4;", nullptr, "", 0},
      {"implement_this();", nullptr, "", 0},
      {"pub(super) enum Mode {", "enum", "Mode", 0},
      {"trait Draw {", "trait", "Draw", 0},
      {"mod tests {", "mod", "tests", 0},
      {"class Widget:", "class", "Widget", 0},
      {"interface Props {", "interface", "Props", 0},
      {"func main() {", "fn", "main", 0},
      {"static struct S;", "struct", "S", 0},
      {"fn $dollar_1()", "fn", "$dollar_1", 0},
      {"fn größe() {", "fn", "größe", 0},
      {"def 名前():", "def", "名前", 0},
      {"fn   spaced()", "fn", "spaced", 0},
      // Two spaces after a prefix end the stripping.
      {"pub  fn twice()", nullptr, "", 0},
      {"impl  Foo  for\tBar ;", "impl", "Foo for Bar", 0},
      {"impl", nullptr, "", 0},
      {"impl {", nullptr, "", 0},
      {"\tfn tab1()", "fn", "tab1", 0},
      {"\t\t\t\tfn tab4()", "fn", "tab4", 1},
      {"        fn deep()", "fn", "deep", 2},
      {"   fn three()", "fn", "three", 0},
      {"# fn heading()", nullptr, "", 0},
  };
  for (const Case& c : cases) {
    auto items = outline(c.line, false);
    if (!c.kind) {
      EXPECT_TRUE(items.empty()) << c.line << " gave " << (items.empty() ? "" : items[0].name);
      continue;
    }
    // Stops the test here on a wrong count, since the checks below index the first item.
    ASSERT_EQ(items.size(), 1u) << c.line;
    EXPECT_EQ(items[0].kind, c.kind) << c.line;
    EXPECT_EQ(items[0].name, c.name) << c.line;
    EXPECT_EQ(items[0].level, c.level) << c.line;
    EXPECT_EQ(items[0].line, 0u);
  }
}

TEST(Outline, MarkdownHeadings) {
  const auto items = outline(
      "# Title\n"
      "text\n"
      "## Setup steps\n"
      "#hashtag\n"
      "####### seven\n"
      "#\ttab\n"
      "  ### Indented  \n"
      "# \n"
      "###### Six\n"
      "fn not_a_symbol()\n",
      true);
  const std::vector<OutlineItem> want = {
      {0, 0, "h", "Title"}, {2, 1, "h", "Setup steps"}, {6, 2, "h", "Indented"}, {7, 0, "h", ""}, {8, 5, "h", "Six"}};
  EXPECT_EQ(items, want);
}

TEST(Outline, MarkdownTestIsByteExact) {
  EXPECT_TRUE(is_markdown("docs/README.md"));
  EXPECT_TRUE(is_markdown("a.markdown"));
  EXPECT_FALSE(is_markdown("NOTES.MD"));
  EXPECT_FALSE(is_markdown("a.Markdown"));
  EXPECT_FALSE(is_markdown("md"));
  // NOTES.MD is scanned with the symbol rules.
  OutlineCache cache;
  // Either set of rules would find one item in this text, so the size alone proves nothing. The
  // kind tells them apart: "h" would mean the path was taken for Markdown.
  auto items = cache.lookup(1, "# Heading\nfn code()\n", "NOTES.MD");
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].kind, "fn");
}

TEST(Outline, LinesCountAndCap) {
  // Every line counts, CR LF endings included.
  auto items = outline("x\r\n\r\nfn a()\r\n// c\nfn b()", false);
  ASSERT_EQ(items.size(), 2u);
  // Line numbers start at zero and include the empty line: x is 0, the blank 1, "fn a" 2, the
  // comment 3 and "fn b" 4.
  EXPECT_EQ(items[0].line, 2u);
  EXPECT_EQ(items[1].line, 4u);
  EXPECT_EQ(items[0].name, "a");

  std::string many;
  for (int i = 0; i < 1000; ++i) many += "fn f" + std::to_string(i) + "() {}\n";
  items = outline(many, false);
  ASSERT_EQ(items.size(), 400u);
  // The cap keeps the first 400 items and drops the rest, so the last one kept is f399.
  EXPECT_EQ(items.back().name, "f399");
  EXPECT_EQ(items.back().line, 399u);

  // A newline ends a line and does not open another: "a\n" is one line, while "a\nb" is two
  // because text follows the newline.
  EXPECT_EQ(ui::live::line_count(""), 0u);
  EXPECT_EQ(ui::live::line_count("a"), 1u);
  EXPECT_EQ(ui::live::line_count("a\n"), 1u);
  EXPECT_EQ(ui::live::line_count("a\nb"), 2u);
  EXPECT_EQ(ui::live::line_count("\n\n"), 2u);
}

TEST(Outline, CacheFollowsTheText) {
  OutlineCache cache;
  std::string text = "fn foo() {}\n";
  auto first = cache.lookup(7, text, "a.rs");
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].name, "foo");
  // The same card, text and path: the very same list, no scan.
  EXPECT_EQ(cache.lookup(7, text, "a.rs").get(), first.get());
  // An edit that keeps the length still rebuilds.
  text = "fn bar() {}\n";
  auto second = cache.lookup(7, text, "a.rs");
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].name, "bar");
  EXPECT_EQ(cache.lines, 1u);
  // Another path or another card rebuilds too.
  EXPECT_NE(cache.lookup(7, text, "a.md").get(), second.get());
  EXPECT_TRUE(cache.lookup(7, text, "a.md")->empty());
  EXPECT_EQ(cache.lookup(8, "# h\n", "a.md")->size(), 1u);
  // The cache remembers the card of its latest lookup, here 8 and no longer 7.
  EXPECT_EQ(cache.id, 8u);
}

}  // namespace
