// The per-frame share of input events: at most one change of each key's and
// each button's state a frame, typing kept after the key presses before it,
// the pointer kept where a button changed; the rest waits, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/shell/input.hpp"

namespace {

using ui::InputTrickle;

// Every event carries its place in the batch as its time stamp, so a frame's
// share reads as a list of places.
struct Batch {
  std::vector<SDL_Event> evs;
  // The returned reference holds only until the next add, since the vector may move its events
  // when it grows. The helpers below fill in the event at once and then let the reference go.
  SDL_Event& add(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    // Taken before the event is appended, so the first event gets 0 and the stamp is equal to the
    // index in evs.
    e.common.timestamp = Uint32(evs.size());
    return evs.emplace_back(e);
  }
  Batch& key(bool down, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event& e = add(down ? SDL_KEYDOWN : SDL_KEYUP);
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    return *this;
  }
  // A character key tapped: down, its text, up.
  Batch& type(char c, Uint16 mod = KMOD_NONE) {
    // Letters only: c | 0x20 sets the ASCII lower-case bit, and the distance from 'a' picks the
    // scancode. 'H' (0x48) becomes 'h' (0x68), 7 past 'a', which gives SDL_SCANCODE_H.
    const auto sc = SDL_Scancode(SDL_SCANCODE_A + (c | 0x20) - 'a');
    key(true, sc, SDL_Keycode(c | 0x20), mod);
    // The text keeps the case of c, while the key symbol stays the unshifted letter, as SDL
    // reports it.
    text(std::string(1, c));
    return key(false, sc, SDL_Keycode(c | 0x20), mod);
  }
  Batch& text(const std::string& s) {
    SDL_Event& e = add(SDL_TEXTINPUT);
    // The event's text is a fixed array: a longer string is cut to fit and still ends in a null.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", s.c_str());
    return *this;
  }
  Batch& button(bool down, Uint8 b, int x, int y) {
    SDL_Event& e = add(down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP);
    e.button.button = b;
    e.button.x = x;
    e.button.y = y;
    return *this;
  }
  Batch& motion(int x, int y) {
    SDL_Event& e = add(SDL_MOUSEMOTION);
    e.motion.x = x;
    e.motion.y = y;
    return *this;
  }
};

constexpr auto kBack = SDL_SCANCODE_BACKSPACE;
constexpr auto kCtrl = SDL_SCANCODE_LCTRL;
constexpr auto kShift = SDL_SCANCODE_LSHIFT;

// The frames' shares until nothing waits, as places in the batch.
std::vector<std::vector<int>> frames(const Batch& b) {
  InputTrickle t;
  // The whole batch is queued before the first share is taken, as if it had all arrived during one
  // long frame.
  for (const SDL_Event& e : b.evs) t.add(e);
  std::vector<std::vector<int>> out;
  // The limit of 100 frames makes a queue that never empties fail the comparison instead of
  // hanging the test.
  while (t.waiting() && out.size() < 100) {
    auto& f = out.emplace_back();
    for (const ui::InputEvent& ie : t.next_frame()) f.push_back(int(ie.ev.common.timestamp));
  }
  return out;
}

struct Case {
  const char* name;
  Batch batch;
  // One inner list per frame. The comparison is exact, so a lost, doubled or reordered event fails
  // as surely as a wrong split.
  std::vector<std::vector<int>> want;
};

TEST(InputTrickle, HandsOneChangeOfEachKeyAndButtonAFrame) {
  // In the Ctrl+A case, places 0 and 1 press Ctrl and A. Place 2 releases A, a second change of
  // that key, so it opens the next frame; Ctrl's release and Backspace's press fit there too, and
  // Backspace's release at 5 needs a third. A key that types text is let off this rule: "ab" goes
  // out in one frame, presses and releases included.
  const std::vector<Case> cases = {
      {"two Backspace taps in one batch each count",
       Batch().key(true, kBack, SDLK_BACKSPACE).key(false, kBack, SDLK_BACKSPACE).key(true, kBack, SDLK_BACKSPACE)
           .key(false, kBack, SDLK_BACKSPACE),
       {{0}, {1}, {2}, {3}}},
      {"plain typing goes out whole, its text in order", Batch().type('a').type('b'), {{0, 1, 2, 3, 4, 5}}},
      {"typing after Backspace waits for the frame after the press",
       Batch().type('a').key(true, kBack, SDLK_BACKSPACE).key(false, kBack, SDLK_BACKSPACE).type('b'),
       {{0, 1, 2, 3}, {4, 5, 6, 7}}},
      {"Ctrl+A then Backspace: the select-all frame, then the delete frame",
       Batch().key(true, kCtrl, SDLK_LCTRL, KMOD_LCTRL).key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL)
           .key(false, SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL).key(false, kCtrl, SDLK_LCTRL)
           .key(true, kBack, SDLK_BACKSPACE).key(false, kBack, SDLK_BACKSPACE),
       {{0, 1}, {2, 3, 4}, {5}}},
      {"a capital letter and the next letter share a frame's typing",
       Batch().key(true, kShift, SDLK_LSHIFT, KMOD_LSHIFT).type('H', KMOD_LSHIFT)
           .key(false, kShift, SDLK_LSHIFT).type('i'),
       {{0, 1, 2, 3}, {4, 5, 6, 7}}},
      {"auto-repeated presses are no change of state",
       Batch().key(true, kBack, SDLK_BACKSPACE).key(true, kBack, SDLK_BACKSPACE, 0, true)
           .key(true, kBack, SDLK_BACKSPACE, 0, true).key(false, kBack, SDLK_BACKSPACE),
       {{0, 1, 2}, {3}}},
      {"text after an arrow key waits; the key of that text does not",
       Batch().key(true, SDL_SCANCODE_LEFT, SDLK_LEFT).type('x'), {{0, 1}, {2, 3}}},
      {"a release and a click sent together: the click is pressed where it was made",
       Batch().button(false, SDL_BUTTON_LEFT, 300, 600).motion(278, 24).button(true, SDL_BUTTON_LEFT, 278, 24)
           .button(false, SDL_BUTTON_LEFT, 278, 24),
       {{0}, {1, 2}, {3}}},
      {"different buttons and keys change together",
       Batch().button(true, SDL_BUTTON_RIGHT, 5, 5).key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)
           .button(true, SDL_BUTTON_LEFT, 5, 5),
       {{0, 1, 2}}},
      {"motion before a press is one position, motion after it waits",
       Batch().motion(1, 1).motion(2, 2).button(true, SDL_BUTTON_LEFT, 2, 2).motion(9, 9).motion(12, 12)
           .button(false, SDL_BUTTON_LEFT, 12, 12),
       {{0, 1, 2}, {3, 4, 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(frames(c.batch), c.want) << c.name;
}

TEST(InputTrickle, GivenBackEventsComeFirstAndStateFollowsWhatWasHanded) {
  InputTrickle t;
  Batch b;
  // Seven events: the press at place 0, "n" at 1 to 3 and "h" at 4 to 6.
  b.button(true, SDL_BUTTON_LEFT, 10, 10).type('n').type('h');
  for (const SDL_Event& e : b.evs) t.add(e);
  ui::FrameInput in;
  in.events = t.next_frame();
  ASSERT_EQ(in.events.size(), 7u);
  in.carry_from(4);  // the frame keeps the press and "n", gives back "h"
  t.put_back(in.carried);
  // Called with what is left after the carry, so the state reflects the four kept events and not
  // the three given back.
  t.handed(in.events);
  EXPECT_EQ(t.buttons(), SDL_BUTTON(SDL_BUTTON_LEFT));
  EXPECT_EQ(t.clicks(0), 1);
  auto next = t.next_frame();
  ASSERT_EQ(next.size(), 3u);
  // The first event given back is the key press of "h", at its old place 4.
  EXPECT_EQ(next[0].ev.common.timestamp, 4u);
  t.handed(next);
  EXPECT_EQ(t.clicks(0), 0) << "no press in this share";
  EXPECT_FALSE(t.waiting());
}

TEST(ClickCounter, CountsByEventTimesAndPlaces) {
  struct Press {
    Uint32 ms;
    int x, y, want;
  };
  // The counter below allows 0.30 s and a distance of 6 between presses. A gap of 120 ms counts on
  // to 2, while 400 ms, or a move of 10 from x 5 to 15, starts again at 1.
  const std::vector<std::pair<const char*, std::vector<Press>>> cases = {
      {"two presses 120 ms apart", {{1000, 5, 5, 1}, {1120, 5, 5, 2}}},
      {"three in a row", {{1000, 5, 5, 1}, {1100, 6, 5, 2}, {1200, 6, 6, 3}}},
      {"too slow", {{1000, 5, 5, 1}, {1400, 5, 5, 1}}},
      {"too far", {{1000, 5, 5, 1}, {1050, 15, 5, 1}}},
      {"a new series after a slow one", {{1000, 5, 5, 1}, {1500, 5, 5, 1}, {1600, 5, 5, 2}}},
  };
  for (const auto& [name, presses] : cases) {
    // A new counter for each case, so that no series runs on from the case before.
    ui::ClickCounter c(0.30, 6.0f);
    for (const Press& p : presses) EXPECT_EQ(c.press(SDL_BUTTON_LEFT, p.ms, p.x, p.y), p.want) << name << " at " << p.ms;
  }
  ui::ClickCounter c(0.30, 6.0f);
  EXPECT_EQ(c.press(SDL_BUTTON_LEFT, 1000, 5, 5), 1);
  EXPECT_EQ(c.press(SDL_BUTTON_RIGHT, 1050, 5, 5), 1) << "each button counts its own presses";
  // The right press in between does not break the left button's series: its presses are 100 ms
  // apart and count 1, then 2.
  EXPECT_EQ(c.press(SDL_BUTTON_LEFT, 1100, 5, 5), 2);
}

}  // namespace
