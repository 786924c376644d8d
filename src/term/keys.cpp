/*
 * Turns key presses and pasted text into the bytes sent to the program. Keys are looked up in one
 * table built at compile time and searched from the top, so a key's specific rows must stand
 * before its general ones. Both key encoders share that search and differ in the stage they start
 * from. Pasted text bypasses the table and is rewritten byte by byte.
 */
#include "term/keys.hpp"

#include <array>

namespace term {
namespace {

enum class CursorMode : std::uint8_t { Any, Normal, App };
// The order counts: a search from `Named` skips the rows of the two lower stages.
enum class Stage : std::uint8_t { Scroll, Control, Named };

// One row: a key, the modifiers looked at (mask) and their required values,
// the cursor-key mode it applies in, and what it gives. First match wins.
struct Rule {
  Key key;
  std::uint8_t mask;
  std::uint8_t mods;
  CursorMode mode;
  Stage stage;
  // Not zero-terminated: `len` gives the length, since Ctrl+Space sends a zero byte and ESC [2~
  // fills all four.
  char bytes[4];
  std::uint8_t len;
  std::int8_t scroll;
};

constexpr Rule bytes_rule(Key k, std::uint8_t mask, std::uint8_t mods, CursorMode mode, Stage stage,
                          std::string_view b) {
  Rule r{k, mask, mods, mode, stage, {}, std::uint8_t(b.size()), 0};
  for (std::size_t i = 0; i < b.size(); ++i) r.bytes[i] = b[i];
  return r;
}

constexpr Rule named(Key k, std::string_view b, std::uint8_t mask = 0, std::uint8_t mods = 0,
                     CursorMode mode = CursorMode::Any) {
  return bytes_rule(k, mask, mods, mode, Stage::Named, b);
}

// Looking at both bits while requiring Ctrl alone lets Ctrl+Shift+C match but not Ctrl+Alt+C.
constexpr std::uint8_t kCtrlAlt = kModCtrl | kModAlt;

constexpr auto build_rules() {
  std::array<Rule, 2 + 30 + 24> rules{};
  std::size_t n = 0;
  // Scrolling the view.
  rules[n++] = {Key::PageUp, kModShift, kModShift, CursorMode::Any, Stage::Scroll, {}, 0, kPageScrollLines};
  rules[n++] = {Key::PageDown, kModShift, kModShift, CursorMode::Any, Stage::Scroll, {}, 0, -kPageScrollLines};
  // Ctrl (without Alt): letters by their place in the alphabet, whatever Shift says.
  for (int i = 0; i < 26; ++i)
    rules[n++] = bytes_rule(Key(int(Key::A) + i), kCtrlAlt, kModCtrl, CursorMode::Any, Stage::Control,
                            std::string_view(std::array<char, 1>{char(i + 1)}.data(), 1));
  // The explicit length keeps the zero byte; from a plain literal the view would be empty.
  rules[n++] = bytes_rule(Key::Space, kCtrlAlt, kModCtrl, CursorMode::Any, Stage::Control, std::string_view("\0", 1));
  rules[n++] = bytes_rule(Key::Backslash, kCtrlAlt, kModCtrl, CursorMode::Any, Stage::Control, "\x1c");
  rules[n++] = bytes_rule(Key::LeftBracket, kCtrlAlt, kModCtrl, CursorMode::Any, Stage::Control, "\x1b");
  rules[n++] = bytes_rule(Key::RightBracket, kCtrlAlt, kModCtrl, CursorMode::Any, Stage::Control, "\x1d");
  // Named keys; every other modifier (Ctrl included) is ignored here.
  rules[n++] = named(Key::ArrowUp, "\x1bOA", 0, 0, CursorMode::App);
  rules[n++] = named(Key::ArrowUp, "\x1b[A");
  rules[n++] = named(Key::ArrowDown, "\x1bOB", 0, 0, CursorMode::App);
  rules[n++] = named(Key::ArrowDown, "\x1b[B");
  // Ahead of the cursor-mode rows, so Alt+Right is a word move in both modes.
  rules[n++] = named(Key::ArrowRight, "\x1b" "f", kModAlt, kModAlt);
  rules[n++] = named(Key::ArrowRight, "\x1bOC", 0, 0, CursorMode::App);
  rules[n++] = named(Key::ArrowRight, "\x1b[C");
  rules[n++] = named(Key::ArrowLeft, "\x1b" "b", kModAlt, kModAlt);
  rules[n++] = named(Key::ArrowLeft, "\x1bOD", 0, 0, CursorMode::App);
  rules[n++] = named(Key::ArrowLeft, "\x1b[D");
  rules[n++] = named(Key::Escape, "\x1b");
  rules[n++] = named(Key::Tab, "\x1b[Z", kModShift, kModShift);
  rules[n++] = named(Key::Tab, "\t");
  rules[n++] = named(Key::Backspace, "\x17", kModAlt, kModAlt);
  rules[n++] = named(Key::Backspace, "\x7f");
  rules[n++] = named(Key::Enter, "\r");
  rules[n++] = named(Key::Insert, "\x1b[2~");
  rules[n++] = named(Key::Delete, "\x1b[3~");
  rules[n++] = named(Key::Home, "\x1b[H");
  rules[n++] = named(Key::End, "\x1b[F");
  rules[n++] = named(Key::PageUp, "\x1b[5~");
  rules[n++] = named(Key::PageDown, "\x1b[6~");
  if (n > rules.size()) throw "key table overflow";
  // 54 of the 56 slots are filled; the count keeps the search off the rest, whose zeroed fields
  // would read as rows for `Key::A`.
  return std::pair{rules, n};
}

constexpr auto kTable = build_rules();

const Rule* find_rule(Key key, std::uint8_t mods, bool app_cursor, Stage from) {
  for (std::size_t i = 0; i < kTable.second; ++i) {
    const Rule& r = kTable.first[i];
    // Modifiers outside the mask are ignored: Ctrl+Shift+PageUp still scrolls, because that row
    // looks at Shift alone.
    if (r.stage < from || r.key != key || (mods & r.mask) != r.mods) continue;
    if (r.mode == CursorMode::App && !app_cursor) continue;
    if (r.mode == CursorMode::Normal && app_cursor) continue;
    return &r;
  }
  return nullptr;
}

}  // namespace

KeyOutcome encode_key_press(Key key, std::uint8_t mods, bool app_cursor) {
  KeyOutcome out;
  if (mods & kModCommand) return out;
  if (const Rule* r = find_rule(key, mods, app_cursor, Stage::Scroll)) {
    out.bytes.assign(r->bytes, r->len);
    out.scroll = r->scroll;
  }
  return out;
}

std::optional<std::string> encode_key(Key key, std::uint8_t mods, bool app_cursor) {
  // Starting at `Named` makes Shift+PageUp give ESC [5~ here instead of a scroll.
  if (const Rule* r = find_rule(key, mods, app_cursor, Stage::Named)) return std::string(r->bytes, r->len);
  return std::nullopt;
}

std::string encode_paste(std::string_view text, bool bracketed) {
  static constexpr std::string_view kStart = "\x1b[200~", kEnd = "\x1b[201~";
  std::string out;
  out.reserve(text.size() + 12);
  if (bracketed) out += kStart;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (bracketed && c == '\x1b') {
      // Five skipped here plus the loop's own step pass the six bytes of the end sequence. Any
      // other ESC is dropped alone, so ESC [A leaves "[A" as text.
      if (text.substr(i).starts_with(kEnd)) i += kEnd.size() - 1;
      continue;
    }
    // The LF that follows supplies the CR, so "a\r\nb" becomes "a\rb"; a lone CR passes unchanged.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF: one CR
    out += c == '\n' ? '\r' : c;
  }
  if (bracketed) out += kEnd;
  return out;
}

}  // namespace term
