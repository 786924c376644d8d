// Sharing as an area of the window, without the window: a host that holds a
// page and records what sharing asks of it, the area's part of the state
// report outside a session, and the test-pipe commands that need no network.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "ui/share/sharing.hpp"

namespace {

class FakeHost final : public ui::share::Host {
 public:
  FakeHost() {
    doc::Page page;
    page.id = 1;
    pages_.push_back(page);
  }

  ui::Context& ctx() override { return ctx_; }
  ui::Jobs& jobs() override { return jobs_; }
  bool live() const override { return false; }
  void toast(std::string text, ui::toast::Level level) override { toasts.emplace_back(std::move(text), level); }
  const std::optional<std::vector<std::string>>& args() const override { return args_; }
  // Hands the arguments over once: the exchange leaves nullopt behind, so a second call gets
  // nothing.
  std::optional<std::vector<std::string>> take_args() override { return std::exchange(args_, std::nullopt); }

  const std::string& my_name() const override { return name_; }
  void set_my_name(std::string_view name, bool) override { name_ = name; }
  void name_from_command_line(std::string name) override { name_ = std::move(name); }
  std::uint64_t face_seed() const override { return 7; }
  const std::optional<::avatar::style::Style>& my_style() const override { return style_; }
  const std::optional<net::secure::DeviceKey>& device_key() const override { return key_; }
  const std::optional<::account::team::TeamView>& team() const override { return team_; }
  void track(std::string_view) override {}

  std::vector<doc::Page>& pages() override { return pages_; }
  // Needs at least one page, since front() on an empty vector is undefined; the constructor adds
  // one, and enter_pages must not be given an empty list.
  doc::Page& current_page() override { return pages_.front(); }
  const std::filesystem::path& root() const override { return root_; }
  ui::canvas::Desk desk(std::uint32_t me) override {
    return ui::canvas::Desk{pages_.front(), selection_, focused_, next_id_, me};
  }
  std::vector<std::uint64_t>& selection() override { return selection_; }
  void enter_pages(std::vector<doc::Page> pages, bool, std::uint32_t) override { pages_ = std::move(pages); }
  void apply_changes(std::vector<doc::Change>) override {}
  net::Presence presence() override { return {}; }
  ui::canvas::Screen view_rect() const override { return {{0, 0}, {1100, 800}}; }
  void jump_to(const net::Presence&) override {}

  ui::terminal::Terms& terms() override { return terms_; }
  void run_action(std::uint64_t, ui::terminal::Action) override {}
  // Keeps the card's id instead of starting a process, so a test can look the card up on the page
  // afterwards.
  void start_new_terminal(std::uint64_t card) override { started.push_back(card); }

  std::vector<std::pair<std::string, ui::toast::Level>> toasts;
  std::vector<std::uint64_t> started;

