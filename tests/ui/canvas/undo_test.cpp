#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ui/canvas/undo.hpp"

using canvas_test::card;
using canvas_test::page_of;
using doc::Kind;
using ui::app::History;

namespace {

struct UndoDesk {
  std::vector<doc::Page> pages;
  std::size_t current = 0;
  std::vector<std::uint64_t> selection;
  std::optional<std::uint64_t> focused;
  History h;

  UndoDesk() {
    pages.push_back(page_of({card(1, Kind::Note, 0, 0, 100, 100), card(2, Kind::Terminal, 200, 0, 500, 300)}));
    h.reset(pages[0]);
  }
  doc::Page& page() { return pages[current]; }
  bool undo() { return h.apply(false, pages, current, selection, focused); }
  bool redo() { return h.apply(true, pages, current, selection, focused); }
};

TEST(Undo, WhatBecomesAStep) {
  UndoDesk d;
  EXPECT_FALSE(d.h.commit(d.page()));  // nothing changed
  // Many frames of a drag, one commit at rest: one step.
  for (int i = 1; i <= 30; ++i) d.page().find(1)->rect.min.x = float(i);
  EXPECT_TRUE(d.h.commit(d.page()));
  ASSERT_EQ(d.h.undo.size(), 1u);
  EXPECT_EQ(d.h.undo[0].before.size(), 1u);
  EXPECT_EQ(d.h.undo[0].before[0].second->rect.min.x, 0);
  EXPECT_EQ(d.h.undo[0].after[0].second->rect.min.x, 30);
  // An edit and its exact reversal before rest: nothing.
  d.page().find(1)->rect.min.x = 99;
  d.page().find(1)->rect.min.x = 30;
  EXPECT_FALSE(d.h.commit(d.page()));
  // Switching pages records nothing, and neither does coming back.
  d.pages.push_back(page_of({card(7, Kind::Note, 0, 0, 10, 10)}));
  d.pages[1].id = 2;
  d.current = 1;
  EXPECT_FALSE(d.h.commit(d.page()));
  d.current = 0;
  EXPECT_FALSE(d.h.commit(d.page()));
  EXPECT_EQ(d.h.undo.size(), 1u);
}

TEST(Undo, CreationAndRemovalRoundTrip) {
  UndoDesk d;
  doc::Node n = card(3, Kind::Note, 0, 200, 100, 300);
  d.page().insert_front({n}, std::nullopt);
  ASSERT_TRUE(d.h.commit(d.page()));
  const doc::Page created = d.page();
  d.selection = {3};
  d.focused = 3;
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.page().find(3), nullptr);
  EXPECT_TRUE(d.selection.empty());
  EXPECT_FALSE(d.focused);
  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.page().nodes, created.nodes);
  EXPECT_FALSE(d.h.commit(d.page()));  // the redo itself is not a new step
}

TEST(Undo, KeepsTheLiveProcessState) {
  UndoDesk d;
  d.page().find(2)->rect.min.x = 250;
  d.h.commit(d.page());
  d.page().find(2)->status = doc::Status::Running;
  d.page().find(2)->cols = 120;
  d.h.snapshot = d.page();  // as when the status arrives from the terminal upkeep
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.page().find(2)->rect.min.x, 200);
  EXPECT_EQ(d.page().find(2)->status, doc::Status::Running);
  EXPECT_EQ(d.page().find(2)->cols, 120);
}

// What the running process changes on its own (status, grid size) is never a
// step: it neither records nor empties the redo list.
TEST(Undo, LiveFieldsAloneAreNoStep) {
  struct Case {
    const char* what;
    void (*change)(doc::Node&);
  };
  const Case cases[] = {
      {"status", [](doc::Node& n) { n.status = doc::Status::Offline; }},
      {"exit", [](doc::Node& n) { n.status = doc::Status::exited(1); }},
      {"cols", [](doc::Node& n) { n.cols = 131; }},
      {"rows", [](doc::Node& n) { n.rows = 7; }},
  };
  for (const Case& c : cases) {
    UndoDesk d;
    d.page().find(1)->rect.min.x = 40;
    ASSERT_TRUE(d.h.commit(d.page()));
    ASSERT_TRUE(d.undo());
    c.change(*d.page().find(2));
    EXPECT_FALSE(d.h.commit(d.page())) << c.what;
    EXPECT_TRUE(d.h.undo.empty()) << c.what;
    ASSERT_EQ(d.h.redo.size(), 1u) << c.what;
    // A live change together with the user's own edit records the edit.
    c.change(*d.page().find(1));
    d.page().find(2)->name = "renamed";
    ASSERT_TRUE(d.h.commit(d.page())) << c.what;
    ASSERT_EQ(d.h.undo.back().after.size(), 1u) << c.what;
    EXPECT_EQ(d.h.undo.back().after[0].first, 2u) << c.what;
  }
}

