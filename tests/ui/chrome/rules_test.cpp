// The panels' rules without a window: the palette's ranking, the file tree's
// rows, the card list's descriptions, the status lines and shown names.
#include <gtest/gtest.h>

#include "ui/term/agents.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/chrome/rules.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/text_rules.hpp"

namespace c = ui::chrome;
using ui::icons::Icon;

namespace {

// Reducing the rows to their labels lets a test compare a whole list, order and length included,
// in one check.
std::vector<std::string> labels(const std::vector<c::PItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.label);
  return out;
}

// The palette input holds a pointer to this list, so it has to outlive the inputs built from it;
// namespace scope sees to that.
const ui::app::AgentList kClaude = {{"Claude Code", "claude"}};

// The page is kept by address, not copied: pass a named page that outlives the returned input, not
// a temporary.
c::PaletteInput items_for(std::string_view query, const doc::Page& page, bool session = false) {
  c::PaletteInput in;
  in.query = query;
  in.agents = &kClaude;
  in.page = &page;
  in.session = session;
  return in;
}

doc::Node node(std::uint64_t id, doc::Kind kind, std::string name = "card") {
  doc::Node n;
  n.id = id;
  n.kind = kind;
  n.name = std::move(name);
  return n;
}

}  // namespace

// With an empty query the rows come in a fixed group order instead of by score. A page without
// cards has no "Go to" rows, so that group's header is missing rather than shown over nothing.
TEST(Palette, EmptyQueryGroupsEachGroupsRowsOnceInGroupOrder) {
  doc::Page page;
  page.nodes = {node(7, doc::Kind::Note, "Plan"), node(8, doc::Kind::Agent, "Helper")};
  page.nodes[1].command = "claude --resume";
  const std::vector<std::string_view> order = {"Create", "Go to", "View", "Workspace", "Session"};
  struct Case {
    const doc::Page* page;
    bool session;
    std::vector<std::string_view> groups;
  };
  const doc::Page empty;
  // The session flag changes the last row but not the list of groups, so the first two cases
  // expect the same order.
  const Case cases[] = {{&page, false, order},
                        {&page, true, order},
                        {&empty, false, {"Create", "View", "Workspace", "Session"}}};
  for (const auto& k : cases) {
    auto in = items_for("", *k.page, k.session);
    const auto items = c::palette_items(in);
    // A group's header is drawn where the group changes: each group once,
    // in order.
    std::vector<std::string_view> headers;
    // A header is added when the group differs from the one just before it, not when it is new. A
    // group split in two would therefore show up twice here and fail the comparison.
    for (const auto& i : items)
      if (headers.empty() || headers.back() != i.group) headers.push_back(i.group);
    EXPECT_EQ(headers, k.groups) << "session " << k.session;
    // Every card of the page is a "Go to" row, in the page's order.
    std::vector<std::uint64_t> go;
    for (const auto& i : items)
      if (i.group == "Go to") go.push_back(i.action.id);
    std::vector<std::uint64_t> ids;
    for (const auto& n : k.page->nodes) ids.push_back(n.id);
    // On the empty page both lists are empty, in step with the missing "Go to" header.
    EXPECT_EQ(go, ids);
    // The session row is the last: host alone, leave while sharing.
    EXPECT_EQ(items.back().action.kind, k.session ? c::PAction::Leave : c::PAction::Host);
  }
}