 private:
  ui::Context ctx_;
  ui::Jobs jobs_;
  std::optional<std::vector<std::string>> args_;
  std::string name_ = "Ann";
  std::optional<::avatar::style::Style> style_;
  std::optional<net::secure::DeviceKey> key_;  // none: nothing may reach the network
  std::optional<::account::team::TeamView> team_;
  std::vector<doc::Page> pages_;
  std::filesystem::path root_ = "/nonexistent";
  std::vector<std::uint64_t> selection_;
  std::optional<std::uint64_t> focused_;
  std::uint64_t next_id_ = 1;
  ui::terminal::Terms terms_;
};

// A set makes the comparison independent of key order, while a missing key and an extra one both
// still fail it.
std::set<std::string> keys_of(const nlohmann::json& j) {
  std::set<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.insert(k);
  return keys;
}

TEST(SharingArea, ReportsItsStateOutsideASession) {
  FakeHost host;
  ui::share::Sharing sharing(host);
  EXPECT_EQ(sharing.name(), "share");
  nlohmann::json report;
  sharing.describe(report);
  // The GUI tests read these keys; a session, a join and the device key add
  // theirs only when there is one.
  EXPECT_EQ(keys_of(report), (std::set<std::string>{"hosting", "starting", "pin", "reconnecting", "drawn", "knocks",
                                                    "allowed_macs", "nearby", "terms"}));
  EXPECT_EQ(report["hosting"], false);
  EXPECT_EQ(report["starting"], false);
  // Indexing a non-const JSON object inserts null for an absent key, so this line alone would pass
  // without "pin"; the key comparison above is what proves it is there.
  EXPECT_TRUE(report["pin"].is_null());
  EXPECT_EQ(report["reconnecting"], false);
  EXPECT_TRUE(report["drawn"].is_object() && report["drawn"].empty());
  EXPECT_TRUE(report["knocks"].is_array() && report["knocks"].empty());

  // The controls sharing registered become spots, after those the window has.
  sharing.drawn()["share-button"] = {1, 2, 3, 4};
  sharing.drawn()["leave"] = {5, 6, 7, 8};
  // "leave" is in both tables on purpose: the window's 0, 0, 1, 1 has to survive the area's 5, 6,
  // 7, 8.
  nlohmann::json spots = {{"leave", {0, 0, 1, 1}}};
  sharing.add_spots(spots);
  EXPECT_EQ(spots["share-button"], (nlohmann::json{1, 2, 3, 4}));
  EXPECT_EQ(spots["leave"], (nlohmann::json{0, 0, 1, 1}));
  // Id 0 is this computer and takes the host's name; 3 belongs to nobody here, as there is no
  // session.
  EXPECT_EQ(sharing.owner_name(0), "Ann (you)");
  EXPECT_EQ(sharing.owner_name(3), "offline");
}

TEST(SharingArea, TakesItsTestPipeCommands) {
  FakeHost host;
  ui::share::Sharing sharing(host);
  ui::Area* areas[] = {&sharing};
  // Looks the card up afresh on each call, because a pointer kept across commands could dangle
  // once the node list changes.
  const auto note_text = [&](std::uint64_t id) {
    const doc::Node* n = host.pages().front().find(id);
    return n ? n->text : std::string("(none)");
  };

  // True means only that the command was taken: the refused typing and the failed joins below
  // return true as well. The text after the two numbers keeps its space.
  ASSERT_TRUE(ui::route_command(areas, "share note 10 20 hello there"));
  ASSERT_EQ(host.pages().front().nodes.size(), 1u);
  const std::uint64_t id = host.pages().front().nodes.front().id;
  EXPECT_EQ(note_text(id), "hello there");
  EXPECT_EQ(host.pages().front().nodes.front().owner, 0u);  // this computer's, outside a session

  ASSERT_TRUE(ui::route_command(areas, "share text " + std::to_string(id) + " changed"));
  EXPECT_EQ(note_text(id), "changed");
  ASSERT_TRUE(ui::route_command(areas, "share move " + std::to_string(id) + " 100 200"));
  // The move sets the top left corner, so with a width of 240 the right edge must land at 340.
  const doc::Rect r = host.pages().front().find(id)->rect;
  EXPECT_EQ(r.min.x, 100.0f);
  EXPECT_EQ(r.min.y, 200.0f);
  EXPECT_EQ(r.max.x - r.min.x, 240.0f);  // the size stays

  // Typing into another's card that does not allow it is refused, by name.
  host.pages().front().find(id)->owner = 3;
  ASSERT_TRUE(ui::route_command(areas, "share type " + std::to_string(id) + " ls"));
  // Exactly one toast also shows that the note, text and move commands raised none.
  ASSERT_EQ(host.toasts.size(), 1u);
  EXPECT_EQ(host.toasts.front().first, "View only — offline hasn't allowed typing");

  // Selected beforehand so that the empty selection below proves the delete removed the id;
  // otherwise that check would pass regardless.
  host.selection() = {id};
  ASSERT_TRUE(ui::route_command(areas, "share delete " + std::to_string(id)));
  EXPECT_TRUE(host.pages().front().nodes.empty());
  EXPECT_TRUE(host.selection().empty());

  ASSERT_TRUE(ui::route_command(areas, "share terminal 0 0"));
  // Must stop the test on failure, because the next line calls front() on this list.
  ASSERT_EQ(host.started.size(), 1u);
  EXPECT_EQ(host.pages().front().find(host.started.front())->kind, doc::Kind::Terminal);

  // Joins that cannot start say why in the note, as the popover's field does.
  struct Case {
    std::string command, note;
  };
  // The host has no device key in either case, yet the first note is about the address, so the
  // address is checked before the key.
  const Case joins[] = {
      {"share join not an address", "Enter an address like 192.168.1.20"},
      {"share join 127.0.0.1:1", "Couldn't join 127.0.0.1:1: This computer has no key for secure sharing."},
  };
  for (const auto& c : joins) {
    ASSERT_TRUE(ui::route_command(areas, c.command));
    EXPECT_EQ(sharing.note(), c.note) << c.command;
    // The failure is already settled when the command returns, with no join left pending that
    // could affect the next case.
    EXPECT_FALSE(sharing.joining()) << c.command;
  }
  EXPECT_TRUE(ui::route_command(areas, "share nearby 0"));  // no discovery yet: nothing happens
  EXPECT_FALSE(sharing.busy());
}

}  // namespace
