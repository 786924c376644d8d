#pragma once
// The system fonts that supply the characters the chosen faces lack.
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>

namespace ui::theme::font_kit {

// The system fonts that supply characters the faces lack: fontconfig's best
// match for each character, the faces found so far tried first. Shared by
// the builder thread and the GUI thread's own builds.
class GlyphFinder {
 public:
  struct Face {
    std::string path;
    int index = 0;
    FcCharSet* chars = nullptr;  // owned reference
  };

  // The face (an index into faces()) that has `c`, or none.
  std::optional<std::size_t> find(char32_t c, bool mono) {
    std::lock_guard lock(mutex_);
    auto& order = order_[mono ? 1 : 0];
    for (std::size_t k : order)
      if (FcCharSetHasChar(faces_[k].chars, c)) return k;
    auto k = ask(c, mono);
    if (k) order.push_back(*k);
    return k;
  }
  Face face(std::size_t k) {
    std::lock_guard lock(mutex_);
    return faces_[k];
  }

 private:
  // Asks fontconfig for the best face that has `c`.
  std::optional<std::size_t> ask(char32_t c, bool mono);

  std::mutex mutex_;
  std::vector<Face> faces_;  // never shrinks: indices stay valid
  std::array<std::vector<std::size_t>, 2> order_;
};

// The one finder of the process.
GlyphFinder& glyph_finder();

}  // namespace ui::theme::font_kit
