// The inspector's rules: the status chip table, the actions of each kind,
// the people list, and where a changed file from the git list opens.
#include <gtest/gtest.h>

#include "ui/chrome/inspector.hpp"

namespace {

using namespace ui::chrome;
using doc::Kind;
using doc::Status;
using namespace std::chrono_literals;

// The word depends on the kind as well as the status: a running terminal without recent output is
// Idle, while a running file is Running. The exit code picks the chip too: 0 gives Done, 127, the
// shell's code for a command it can't find, gives Not found, and 2 gives Exited.
TEST(Inspector, StatusChipTable) {
  struct Case {
    Kind kind;
    Status status;
    bool working;
    // std::nullopt stands for no chip, as for an idle zone, note or terminal, which is not the
    // same as a chip with an empty word.
    std::optional<Chip> chip;
  };
  const Case cases[] = {
      {Kind::Terminal, Status::Running, true, Chip{"Working", Tone::Accent}},
      {Kind::Terminal, Status::Running, false, Chip{"Idle", Tone::Green}},
      {Kind::Agent, Status::Running, false, Chip{"Idle", Tone::Green}},
      {Kind::File, Status::Running, false, Chip{"Running", Tone::Green}},
      {Kind::Agent, Status::exited(2), false, Chip{"Exited", Tone::Red}},
      {Kind::Agent, Status::exited(127), false, Chip{"Not found", Tone::Red}},
      {Kind::Agent, Status::exited(0), false, Chip{"Done", Tone::Faint}},
      {Kind::Terminal, Status::Offline, false, Chip{"Offline", Tone::Faint}},
      {Kind::File, Status::Modified, false, Chip{"Unsaved", Tone::Amber}},
      {Kind::File, Status::Idle, false, Chip{"Saved", Tone::Faint}},
      {Kind::Zone, Status::Idle, false, std::nullopt},
      {Kind::Note, Status::Idle, false, std::nullopt},
      {Kind::Terminal, Status::Idle, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(status_chip(c.kind, c.status, c.working), c.chip)
        << doc::kind_name(c.kind) << " " << doc::status_name(c.status.variant);
}

// The window excludes its far end: output 1199 ms old counts as working, 1200 ms does not. Age
// alone is not enough, since an exited or idle card is not working even when its last output is at
// this very instant.
TEST(Inspector, WorkingIsOutputWithinOnePointTwoSeconds) {
  // A fixed instant in place of the clock keeps cases that lie one millisecond apart exact.
  const base::Instant now = base::Instant(100s);
  struct Case {
    Status status;
    std::optional<base::Instant> last;
    bool working;
  };
  const Case cases[] = {
      {Status::Running, now - 1100ms, true},
      {Status::Running, now - 1300ms, false},
      {Status::Running, now - 1200ms, false},
      {Status::Running, now - 1199ms, true},
      {Status::Running, now + 5s, true},  // a clock step: later than now counts
      {Status::Running, std::nullopt, false},
      {Status::exited(0), now, false},
      {Status::Idle, now, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_working(c.status, c.last, now), c.working);
  // The chip follows: 1.1 s ago "Working", 1.3 s ago "Idle".
  EXPECT_EQ(status_chip(Kind::Terminal, Status::Running, is_working(Status::Running, now - 1100ms, now))->word,
            "Working");
  EXPECT_EQ(status_chip(Kind::Terminal, Status::Running, is_working(Status::Running, now - 1300ms, now))->word, "Idle");
}

// Vectors compare element by element, so these checks fix the order of the actions too. Stop is
// there for the running terminal but not for the exited agents, and exit codes 0 and 2 give the
// same list.
TEST(Inspector, ActionsByKindAndStatus) {
  using V = std::vector<Act>;
  EXPECT_EQ(actions_for(Kind::Terminal, Status::Running),
            (V{Act::Restart, Act::Stop, Act::ZoomTo, Act::Duplicate, Act::Delete}));
  EXPECT_EQ(actions_for(Kind::Agent, Status::exited(0)), (V{Act::Restart, Act::ZoomTo, Act::Duplicate, Act::Delete}));
  EXPECT_EQ(actions_for(Kind::Agent, Status::exited(2)), (V{Act::Restart, Act::ZoomTo, Act::Duplicate, Act::Delete}));
  EXPECT_EQ(actions_for(Kind::File, Status::Modified), (V{Act::Save, Act::ZoomTo, Act::Duplicate, Act::Delete}));
  EXPECT_EQ(actions_for(Kind::Zone, Status::Idle), (V{Act::ZoomTo, Act::Duplicate, Act::Delete}));
  // In the platform's notation, as every other hint.
  EXPECT_EQ(act_label(Act::Save), "Save  Ctrl+S");
  // Two spaces separate the words from the shortcut; Stop below has no shortcut and stays a bare
  // word.
  EXPECT_EQ(act_label(Act::ZoomTo), "Zoom to  Shift+2");
  EXPECT_EQ(act_label(Act::Duplicate), "Duplicate  Ctrl+D");
  EXPECT_EQ(act_label(Act::Delete), "Delete  Del");
  EXPECT_EQ(act_label(Act::Stop), "Stop");
}

// Three has the card selected and points at it, and selection wins, so there is one row for that
// person. Nine comes first in the input but last in the result, so the input's order is not kept.
TEST(Inspector, PeopleOnACard) {
  const doc::Rect card{{0, 0}, {100, 50}};
  const std::vector<PeerView> peers = {
      {9, "Nine", 1, {}, doc::Vec2{100, 50}},     // on the corner: pointing
      {3, "Three", 1, {42}, doc::Vec2{10, 10}},   // selected and pointing: selected, once
      {5, "Five", 2, {42}, doc::Vec2{10, 10}},    // another page
      {7, "Seven", 1, {41}, doc::Vec2{101, 10}},  // just outside, another card selected
      {4, "Four", 1, {}, std::nullopt},
  };
  const std::vector<Person> want = {{3, "Three", "Selected"}, {9, "Nine", "Pointing"}};
  EXPECT_EQ(people_on(peers, 1, 42, card), want);
  EXPECT_TRUE(people_on({}, 1, 42, card).empty());  // no session: nobody
}

// The new card starts 40 to the right of the terminal (720 + 40 = 760), level with its top, and is
// 640 by 520. While it meets another card it moves down by 40: the note ends at 220, so 0, 40 and
// so on to 200 are taken and 240 is the first free top.
TEST(Inspector, ChangedFileOpensBesideItsTerminal) {
  doc::Page page;
  doc::Node term;
  term.id = 1;
  term.kind = Kind::Terminal;
  term.rect = {{0, 0}, {720, 440}};
  doc::Node note;
  note.id = 2;
  note.kind = Kind::Note;
  note.rect = {{760, 0}, {1080, 220}};
  doc::Node zone;
  zone.id = 3;
  zone.kind = Kind::Zone;
  zone.rect = {{-100, -100}, {3000, 3000}};  // zones never push it down
  // The nodes are copied into the page, so the later changes to the note go through page.nodes[2];
  // changing the local note would have no effect.
  page.nodes = {zone, term, note};
  EXPECT_EQ(place_beside(page, term.rect), (doc::Rect{{760, 240}, {1400, 760}}));

  // Touching edges count: a note ending exactly at 240 pushes it once more.
  page.nodes[2].rect.max.y = 240;
  EXPECT_EQ(place_beside(page, term.rect).min.y, 280);
  // After 40 moves it stays where it is.
  page.nodes[2].rect.max.y = 100000;
  // The note now reaches past every position tried, so the search ends at 40 moves of 40, a top of
  // 1600, and accepts the overlap.
  EXPECT_EQ(place_beside(page, term.rect), (doc::Rect{{760, 1600}, {1400, 2120}}));
}

// Paths are compared by whole components after ".." is resolved, so "/w/project" is not inside
// "/w/proj" although the text begins the same. "/w/proj/../x" becomes "/w/x" and falls outside,
// while "sub/../b.txt" stays inside as "b.txt". The root itself is not a file within it.
TEST(Inspector, ChangedFileMustLieInsideTheWorkspace) {
  struct Case {
    const char* root;
    const char* file;
    std::optional<std::filesystem::path> rel;
  };
  const Case cases[] = {
      {"/w/proj", "/w/proj/src/a.rs", "src/a.rs"},
      {"/w/proj/", "/w/proj/a.rs", "a.rs"},
      {"/w/proj", "/w/project/a.rs", std::nullopt},
      {"/w/proj", "/w/a.rs", std::nullopt},
      {"/w/proj", "/w/proj", std::nullopt},
      {"/w/proj", "/w/proj/../x", std::nullopt},
      {"/w/proj", "/w/proj/sub/../b.txt", "b.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(inside_workspace(c.root, c.file), c.rel) << c.root << " " << c.file;
}

}  // namespace
