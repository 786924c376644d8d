// The syntax colouring engine, reached through its plug-in library (opened at
// the first colouring, so that the engine's libraries are not loaded before
// the first frame).
#include "ui/canvas/syntax.hpp"

#include "base/plugin.hpp"
#include "base/siphash.hpp"
#include "ui/plugins/syntax_api.h"

namespace ui::syntax {

namespace {

// One empty list of spans per line.
Lines plain(std::string_view text) {
  Lines out;
  for (std::size_t start = 0; start <= text.size();) {
    out.emplace_back();
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

struct Highlighter::Impl {
  const QmSyntaxApi* api = nullptr;
  void* engine = nullptr;
  ~Impl() {
    if (api && engine) api->close(engine);
  }
};

Highlighter::Highlighter() = default;
Highlighter::~Highlighter() = default;

Lines Highlighter::highlight(std::string_view file_name, std::string_view text) {
  if (!impl_) {
    impl_ = std::make_unique<Impl>();
    // The library stays loaded once opened: it is opened once per process.
    static const QmSyntaxApi* const api =
        base::plugin::table<QmSyntaxApi>("libquillmesh-syntax.so", QM_SYNTAX_API_SYMBOL, QM_SYNTAX_API_VERSION);
    impl_->api = api;
    if (api) impl_->engine = api->open();
  }
  if (!impl_->engine) return plain(text);
  Lines out;
  auto span = [](void* user, std::uint32_t line, std::uint32_t begin, std::uint32_t end, std::uint8_t cls) {
    auto& lines = *static_cast<Lines*>(user);
    if (lines.size() <= line) lines.resize(std::size_t(line) + 1);
    const Class c = cls <= static_cast<std::uint8_t>(Class::Error) ? static_cast<Class>(cls) : Class::Normal;
    lines[line].push_back({begin, end, c});
  };
  const std::uint32_t n =
      impl_->api->highlight(impl_->engine, file_name.data(), file_name.size(), text.data(), text.size(), span, &out);
  if (n == 0) return plain(text);
  out.resize(n);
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
