// The settings window's rules without a window: its size, the navigation
// search, which keys reach it, the fields' Enter rule, the display name's
// fate, role labels, the rights on member rows, the checks the team forms make
// before an action, "This computer" among the registered computers and the
// order of "This session".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/canvas/shortcuts.hpp"
#include "ui/settings/rules.hpp"

namespace ui::settings {
namespace {

TEST(SettingsWindow, SizeFollowsTheMainWindowWithinBounds) {
  struct Case {
    Size main, expected;
  };
  for (const Case& c : std::vector<Case>{
           {{900, 560}, {804, 464}},     // the main window's minimum
           {{1000, 600}, {904, 504}},
           {{1480, 920}, {1080, 720}},   // the default window: capped
           {{2000, 1200}, {1080, 720}},
           {{500, 300}, {640, 420}},     // never below 640 x 420
           {{736, 516}, {640, 420}},     // exactly at the floor
           {{1176, 816}, {1080, 720}},   // exactly at the cap
       })
    EXPECT_EQ(window_size(c.main), c.expected) << c.main.w << "x" << c.main.h;
}

TEST(SettingsWindow, EasingAndBackdrop) {
  EXPECT_EQ(ease(0.0), std::pair(0.0f, 0.0f));
  EXPECT_EQ(ease(-1.0), std::pair(0.0f, 0.0f));  // a clock that went back
  EXPECT_EQ(ease(0.16), std::pair(1.0f, 1.0f));
  EXPECT_EQ(ease(5.0), std::pair(1.0f, 1.0f));
  EXPECT_NEAR(ease(0.08).second, 0.875f, 1e-6f);  // half-way in time, 7/8 of the way
  EXPECT_EQ(backdrop_alpha(0.0f, true), 0);
  EXPECT_EQ(backdrop_alpha(1.0f, true), 120);
  EXPECT_EQ(backdrop_alpha(1.0f, false), 30);
  EXPECT_EQ(backdrop_alpha(0.5f, false), 15);
  EXPECT_EQ(backdrop_alpha(0.999f, true), 119);  // truncated, not rounded
}

TEST(SettingsWindow, SearchMatchesLabelsAndMovesTheTab) {
  struct Case {
    std::string query;
    Tab open;
    std::vector<Tab> matches;
    std::optional<Tab> jump;
  };
  const std::vector<Tab> all{Tab::Profile, Tab::Team, Tab::Appearance, Tab::Updates};
  for (const Case& c : std::vector<Case>{
           {" APP ", Tab::Profile, {Tab::Appearance}, Tab::Appearance},
           {"up", Tab::Profile, {Tab::Updates}, Tab::Updates},
           {"xyz", Tab::Team, {}, std::nullopt},              // nothing matches: the tab stays
           {"", Tab::Team, all, std::nullopt},
           {"   ", Tab::Updates, all, std::nullopt},          // blank is empty
           {"a", Tab::Profile, {Tab::Team, Tab::Appearance, Tab::Updates}, Tab::Team},
           {"a", Tab::Appearance, {Tab::Team, Tab::Appearance, Tab::Updates}, std::nullopt},  // already shown
           {"PROFILE", Tab::Team, {Tab::Profile}, Tab::Profile},
           {"\tteam\n", Tab::Profile, {Tab::Team}, Tab::Team},
           {"profile team", Tab::Profile, {}, std::nullopt},   // one substring, not words
       }) {
    EXPECT_EQ(matching_tabs(c.query), c.matches) << "'" << c.query << "'";
    EXPECT_EQ(search_jump(c.query, c.open), c.jump) << "'" << c.query << "'";
  }
}

// Which presses the open window takes: Ctrl+, always (also from a focused
// text field), Escape only while no text field has the keyboard, and no other
// shortcut at all.
TEST(SettingsWindow, KeysWhileOpen) {
  using keys::Key;
  struct Case {
    bool open, text_focused;
    keys::KeyEvent press;
    std::optional<keys::Action> action;
  };
  const keys::KeyEvent escape{Key::Escape, Key::Escape, {}};
  const keys::KeyEvent comma{Key::Comma, Key::Comma, {true, false, false}};
  const keys::KeyEvent palette{Key::K, Key::K, {true, false, false}};
  const keys::KeyEvent shift_comma{Key::Comma, Key::Comma, {true, true, false}};
  for (const Case& c : std::vector<Case>{
           {true, false, escape, keys::Action::Escape},
           {true, true, escape, std::nullopt},  // the field keeps Escape: it only leaves the field
           {true, false, comma, keys::Action::ToggleSettings},
           {true, true, comma, keys::Action::ToggleSettings},
           {false, true, comma, keys::Action::ToggleSettings},
           {false, false, comma, keys::Action::ToggleSettings},
           {true, false, palette, std::nullopt},  // other shortcuts wait while the window is open
           {false, false, palette, keys::Action::OpenPalette},
           {true, false, shift_comma, std::nullopt},
       }) {
    std::vector<keys::KeyEvent> events{c.press};
    keys::Gate gate;
    gate.settings_open = c.open;
    gate.text_field_focused = c.text_focused;
    const std::vector<keys::Pattern> got = keys::collect(events, gate);
    std::optional<keys::Action> action;
    if (!got.empty())
      if (auto cmd = keys::command_for(got.front())) action = cmd->action;
    EXPECT_EQ(action, c.action) << "open " << c.open << " focused " << c.text_focused << " key " << int(c.press.logical);
    EXPECT_EQ(events[0].taken, c.action.has_value());
    if (c.open && c.press.logical == Key::Escape) {
      EXPECT_EQ(escape_closes(c.text_focused), c.action.has_value());
    }
  }
}

TEST(SettingsFields, EnterOnlyWhenFocusIsLostByEnter) {
  struct Case {
    bool lost_focus, enter, entered;
  };
  for (const Case& c : std::vector<Case>{
           {true, true, true},     // Enter ends the edit
           {true, false, false},   // a click elsewhere or Tab
           {false, true, false},   // Enter elsewhere while the field had no focus
           {false, false, false},
       })
    EXPECT_EQ(field_entered(c.lost_focus, c.enter), c.entered) << c.lost_focus << c.enter;
}

TEST(SettingsFields, DisplayNameIsAppliedOnlyWhenItChanges) {
  using S = NameStep;
  struct Case {
    bool lost_focus, escape, focused;
    std::string text;
    S step;
  };
  const std::string me = "Ada";
  for (const Case& c : std::vector<Case>{
           {true, false, false, "Grace", S::Apply},       // Enter or a click elsewhere
           {true, true, false, "Grace", S::Drop},         // Escape reverts silently
           {true, false, false, "   ", S::Drop},          // blank
           {true, false, false, "", S::Drop},
           {true, false, false, " Ada  ", S::Drop},       // the current name with spaces around
           {true, false, false, "ada", S::Apply},         // another letter case is another name
           {false, false, true, "Gra", S::Keep},          // still typing
           {false, false, true, "", S::Keep},
           {false, false, false, "Grace", S::Drop},       // no focus, nothing lost: forgotten
       })
    EXPECT_EQ(name_step(c.lost_focus, c.escape, c.focused, c.text, me), c.step) << "'" << c.text << "'";
  // Closing the window commits by the same comparison, against the name as
  // it is (untrimmed).
  EXPECT_TRUE(name_commits("Ada", " Ada"));
  EXPECT_FALSE(name_commits(" Ada ", "Ada"));
  EXPECT_FALSE(name_commits("\xE3\x80\x80", "Ada"));  // ideographic space only
}

TEST(SettingsProfile, ProviderAndAddressLines) {
  struct Case {
    bool signed_in;
    std::optional<std::string> email;
    std::string provider, label, line;
  };
  for (const Case& c : std::vector<Case>{
           {false, std::nullopt, "", "Signed out", "Not signed in"},
           {true, "ada@example.com", "github", "GitHub", "ada@example.com"},
           {true, "ada@example.com", "google", "Google", "ada@example.com"},
           {true, "ada@example.com", "email", "Email", "ada@example.com"},
           {true, std::nullopt, "github", "GitHub", "Signed in with GitHub"},
           {true, std::nullopt, "GitHub", "Email", "Signed in with Email"},  // exact names only
           {true, std::nullopt, "", "Email", "Signed in with Email"},
       }) {
    EXPECT_EQ(provider_label(c.signed_in, c.provider), c.label);
    EXPECT_EQ(email_line(c.signed_in, c.email, c.provider), c.line);
  }
}

TEST(SettingsTeam, RoleLabelsAndDescriptions) {
  struct Case {
    std::string role, label, description;
  };
  for (const Case& c : std::vector<Case>{
           {"owner", "Owner", "Joins without knocking."},
           {"admin", "Admin", "Can invite and remove members."},
           {"member", "Member", "Joins without knocking."},
           {"Admin", "Member", "Joins without knocking."},  // a capital makes it unknown
           {"OWNER", "Member", "Joins without knocking."},
           {"", "Member", "Joins without knocking."},
           {"admin ", "Member", "Joins without knocking."},
       }) {
    EXPECT_EQ(role_label(c.role), c.label) << c.role;
    EXPECT_EQ(role_description(c.role), c.description) << c.role;
  }
}

// Who is offered what on a member's row: one row per (my role, row) pair.
TEST(SettingsTeam, RightsOnMemberRows) {
  struct Case {
    std::string mine, row;
    bool own;
    Rights rights;
  };
  const Rights none{}, change_and_remove{true, true}, remove_only{false, true};
  for (const Case& c : std::vector<Case>{
           {"owner", "owner", true, none},               // the owner's own row
           {"owner", "owner", false, none},              // another owner
           {"owner", "admin", false, change_and_remove},
           {"owner", "member", false, change_and_remove},
           {"owner", "Admin", false, change_and_remove}, // an unknown role text gets the full menu
           {"owner", "", false, change_and_remove},
           {"admin", "admin", true, none},               // the admin's own row
           {"admin", "member", true, none},
           {"admin", "member", false, remove_only},
           {"admin", "admin", false, none},
           {"admin", "owner", false, none},
           {"admin", "Member", false, none},
           {"member", "member", false, none},
           {"member", "owner", false, none},
           {"Owner", "member", false, none},             // an unknown role of mine is a plain member's
           {"", "member", false, none},
       }) {
    const Rights r = rights(c.mine, c.row, c.own);
    EXPECT_EQ(r, c.rights) << c.mine << " on " << c.row << (c.own ? " (own)" : "");
    EXPECT_EQ(r.menu(), c.rights.change_role || c.rights.remove);
  }
  EXPECT_TRUE(is_owner("owner"));
  EXPECT_FALSE(is_owner("Owner"));
  EXPECT_TRUE(can_manage("admin"));
  EXPECT_FALSE(can_manage("member"));
  EXPECT_FALSE(can_manage("Admin"));
}

TEST(SettingsTeam, CardLine) {
  EXPECT_EQ(team_line(1, "owner"), "1 person \xC2\xB7 You're owner");
  EXPECT_EQ(team_line(3, "admin"), "3 people \xC2\xB7 You're admin");
  EXPECT_EQ(team_line(2, "Owner"), "2 people \xC2\xB7 You're member");
  EXPECT_EQ(team_line(0, "member"), "0 people \xC2\xB7 You're member");
}

// What a click on "Create", "Invite" or a role option checks before an
// action starts.
TEST(SettingsTeam, FormGuards) {
  struct Name {
    std::string typed;
    std::optional<std::string> sent;
  };
  const std::string ninety(90, 'n');
  const std::string accents = std::string(85, 'x') + "\xC3\xA9\xC3\xA9";  // 87 characters, 89 bytes
  for (const Name& c : std::vector<Name>{
           {"", std::nullopt},
           {"    ", std::nullopt},
           {"\t\n", std::nullopt},
           {"  Design crew  ", "Design crew"},
           {ninety, std::string(80, 'n')},  // cut to its first 80 characters
           {"  " + ninety, std::string(80, 'n')},
           {accents, std::string(80, 'x')},
           {std::string(78, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9", std::string(78, 'x') + "\xC3\xA9\xC3\xA9"},  // characters, not bytes
       })
    EXPECT_EQ(team_name_to_create(c.typed), c.sent) << "'" << c.typed << "'";

  struct Address {
    std::string typed;
    std::optional<std::string> sent;
  };
  for (const Address& c : std::vector<Address>{
           {"", std::nullopt},
           {"   ", std::nullopt},
           {"grace.example.com", std::nullopt},  // no at sign: nothing starts
           {"  grace@example.com  ", "grace@example.com"},
           {"Grace@Example.com", "Grace@Example.com"},  // the backend lower-cases it
           {"@", "@"},                                   // an at sign anywhere will do
       })
    EXPECT_EQ(address_to_invite(c.typed), c.sent) << "'" << c.typed << "'";

  EXPECT_EQ(invite_role(true, true), "admin");
  EXPECT_EQ(invite_role(true, false), "member");
  EXPECT_EQ(invite_role(false, true), "member");  // an admin always invites members
  EXPECT_EQ(invite_role(false, false), "member");

  EXPECT_FALSE(role_changes("admin", "admin"));  // the selected option does nothing
  EXPECT_TRUE(role_changes("member", "admin"));
  EXPECT_TRUE(role_changes("Admin", "admin"));
}

TEST(SettingsComputers, ThisComputerByStoredKey) {
  const std::string mine(64, 'a'), other(64, 'b');
  struct Case {
    bool stored;
    std::string device;
    bool this_one;
  };
  for (const Case& c : std::vector<Case>{
           {true, mine, true},
           {true, other, false},
           {false, mine, false},  // a key that is not in the keyring marks nothing
           {true, std::string(64, 'A'), false},  // byte for byte: upper case differs
           {true, mine + " ", false},
       })
    EXPECT_EQ(is_this_computer(this_computer_key(c.stored, mine), c.device), c.this_one) << c.device;
}

TEST(SettingsSession, OrderCountAndValue) {
  const std::vector<SessionPerson> table{{"bob", "k1"}, {"Alice", "k2"}, {"carol", "k3"}, {"alice", "k4"},
                                         {"Bob", "k5"}, {"", "k6"}};
  const std::vector<SessionPerson> sorted{{"", "k6"},  {"Alice", "k2"}, {"alice", "k4"},
                                          {"bob", "k1"}, {"Bob", "k5"}, {"carol", "k3"}};
  EXPECT_EQ(session_order(table), sorted);  // lower-cased; equal names keep their order
  EXPECT_TRUE(session_order({}).empty());
  EXPECT_EQ(people(1), "1 person");
  EXPECT_EQ(people(3), "3 people");
  EXPECT_EQ(session_value(false, false), "Not sharing");
  EXPECT_EQ(session_value(true, true), "Host");
  EXPECT_EQ(session_value(true, false), "Joined");
}

TEST(SettingsText, TrimAndCut) {
  EXPECT_EQ(trim(" \t a b \n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break and ideographic spaces
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");       // an accent is not a space
  EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_EQ(char_count("h\xC3\xA9llo"), 5u);
}

}  // namespace
}  // namespace ui::settings
