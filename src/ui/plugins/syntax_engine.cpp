// The KSyntaxHighlighting adapter, built as the syntax plug-in. The only
// file that sees Qt types; the program reaches it through the plug-in's C API.
#include <KSyntaxHighlighting/AbstractHighlighter>
#include <KSyntaxHighlighting/Definition>
#include <KSyntaxHighlighting/Format>
#include <KSyntaxHighlighting/Repository>
#include <KSyntaxHighlighting/State>
#include <KSyntaxHighlighting/Theme>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/plugins/syntax_api.h"

namespace {

// The engine's text styles, 0 (normal) to this one (error), are the classes.
constexpr int kLastClass = 30;

// Collects the engine's formats of one line as UTF-16 ranges.
class Collector final : public KSyntaxHighlighting::AbstractHighlighter {
 public:
  // Offsets and lengths count UTF-16 units within one line, not bytes; engine_highlight converts
  // them before reporting.
  struct Range {
    int offset, length;
    std::uint8_t cls;
  };
  std::vector<Range> ranges;

  // Appends to ranges through applyFormat and returns the state at the line's end. The caller
  // clears ranges first and passes the state on to the next line, so that a block comment can
  // continue across lines.
  KSyntaxHighlighting::State line(const QString& text, const KSyntaxHighlighting::State& state) {
    return highlightLine(QStringView(text), state);
  }

 protected:
  void applyFormat(int offset, int length, const KSyntaxHighlighting::Format& format) override {
    const int style = static_cast<int>(format.textStyle());
    // A style outside the known classes counts as normal, and normal text is not recorded, so the
    // gaps between ranges are plain text.
    const int cls = style >= 0 && style <= kLastClass ? style : 0;
    if (length > 0 && cls != 0) ranges.push_back({offset, length, std::uint8_t(cls)});
  }
};

struct Engine {
  // Declared before the collector, so it is destroyed after the collector that holds one of its
  // definitions.
  KSyntaxHighlighting::Repository repo;
  Collector collector;
};

void* engine_open() {
  try {
    // Exceptions must not cross the C interface, so a failed construction becomes null.
    return new Engine;
  } catch (...) {
    return nullptr;
  }
}

void engine_close(void* e) { delete static_cast<Engine*>(e); }

std::uint32_t engine_highlight(void* e, const char* name, std::size_t name_len, const char* text_data,
                               std::size_t text_len, qm_syntax_span_fn span, void* user) {
  auto& engine = *static_cast<Engine*>(e);
  const std::string_view text(text_data, text_len);
  const auto def = engine.repo.definitionForFileName(QString::fromUtf8(name, qsizetype(name_len)));
  if (!def.isValid()) return 0;
  Collector& c = engine.collector;
  c.setDefinition(def);
  // Each call begins with a fresh state, so nothing carries over from the file coloured before.
  KSyntaxHighlighting::State state;
  std::size_t start = 0;
  std::uint32_t n = 0;
  // The <= lets a final line feed open one more, empty line: "a\n" counts as 2 lines and empty
  // text as 1, which keeps 0 free to mean no definition.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const QString q = QString::fromUtf8(line.data(), qsizetype(line.size()));
    c.ranges.clear();
    state = c.line(q, state);
    // UTF-16 offsets to byte offsets: walk the line once.
    std::vector<std::uint32_t> byte_at(static_cast<std::size_t>(q.size()) + 1, 0);
    {
      // For "é😀x" (7 bytes, 4 units) byte_at becomes 0, 2, 2, 6, 7: both halves of the surrogate
      // pair map to the start of their character, and the extra last entry is the line's end.
      std::uint32_t b = 0;
      int u = 0;
      while (u < q.size() && b < line.size()) {
        byte_at[std::size_t(u)] = b;
        const unsigned char lead = static_cast<unsigned char>(line[b]);
        const int len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const int units = len == 4 ? 2 : 1;
        if (units == 2 && u + 1 < q.size()) byte_at[std::size_t(u + 1)] = b;
        // A sequence cut off by the end of the line must not push the offset past it.
        b = std::min<std::uint32_t>(b + std::uint32_t(len), std::uint32_t(line.size()));
        u += units;
      }
      for (; u <= q.size(); ++u) byte_at[std::size_t(u)] = b;
    }
    for (const auto& r : c.ranges) {
      // Clamping to the line keeps both lookups inside byte_at, whose last valid index is
      // q.size().
      const int a = std::clamp(r.offset, 0, int(q.size())), z = std::clamp(r.offset + r.length, 0, int(q.size()));
      if (z > a) span(user, n, byte_at[std::size_t(a)], byte_at[std::size_t(z)], r.cls);
    }
    ++n;
    if (last) break;
    start = end + 1;
  }
  return n;
}

constexpr QmSyntaxApi kApi{QM_SYNTAX_API_VERSION, &engine_open, &engine_close, &engine_highlight};

}  // namespace

// The C linkage keeps the name equal to QM_SYNTAX_API_SYMBOL for lookup, and the visibility
// exports it. The table is static: the caller must not free it, and it is valid while the library
// stays loaded.
extern "C" __attribute__((visibility("default"))) const QmSyntaxApi* qm_syntax_api(void) { return &kApi; }