// A new terminal, a new note, two undos and two redos bring both back, although
// the redone terminal's process is gone and its status changes meanwhile.
TEST(Undo, RedoSurvivesTheRedoneTerminalGoingOffline) {
  UndoDesk d;
  doc::Node term = card(3, Kind::Terminal, 0, 400, 720, 840);
  term.status = doc::Status::Running;
  d.page().insert_front({term}, std::nullopt);
  ASSERT_TRUE(d.h.commit(d.page()));
  d.page().find(3)->cols = 86;  // the upkeep sizes its grid
  EXPECT_FALSE(d.h.commit(d.page()));
  d.page().insert_front({card(4, Kind::Note, 800, 400, 1120, 620)}, std::nullopt);
  ASSERT_TRUE(d.h.commit(d.page()));
  ASSERT_TRUE(d.undo());
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.page().find(3), nullptr);
  ASSERT_TRUE(d.redo());
  ASSERT_NE(d.page().find(3), nullptr);
  d.page().find(3)->status = doc::Status::Offline;  // its terminal did not come back
  EXPECT_FALSE(d.h.commit(d.page()));
  ASSERT_TRUE(d.redo());
  EXPECT_NE(d.page().find(3), nullptr);
  EXPECT_NE(d.page().find(4), nullptr);
}

// After a restart (status only) the first undo still undoes the last edit.
TEST(Undo, FirstUndoAfterARestartUndoesTheEdit) {
  UndoDesk d;
  d.page().find(2)->rect.max.x = 640;
  ASSERT_TRUE(d.h.commit(d.page()));
  d.page().find(2)->status = doc::Status::Running;
  EXPECT_FALSE(d.h.commit(d.page()));
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.page().find(2)->rect.max.x, 500);
  EXPECT_EQ(d.page().find(2)->status, doc::Status::Running);
}

TEST(Undo, LimitsAndRedoClearing) {
  UndoDesk d;
  for (int i = 1; i <= 201; ++i) {
    d.page().find(1)->rect.min.y = float(i);
    ASSERT_TRUE(d.h.commit(d.page()));
  }
  ASSERT_EQ(d.h.undo.size(), 200u);
  EXPECT_EQ(d.h.undo.front().after[0].second->rect.min.y, 2);  // the oldest is gone
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(d.undo());
  EXPECT_FALSE(d.undo());
  EXPECT_EQ(d.h.redo.size(), 200u);
  EXPECT_EQ(d.page().find(1)->rect.min.y, 1);
  d.page().find(1)->rect.min.y = 5;
  d.h.commit(d.page());
  EXPECT_TRUE(d.h.redo.empty());
}

TEST(Undo, StepOfADeletedPageIsConsumed) {
  UndoDesk d;
  d.page().find(1)->rect.min.x = 5;
  d.h.commit(d.page());
  d.pages[0].id = 42;  // the page was replaced
  EXPECT_FALSE(d.undo());
  EXPECT_TRUE(d.h.undo.empty());
  EXPECT_TRUE(d.h.redo.empty());
}

TEST(Undo, RenumbersOrdersAndMakesTheStepPageCurrent) {
  UndoDesk d;
  d.page().restack(1, true, true);  // list order changes, orders not yet
  ASSERT_TRUE(d.h.commit(d.page()));
  EXPECT_LT(d.page().nodes[0].order, d.page().nodes[1].order);
  d.pages.push_back(page_of({}));
  d.pages[1].id = 2;
  d.current = 1;
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.current, 0u);
  EXPECT_EQ(d.page().nodes[0].id, 1u);
}

}  // namespace