// Walks the palette's rows and compares the detail of each with the text the shortcut table gives
// for the row's action, so the two can't drift apart.
TEST(Palette, EveryRowsShortcutIsTheShortcutTablesEntry) {
  using ui::keys::Action;
  // Two agents are needed to show that the first one's row carries the shortcut and the second
  // one's does not.
  const ui::app::AgentList two = {{"Claude Code", "claude"}, {"Codex", "codex"}};
  doc::Page page;
  page.nodes = {node(8, doc::Kind::Agent, "Helper")};
  auto in = items_for("", page);
  in.agents = &two;
  // The action behind each row that has a shortcut; cards' rows show their
  // kind and other rows show nothing.
  auto shortcut_of = [](const c::PItem& i, bool first_agent) -> std::optional<Action> {
    switch (i.action.kind) {
      case c::PAction::New:
        if (i.action.card == doc::Kind::Terminal) return Action::NewTerminal;
        if (i.action.card == doc::Kind::Agent) return first_agent ? std::optional(Action::NewAgent) : std::nullopt;
        // A New row that is no terminal, agent or note is taken for a zone here, so a further kind
        // of New row needs its own line above.
        return i.action.card == doc::Kind::Note ? Action::NewNote : Action::NewZone;
      case c::PAction::OpenFiles: return Action::OpenFilePalette;
      case c::PAction::ZoomFit: return Action::ZoomAll;
      case c::PAction::ToggleSidebar: return Action::ToggleSidebar;
      case c::PAction::OpenFolder: return Action::PickWorkspace;
      // Goto rows land here as well, but the loop checks them separately because their detail is
      // the card's kind.
      default: return std::nullopt;
    }
  };
  bool first_agent = true;
  std::size_t with_shortcut = 0;
  for (const auto& i : c::palette_items(in)) {
    const bool agent = i.action.kind == c::PAction::New && i.action.card == doc::Kind::Agent;
    const auto a = shortcut_of(i, first_agent);
    // The flag is cleared after shortcut_of has used it; clearing it earlier would deny the first
    // agent its shortcut.
    if (agent) first_agent = false;
    if (i.action.kind == c::PAction::Goto) {
      EXPECT_EQ(i.detail, "Agent");
    } else if (a) {
      EXPECT_EQ(i.detail, ui::keys::shortcut_text(*a)) << i.label;
      // Equality alone would pass if the table had no text for the action and the row were blank
      // too.
      EXPECT_FALSE(i.detail.empty()) << i.label;
      ++with_shortcut;
    } else {
      EXPECT_EQ(i.detail, "") << i.label;
    }
  }
  // The loop can judge just the rows it is given, so this count is what notices a row with a
  // shortcut that has gone missing.
  EXPECT_EQ(with_shortcut, 8u);  // terminal, first agent, file, note, zone, fit, sidebar, folder
}

// Takes each shown pattern the other way round: the key lookup must lead back to the same action,
// and the pattern must also stand in a table of keys. A shortcut changed in one place but not the
// other fails here.
TEST(Shortcuts, EveryShownShortcutIsAKeyThatDoesItsAction) {
  using namespace ui::keys;
  for (const ShownShortcut& s : kShownShortcuts) {
    const std::string text = pattern_text(s.pattern);
    const auto cmd = command_for(s.pattern);
    ASSERT_TRUE(cmd) << text;
    EXPECT_EQ(cmd->action, s.action) << text;
    // The settings key is a table of its own: it works while Settings is open.
    bool in_tables = s.action == Action::ToggleSettings;
    // Starting from true for the settings action, the flag can only be switched on, so one match
    // in either table is enough.
    for (auto table : {command_table(), canvas_table()})
      for (const Pattern& p : table) in_tables = in_tables || p == s.pattern;
    EXPECT_TRUE(in_tables) << text << " is in no key table";
    // The platform's notation: words and "+", no key symbols.
    EXPECT_EQ(text.find("\xE2\x8C"), std::string::npos) << text;
    // These are the first two bytes of UTF-8 sequences: E2 8C begins the Command sign U+2318 and
    // E2 87 the Shift arrow U+21E7, so two bytes cover a whole block of symbols.
    EXPECT_EQ(text.find("\xE2\x87"), std::string::npos) << text;
  }
  EXPECT_EQ(shortcut_text(Action::NewTerminal), "Ctrl+Shift+T");
  EXPECT_EQ(shortcut_text(Action::ZoomAll), "Shift+1");
  EXPECT_EQ(shortcut_text(Action::BringToFront), "Ctrl+Alt+]");
  EXPECT_EQ(shortcut_text(Action::ToggleSidebar), "Ctrl+\\");
  EXPECT_EQ(with_shortcut("Hide details", Action::ToggleInspector), "Hide details  Ctrl+I");
  EXPECT_EQ(with_shortcut("Undo", Action::Undo), "Undo");  // nothing shown, nothing added
}

