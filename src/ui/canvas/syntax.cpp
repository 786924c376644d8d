// The KSyntaxHighlighting adapter. The only file that sees Qt types.
#include "ui/canvas/syntax.hpp"

#include <KSyntaxHighlighting/AbstractHighlighter>
#include <KSyntaxHighlighting/Definition>
#include <KSyntaxHighlighting/Format>
#include <KSyntaxHighlighting/Repository>
#include <KSyntaxHighlighting/State>
#include <KSyntaxHighlighting/Theme>
#include <QString>

#include "base/siphash.hpp"

namespace ui::syntax {

namespace {

// Collects the engine's formats of one line as UTF-16 ranges.
class Collector final : public KSyntaxHighlighting::AbstractHighlighter {
 public:
  struct Range {
    int offset, length;
    Class cls;
  };
  std::vector<Range> ranges;

  KSyntaxHighlighting::State line(const QString& text, const KSyntaxHighlighting::State& state) {
    return highlightLine(QStringView(text), state);
  }

 protected:
  void applyFormat(int offset, int length, const KSyntaxHighlighting::Format& format) override {
    const int style = static_cast<int>(format.textStyle());
    const Class cls = style >= 0 && style <= static_cast<int>(Class::Error) ? static_cast<Class>(style) : Class::Normal;
    if (length > 0 && cls != Class::Normal) ranges.push_back({offset, length, cls});
  }
};

}  // namespace

struct Highlighter::Impl {
  KSyntaxHighlighting::Repository repo;
  Collector collector;
};

Highlighter::Highlighter() = default;
Highlighter::~Highlighter() = default;

Lines Highlighter::highlight(std::string_view file_name, std::string_view text) {
  if (!impl_) impl_ = std::make_unique<Impl>();
  Lines out;
  const auto def = impl_->repo.definitionForFileName(QString::fromUtf8(file_name.data(), qsizetype(file_name.size())));
  std::size_t start = 0;
  if (!def.isValid()) {
    for (std::size_t n = 0; start <= text.size(); ++n) {
      out.emplace_back();
      const std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return out;
  }
  Collector& c = impl_->collector;
  c.setDefinition(def);
  KSyntaxHighlighting::State state;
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
      std::uint32_t b = 0;
      int u = 0;
      while (u < q.size() && b < line.size()) {
        byte_at[std::size_t(u)] = b;
        const unsigned char lead = static_cast<unsigned char>(line[b]);
        const int len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const int units = len == 4 ? 2 : 1;
        if (units == 2 && u + 1 < q.size()) byte_at[std::size_t(u + 1)] = b;
        b = std::min<std::uint32_t>(b + std::uint32_t(len), std::uint32_t(line.size()));
        u += units;
      }
      for (; u <= q.size(); ++u) byte_at[std::size_t(u)] = b;
    }
    auto& spans = out.emplace_back();
    for (const auto& r : c.ranges) {
      const int a = std::clamp(r.offset, 0, int(q.size())), z = std::clamp(r.offset + r.length, 0, int(q.size()));
      if (z > a) spans.push_back({byte_at[std::size_t(a)], byte_at[std::size_t(z)], r.cls});
    }
    if (last) break;
    start = end + 1;
  }
  return out;
}

const Lines& Cache::get(Highlighter& h, std::uint64_t card, std::string_view file_name, std::string_view text) {
  base::SipHasher13 hasher(0, 0);
  hasher.write(file_name.data(), file_name.size());
  const char sep = 0;
  hasher.write(&sep, 1);
  hasher.write(text.data(), text.size());
  const std::uint64_t key = hasher.finish();
  Entry& e = entries_[card];
  if (e.key != key || (e.lines.empty() && !text.empty())) {
    e.key = key;
    e.lines = h.highlight(file_name, text);
  }
  return e.lines;
}

}  // namespace ui::syntax
