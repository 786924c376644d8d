#pragma once
// The desktop's colour-scheme preference, read from the XDG desktop portal
// (org.freedesktop.appearance color-scheme) over the session bus and
// followed while the program runs. The bus is spoken to on a thread of its
// own; the GUI thread only reads the latest answer. With no session bus or
// no portal the answer is dark, as without this reader.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace platform::desktop {

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
// Only an explicit light preference is light.
bool scheme_is_dark(std::optional<std::uint32_t> value);

class ColorScheme {
 public:
  // Starts following the preference; `changed` runs on the reader's thread
  // whenever the answer changes (a waker for the GUI).
  static std::unique_ptr<ColorScheme> start(std::function<void()> changed);
  ~ColorScheme();
  ColorScheme(const ColorScheme&) = delete;
  ColorScheme& operator=(const ColorScheme&) = delete;

  bool dark() const { return dark_.load(std::memory_order_relaxed); }

  // The reader's insides, shared with its thread.
  struct Loop;

 private:
  ColorScheme() = default;
  std::atomic<bool> dark_{true};
  std::function<void()> changed_;
  std::shared_ptr<Loop> loop_;
  std::thread thread_;
  friend struct Loop;
};

}  // namespace platform::desktop