// The numbers fit 1000 minus a quarter of the label's length, rounded down, minus where the match
// starts: "New note" gives 1000 - 2 - 0 = 998 and "New terminal" 1000 - 3 - 0 = 997. The Run row
// stands outside the ranking and comes last.
TEST(Palette, RanksByScoreKeepingTableOrderForTiesAndEndsWithRun) {
  doc::Page empty;
  auto items = c::palette_items(items_for("ne", empty));
  // "New note" and "New zone" score 998 (8 bytes), "New terminal" 997 (12).
  ASSERT_GE(items.size(), 4u);
  EXPECT_EQ(items[0].label, "New note");
  EXPECT_EQ(items[1].label, "New zone");
  EXPECT_EQ(items[2].label, "New terminal");
  EXPECT_EQ(items.back().label, "ne");
  EXPECT_EQ(items.back().group, "Run");
  EXPECT_EQ(items.back().detail, "in a new terminal");
  // Run is an ordinary New action for a terminal with the query as its text, so it needs no action
  // kind of its own.
  EXPECT_EQ(items.back().action, (c::PAction{c::PAction::New, doc::Kind::Terminal, "ne", 0}));
  // Nothing matches: only the Run row, with the query as typed.
  items = c::palette_items(items_for("qqq zz", empty));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "qqq zz");
}

// The Run row is added after the cut to forty, so a long list of matches can't push it out: 100
// cards match, 40 stay, and Run makes 41.
TEST(Palette, AtMostFortyScoredRowsAndTheRunRow) {
  doc::Page page;
  // Ids start at 1 because 0 is what the actions without a card carry.
  for (std::uint64_t i = 0; i < 100; ++i) page.nodes.push_back(node(i + 1, doc::Kind::Note, "x" + std::to_string(i)));
  auto items = c::palette_items(items_for("x", page));
  ASSERT_EQ(items.size(), 41u);
  EXPECT_EQ(items.back().group, "Run");
}

// A command after ">" turns the ranking off and leaves one row, trimmed at both ends. With just
// blanks after it the query is matched as typed: ">  " needs two blanks after the sign, "a > b"
// has one, so the card drops out and the Run row keeps its blanks.
TEST(Palette, GreaterThanRunsTheTrimmedCommandAlone) {
  doc::Page page;
  page.nodes = {node(1, doc::Kind::Note, "a > b")};
  struct Case {
    const char* query;
    std::vector<std::string> labels;
  } cases[] = {
      {"> npm test ", {"npm test"}},
      {">ls", {"ls"}},
      // Only blanks after ">": an ordinary query (only the card contains ">").
      {">  ", {">  "}},
      {">", {"a > b", ">"}},
  };
  for (const auto& k : cases) {
    auto items = c::palette_items(items_for(k.query, page));
    EXPECT_EQ(labels(items), k.labels) << k.query;
  }
  auto one = c::palette_items(items_for("> npm test ", page));
  EXPECT_EQ(one[0].detail, "in a new terminal");
  // The action carries the trimmed command too, so what runs is what the label shows.
  EXPECT_EQ(one[0].action.text, "npm test");
}

// The counts of up and down presses are reduced to a direction: three downs from row 0 still give
// row 1, and one of each cancel out. The result is held within the list, so a selection of 9 left
// over from a longer list becomes 4 of 5, and an empty list gives 0.
TEST(Palette, SelectionMovesOneRowAndNeverWraps) {
  struct Case {
    std::size_t selected, rows;
    unsigned up, down;
    std::size_t want;
  } cases[] = {
      {0, 5, 0, 1, 1}, {0, 5, 0, 3, 1}, {4, 5, 0, 1, 4}, {0, 5, 1, 0, 0},
      {3, 5, 2, 0, 2}, {9, 5, 0, 0, 4}, {2, 0, 0, 1, 0}, {2, 5, 1, 1, 2},
  };
  for (const auto& k : cases)
    EXPECT_EQ(c::move_selection(k.selected, k.rows, k.up, k.down), k.want)
        << k.selected << " of " << k.rows << " up " << k.up << " down " << k.down;
}

