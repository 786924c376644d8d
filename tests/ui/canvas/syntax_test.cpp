/*
 * Checks that colouring source text yields byte-offset spans per line, and that the engine's
 * shared libraries enter the process only at the first highlight call. Library loading is
 * process-wide state, so the loading test depends on no earlier test having coloured anything. The
 * span tests then work on the returned lines alone, and the last one compares addresses to detect
 * reuse.
 */
#include <gtest/gtest.h>
#include <link.h>

#include <string>

#include "ui/canvas/syntax.hpp"

using namespace ui::syntax;

namespace {

bool has(const std::vector<ClassSpan>& spans, std::string_view line, std::string_view word, Class cls) {
  for (const auto& s : spans)
    if (line.substr(s.begin, s.end - s.begin) == word && s.cls == cls) return true;
  return false;
}

// Matches by substring, so a path prefix or version suffix does not matter. A callback result of 1
// stops the walk and becomes the return value of dl_iterate_phdr; 0 means no object matched.
bool loaded(std::string_view library) {
  std::string name(library);
  auto found = [](dl_phdr_info* info, std::size_t, void* data) {
    return info->dlpi_name && std::string_view(info->dlpi_name).find(*static_cast<std::string*>(data)) !=
                                  std::string_view::npos
               ? 1
               : 0;
  };
  return dl_iterate_phdr(found, &name) != 0;
}

// Kept first: the engine and Qt are loaded when something is first coloured,
// not when the program starts.
TEST(Syntax, TheEngineIsLoadedAtTheFirstColouring) {
  EXPECT_FALSE(loaded("libKF5SyntaxHighlighting"));
  EXPECT_FALSE(loaded("libQt5Core"));
  Highlighter h;
  EXPECT_FALSE(loaded("libquillmesh-syntax"));
  EXPECT_FALSE(h.highlight("a.rs", "fn main() {}").at(0).empty());
  EXPECT_TRUE(loaded("libquillmesh-syntax"));
  EXPECT_TRUE(loaded("libKF5SyntaxHighlighting"));
}

TEST(Syntax, ClassesPerLineInBytes) {
  Highlighter h;
  const std::string text = "// héllo\nint main() { return \"é\"; }";
  const Lines lines = h.highlight("a.cpp", text);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_FALSE(lines[0].empty());
  EXPECT_EQ(lines[0][0].cls, Class::Comment);
  // Offsets count UTF-8 bytes, not characters: 3 for "// ", then 1 + 2 + 3 for "héllo".
  EXPECT_EQ(lines[0].back().end, 9u);  // "// héllo" is 9 bytes
  const std::string_view second = "int main() { return \"é\"; }";
  EXPECT_TRUE(has(lines[1], second, "return", Class::ControlFlow) || has(lines[1], second, "return", Class::Keyword));
  EXPECT_TRUE(has(lines[1], second, "\"é\"", Class::String));
}

TEST(Syntax, UnknownNamesGivePlainLinesAndTheCacheKeepsResults) {
  Highlighter h;
  const Lines plain = h.highlight("notes.zzqq", "a\nb\n");
  // The trailing newline opens an empty third line: "a", "b", "".
  EXPECT_EQ(plain.size(), 3u);
  for (const auto& l : plain) EXPECT_TRUE(l.empty());
  Cache cache;
  const Lines* first = &cache.get(h, 7, "x.py", "def f(): pass");
  const std::size_t n = first->at(0).size();
  EXPECT_GT(n, 0u);
  // An equal address shows that the stored entry was returned, not an equal copy.
  EXPECT_EQ(&cache.get(h, 7, "x.py", "def f(): pass"), first);
  EXPECT_EQ(cache.get(h, 7, "x.py", "x = 1").size(), 1u);
}

}  // namespace
