// Keys of their own for characters the keyboard map lacks (see harness.hpp).
// Apart from the rest of the harness: Xlib's headers define None, Status,
// Bool and other short macro names.
#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gui/harness.hpp"

namespace qmgui {

namespace {

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct XFreeDeleter {
  void operator()(KeySym* p) const { XFree(p); }
};

// The keysym of a character: Latin-1 by value, anything else in the Unicode
// keysym range.
KeySym keysym_of(char32_t c) { return c < 0x100 ? KeySym(c) : KeySym(0x01000000u | c); }

}  // namespace

bool map_keys(const Xvfb& x, std::u32string_view chars) {
  std::unique_ptr<Display, DisplayClose> dpy(XOpenDisplay(x.display().c_str()));
  if (!dpy) return false;
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(dpy.get(), &min_code, &max_code);
  int per = 0;
  std::unique_ptr<KeySym, XFreeDeleter> map(XGetKeyboardMapping(dpy.get(), KeyCode(min_code), max_code - min_code + 1, &per));
  if (!map || per <= 0) return false;
  const KeySym* syms = map.get();
  auto row = [&](int code) { return syms + std::ptrdiff_t(code - min_code) * per; };
  auto present = [&](KeySym ks) {
    for (int code = min_code; code <= max_code; ++code)
      if (std::find(row(code), row(code) + per, ks) != row(code) + per) return true;
    return false;
  };
  // Spare codes from the top down: those with no keysym at any level.
  int next = max_code;
  auto spare = [&]() -> int {
    for (; next >= min_code; --next)
      if (std::all_of(row(next), row(next) + per, [](KeySym k) { return k == NoSymbol; })) return next--;
    return -1;
  };
  for (char32_t c : chars) {
    const KeySym ks = keysym_of(c);
    if (present(ks)) continue;
    const int code = spare();
    if (code < 0) return false;
    // The same character at every level: typed without a modifier.
    std::vector<KeySym> levels(std::size_t(per), ks);
    XChangeKeyboardMapping(dpy.get(), code, per, levels.data(), 1);
    XSync(dpy.get(), False);
    XFree(map.release());
    map.reset(XGetKeyboardMapping(dpy.get(), KeyCode(min_code), max_code - min_code + 1, &per));
    if (!map) return false;
    syms = map.get();
  }
  XSync(dpy.get(), False);
  return true;
}

}  // namespace qmgui

namespace qmgui {

bool no_key_repeat(const Xvfb& x) {
  std::unique_ptr<Display, DisplayClose> dpy(XOpenDisplay(x.display().c_str()));
  if (!dpy) return false;
  XAutoRepeatOff(dpy.get());
  XSync(dpy.get(), False);
  return true;
}

}  // namespace qmgui