// File mode scores the whole path but shows it in two parts, split at the last slash:
// "src/ui/app.cpp" becomes "app.cpp" with "src/ui" beside it. The action keeps the full path,
// since the label alone could not tell two files of the same name apart.
TEST(Palette, FileModeScoresWholePathsAndSplitsLabelAndFolder) {
  std::vector<std::string> files = {"Makefile", "src/main.cpp", "src/ui/app.cpp", "tests/main_test.cpp"};
  c::PaletteInput in;
  in.files = true;
  // The written return type makes the lambda hand out a reference to the local list; without it
  // the lambda would return a copy. The list must outlive the calls to palette_items.
  in.file_list = [&]() -> const std::vector<std::string>& { return files; };
  in.query = "";
  auto all = c::palette_items(in);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].label, "Makefile");
  EXPECT_EQ(all[0].detail, "");
  EXPECT_EQ(all[2].label, "app.cpp");
  EXPECT_EQ(all[2].detail, "src/ui");
  EXPECT_EQ(all[2].group, "Files");
  EXPECT_EQ(all[2].action, (c::PAction{c::PAction::OpenFile, doc::Kind::File, "src/ui/app.cpp", 0}));
  // "src/main.cpp" has 12 bytes and matches at 4, so 1000 - 3 - 4 = 993; "tests/main_test.cpp" has
  // 19 and matches at 6, so 1000 - 4 - 6 = 990.
  in.query = "main";
  auto some = c::palette_items(in);
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0].action.text, "src/main.cpp");  // 1000 - 3 - 4 beats 1000 - 4 - 6
  EXPECT_EQ(some[1].action.text, "tests/main_test.cpp");
  in.query = "zzz";
  EXPECT_TRUE(c::palette_items(in).empty());  // no Run row in file mode
  std::vector<std::string> many;
  // Starting at 1000 gives the names equal length, and "f1" matches each at its start, so their
  // scores tie and the order rests on the names alone.
  for (int i = 0; i < 100; ++i) many.push_back("f" + std::to_string(1000 + i));
  in.file_list = [&]() -> const std::vector<std::string>& { return many; };
  in.query = "";
  // The limit of 60 holds without a query as well as with one.
  EXPECT_EQ(c::palette_items(in).size(), 60u);
  in.query = "f1";
  auto top = c::palette_items(in);
  ASSERT_EQ(top.size(), 60u);
  EXPECT_EQ(top[0].label, "f1000");  // equal scores: byte order
}

// The tree is built from a flat list of file paths in byte order; folders are not listed but
// follow from the slashes. In that order "." (0x2E) comes before "/" (0x2F), which puts "a.txt"
// ahead of "a/b.txt" and so the file's row ahead of the folder's. A row's depth is the number of
// slashes in its path.
TEST(FileTree, RowsFollowTheOpenFolders) {
  const std::vector<std::string> files = {"Makefile", "README.md", "src/lib.rs", "src/ui/app.rs"};
  using R = c::TreeRow;
  EXPECT_EQ(c::tree_rows(files, {}), (std::vector<R>{{"Makefile", 0, false}, {"README.md", 0, false}, {"src", 0, true}}));
  // The set of open folders holds full paths: opening "src" shows its direct children, while
  // "src/ui" appears as a closed folder without its file.
  EXPECT_EQ(c::tree_rows(files, {"src"}), (std::vector<R>{{"Makefile", 0, false},
                                                          {"README.md", 0, false},
                                                          {"src", 0, true},
                                                          {"src/lib.rs", 1, false},
                                                          {"src/ui", 1, true}}));
  EXPECT_EQ(c::tree_rows(files, {"src", "src/ui"}).back(), (R{"src/ui/app.rs", 2, false}));
  // A closed parent hides an open child.
  EXPECT_EQ(c::tree_rows(files, {"src/ui"}).size(), 3u);
  // A file before the folder of the same name; upper case first.
  EXPECT_EQ(c::tree_rows({"A.txt", "a.txt", "a/b.txt"}, {}),
            (std::vector<R>{{"A.txt", 0, false}, {"a.txt", 0, false}, {"a", 0, true}}));
  // A closed folder in the middle skips its files, the rest still shows.
  EXPECT_EQ(c::tree_rows({"a/x/1", "a/x/2", "a/y", "b"}, {"a"}),
            (std::vector<R>{{"a", 0, true}, {"a/x", 1, true}, {"a/y", 1, false}, {"b", 0, false}}));
  EXPECT_TRUE(c::tree_rows({}, {}).empty());
}

