#pragma once
// Syntax colouring of file cards: the classes a highlighter assigns to byte
// ranges of each line. The highlighting engine stays behind this header (its
// types never show here); the canvas maps the classes onto the palette.
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ui::syntax {

// The engine's text classes, in its own order.
enum class Class : std::uint8_t {
  Normal, Keyword, Function, Variable, ControlFlow, Operator, BuiltIn, Extension, Preprocessor, Attribute,
  Char, SpecialChar, String, VerbatimString, SpecialString, Import, DataType, DecVal, BaseN, Float,
  Constant, Comment, Documentation, Annotation, CommentVar, RegionMarker, Information, Warning, Alert,
  Others, Error,
};

struct ClassSpan {
  std::uint32_t begin = 0;  // byte offsets within the line
  std::uint32_t end = 0;
  Class cls = Class::Normal;
};
using Lines = std::vector<std::vector<ClassSpan>>;

// The engine with its definitions, loaded on first use. GUI thread only.
class Highlighter {
 public:
  Highlighter();
  ~Highlighter();
  Highlighter(const Highlighter&) = delete;
  Highlighter& operator=(const Highlighter&) = delete;

  // Classes per line (lines split at line feeds) of `text` as the file
  // `file_name` (chosen by its name, e.g. "CMakeLists.txt" or "a.rs"); no
  // spans for a name the engine does not know.
  Lines highlight(std::string_view file_name, std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Highlighting kept per card: a text is coloured again only when it, the
// file name or the card changed.
class Cache {
 public:
  const Lines& get(Highlighter& h, std::uint64_t card, std::string_view file_name, std::string_view text);
  // Forgets everything (another folder was opened).
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    std::uint64_t key = 0;
    Lines lines;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
};

}  // namespace ui::syntax