// What counts is the part after the last dot, in its exact case: "x.tar.json" is judged by "json",
// "main.RS" does not pass for a lower-case ending, and "trail." has nothing after its dot.
TEST(FileTree, CodeIconByExactExtension) {
  struct Case {
    const char* name;
    bool code;
  } cases[] = {{"Makefile", false}, {".gitignore", false}, {"main.RS", false}, {"x.yaml", true}, {"x.yml", true},
               {"a.h", true},       {"b.swift", true},     {"trail.", false},  {"x.tar.json", true}, {"x.md", false}};
  for (const auto& k : cases) EXPECT_EQ(c::is_code_file(k.name), k.code) << k.name;
}

// The list's wording agrees with the inspector's chips, but the shape differs: a card without a
// status gets an empty word and no dot instead of no value, and Done, Offline and Saved have no
// dot. The last field is true just for the working row.
TEST(CardList, StatusWordsAndDots) {
  using S = doc::Status;
  using D = c::Dot;
  struct Case {
    doc::Kind kind;
    S status;
    bool recent;
    c::CardStatus want;
  } cases[] = {
      {doc::Kind::Terminal, S::Running, true, {"Working", D::Accent, true}},
      {doc::Kind::Terminal, S::Running, false, {"Idle", D::Green, false}},
      {doc::Kind::Note, S::Running, false, {"Running", D::Green, false}},
      {doc::Kind::Agent, S::exited(0), false, {"Done", D::None, false}},
      {doc::Kind::Agent, S::exited(1), false, {"Exited", D::Red, false}},
      {doc::Kind::Agent, S::exited(127), false, {"Not found", D::Red, false}},
      {doc::Kind::Terminal, S::Offline, false, {"Offline", D::None, false}},
      {doc::Kind::File, S::Modified, false, {"Unsaved", D::Amber, false}},
      {doc::Kind::File, S::Idle, false, {"Saved", D::None, false}},
      {doc::Kind::Note, S::Idle, false, {"", D::None, false}},
  };
  for (const auto& k : cases) {
    doc::Node n = node(1, k.kind);
    n.status = k.status;
    EXPECT_EQ(c::card_status(n, k.recent), k.want) << doc::kind_name(k.kind) << " " << k.want.word;
  }
}

// Each kind builds its line from other fields. A zone gives its child count, with "items" even for
// 1. A note gives its first line that isn't blank, indentation kept, cut at 40. A file gives its
// folder and the status word, dropping the folder and the separator when it is the root or ".". A
// terminal or agent gives the first word of its command.
TEST(CardList, DetailStrings) {
  struct Case {
    doc::Kind kind;
    // The child count and status word are handed to card_detail by the caller; these three are
    // read from the node itself.
    std::string text, path, command;
    std::uint32_t children;
    std::string_view word;
    std::string want;
  } cases[] = {
      {doc::Kind::Zone, "", "", "", 0, "", "0 items"},
      {doc::Kind::Zone, "", "", "", 1, "", "1 items"},
      {doc::Kind::Note, "\n   \nHello\nworld", "", "", 0, "", "Hello"},
      {doc::Kind::Note, "", "", "", 0, "", "Empty note"},
      {doc::Kind::Note, "  \n\t", "", "", 0, "", "Empty note"},
      {doc::Kind::Note, std::string(100, 'x'), "", "", 0, "", std::string(40, 'x')},
      {doc::Kind::Note, "  indented", "", "", 0, "", "  indented"},
      {doc::Kind::Note, std::string(45, 'e') + "\xC3\xA9", "", "", 0, "", std::string(40, 'e')},
      {doc::Kind::File, "", "src/main.rs", "", 0, "Unsaved", "src \xC2\xB7 Unsaved"},
      {doc::Kind::File, "", "main.rs", "", 0, "Unsaved", "Unsaved"},
      {doc::Kind::File, "", "/name", "", 0, "Saved", "Saved"},
      {doc::Kind::File, "", "./name", "", 0, "Saved", "Saved"},
      {doc::Kind::File, "", "a/b/c.rs", "", 0, "Saved", "a/b \xC2\xB7 Saved"},
      {doc::Kind::Terminal, "", "", "npm run dev", 0, "Working", "npm \xC2\xB7 Working"},
      {doc::Kind::Terminal, "", "", "", 0, "", "shell \xC2\xB7 "},
      {doc::Kind::Terminal, "", "", "   ", 0, "Idle", " \xC2\xB7 Idle"},
      {doc::Kind::Agent, "", "", "  claude --resume", 0, "Exited", "claude \xC2\xB7 Exited"},
  };
  for (const auto& k : cases) {
    doc::Node n = node(1, k.kind);
    n.text = k.text;
    n.path = k.path;
    n.command = k.command;
    // An empty command reads as "shell", but one of blanks alone leaves nothing before the
    // separator.
    EXPECT_EQ(c::card_detail(n, k.children, k.word), k.want) << doc::kind_name(k.kind) << " " << k.text << k.path << k.command;
  }
}

// Zones are left out of the count, so five nodes with two zones make 3. An agent's icon follows
// its command, with the general Bot icon for a command that isn't recognised.
TEST(CardList, IconsAndCount) {
  doc::Page page;
  page.nodes = {node(1, doc::Kind::Zone), node(2, doc::Kind::Zone), node(3, doc::Kind::Note), node(4, doc::Kind::Note),
                node(5, doc::Kind::Note)};
  EXPECT_EQ(c::card_count(page), 3u);
  EXPECT_EQ(c::card_count(doc::Page{}), 0u);
  doc::Node agent = node(9, doc::Kind::Agent);
  agent.command = "mystery-tool";
  EXPECT_EQ(c::card_icon(agent), std::uint8_t(Icon::Bot));
  agent.command = "claude";
  EXPECT_EQ(c::card_icon(agent), std::uint8_t(Icon::Claude));
}

// The number given counts the others, so the workspace line adds one for yourself: 0 reads "1
// person" and 2 reads "3 people". The footer leaves the count out. When the last two flags are
// both set, Reconnecting wins over waiting to be let in.
TEST(Sharing, StatusLinesAndPeopleCount) {
  struct Case {
    c::Sharing s;
    c::StatusLine workspace, footer;
  } cases[] = {
      {{}, {"Only you", c::Dot::Faint}, {"Not sharing", c::Dot::Faint}},
      {{true, true, 0}, {"Hosting \xC2\xB7 1 person", c::Dot::Green}, {"Hosting on your network", c::Dot::Green}},
      {{true, true, 2}, {"Hosting \xC2\xB7 3 people", c::Dot::Green}, {"Hosting on your network", c::Dot::Green}},
      {{true, false, 1}, {"Live \xC2\xB7 2 people", c::Dot::Green}, {"In a shared session", c::Dot::Green}},
      {{false, false, 0, true, true}, {"Reconnecting\xE2\x80\xA6", c::Dot::Amber}, {"Reconnecting\xE2\x80\xA6", c::Dot::Amber}},
      {{false, false, 0, false, true},
       {"Waiting to be let in\xE2\x80\xA6", c::Dot::Amber},
       {"Waiting to be let in\xE2\x80\xA6", c::Dot::Amber}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c::workspace_status(k.s), k.workspace) << k.workspace.text;
    EXPECT_EQ(c::footer_status(k.s), k.footer) << k.footer.text;
  }
}

// The last argument is the index of the open page, here "Ideas" with id 11. A person without an id
// is yourself, and for you that index decides: the entry says page 10, yet the answer is "In
// Ideas". For others the page id decides, and an id not in the list reads "elsewhere".
TEST(Sharing, PersonPlace) {
  std::vector<doc::Page> pages(2);
  pages[0].id = 10;
  pages[0].name = "Main";
  pages[1].id = 11;
  pages[1].name = "Ideas";
  EXPECT_EQ(c::person_place({"me", std::nullopt, 10}, pages, 1), "In Ideas");
  EXPECT_EQ(c::person_place({"ann", 3u, 11}, pages, 1), "Here with you");
  EXPECT_EQ(c::person_place({"ann", 3u, 10}, pages, 1), "In Main");
  EXPECT_EQ(c::person_place({"ann", 3u, 99}, pages, 1), "In elsewhere");
}

// A path whose last part gives no usable name falls back to "workspace"; ".." is not resolved to
// the folder above. The initial is taken by character, not by byte, so the two-byte é becomes É
// whole.
TEST(Names, FolderNamesInitialsAndShownText) {
  EXPECT_EQ(c::folder_name("/"), "workspace");
  EXPECT_EQ(c::initial(c::folder_name("/")), "W");
  EXPECT_EQ(c::folder_name(""), "workspace");
  EXPECT_EQ(c::folder_name("/home/ann/.."), "workspace");
  EXPECT_EQ(c::folder_name("/home/ann/project/"), "project");
  EXPECT_EQ(c::folder_name("/srv/\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(c::initial("\xC3\xA9t\xC3\xA9"), "\xC3\x89");  // é -> É
  EXPECT_EQ(c::initial(""), "W");
  // This variant leaves the fallback out, so a caller can tell that there is no name.
  EXPECT_EQ(c::folder_name_or_empty("/"), "");
  // Invalid bytes and control characters draw on one line.
  EXPECT_EQ(c::shown_name("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(c::shown_name("two\nlines\ttab"), "two\xEF\xBF\xBDlines\xEF\xBF\xBDtab");
  // The two bytes of NEL form one character and give one replacement mark, EF BF BD, not two.
  EXPECT_EQ(c::shown_name("\xC2\x85" "x"), "\xEF\xBF\xBDx");  // NEL, a C1 control
  EXPECT_EQ(c::shown_name("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(c::folder_name("/tmp/bad\xFFname"), "bad\xEF\xBF\xBDname");
}

// The open folder is taken out before the cut to six, so it doesn't use up a place: f0 and f2 to
// f6 remain. It is matched as a path rather than as text, since "/w//f1/" still removes "/w/f1".
TEST(WorkspaceMenu, RecentRowsLeaveOutTheOpenFolderAndKeepSix) {
  std::vector<std::filesystem::path> recent;
  for (int i = 0; i < 9; ++i) recent.push_back("/w/f" + std::to_string(i));
  auto rows = c::recent_rows(recent, "/w//f1/");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "/w/f0");
  EXPECT_EQ(rows[1], "/w/f2");
  EXPECT_EQ(rows[5], "/w/f6");
  EXPECT_TRUE(c::recent_rows({"/w/only"}, "/w/only").empty());
}

// Builds the expected order directly from the kit's scores and compares it with the palette's. The
// paths mix upper case, a non-ASCII name and letters scattered over folders, so both ASCII and
// other text are compared.
TEST(Palette, FileScoresMatchTheWidgetKitsFuzzyScore) {
  // The file list is scored by a faster path for ASCII text; the order must
  // be the one the kit's own scores give.
  std::vector<std::string> files = {"A/Main.CPP", "a/b/c/main.cpp", "docs/MAINTAINERS", "m/a/i/n", "x/\xC3\xA9main.rs",
                                    "zz", "main", "Makefile"};
  std::sort(files.begin(), files.end());
  // The queries vary case, include a non-ASCII letter and a slash, and end with cases for no match
  // and for a single letter; for "zzz" both lists must be empty.
  for (const char* q : {"main", "MAIN", "mn", "\xC3\xA9", "m/a", "zzz", "a"}) {
    c::PaletteInput in;
    in.files = true;
    in.query = q;
    in.file_list = [&]() -> const std::vector<std::string>& { return files; };
    std::vector<std::pair<std::int32_t, std::string>> want;
    for (const auto& f : files)
      if (auto s = ui::widgets::fuzzy(f, q)) want.push_back({-*s, f});
    // Scores are negated so that a plain ascending sort puts the best first and settles ties by
    // the path's bytes, the order the palette uses.
    std::sort(want.begin(), want.end());
    std::vector<std::string> want_paths, got_paths;
    for (const auto& [s, f] : want) want_paths.push_back(f);
    // The path is read from the action because the label holds just the file's name. Eight files
    // stay well under the limit of 60, so no row is cut from the comparison.
    for (const auto& r : c::palette_items(in)) got_paths.push_back(r.action.text);
    EXPECT_EQ(got_paths, want_paths) << q;
  }
}
