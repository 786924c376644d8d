// A file card's unsaved edit outlives closing the window: typed with real
// keys, the window closed as by its close button, and the next start shows
// the card with the edit, marked unsaved and said so, while the file on disk
// is untouched until the user saves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kOriginal = "# Project\n\nFirst line.\n";

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<nlohmann::json> file_card(const nlohmann::json& st) {
  for (const auto& n : st["pages"][std::size_t(st["page"])]["nodes"])
    if (n["kind"] == "File" && n["name"] == "README.md") return n;
  return std::nullopt;
}

class Unsaved : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok()) << "Xvfb did not start";
    std::ofstream(s_.folder() / "README.md", std::ios::trunc) << kOriginal;
  }
  AppWindow& launch() {
    Options o;
    o.keyring = false;
    AppWindow* w = s_.start(o);
    if (!w) throw std::runtime_error("the program did not start");
    return *w;
  }
  // Closes the window as its close button does; its exit status.
  std::optional<int> close(AppWindow& w) {
    w->send("quit");
    auto status = w->wait_exit();
    s_.stop(w);
    return status;
  }
  // Brings the README card to the middle of the canvas at zoom 1 and clicks
  // its header (selecting it).
  bool select_card(AppWindow& app, const nlohmann::json& card) {
    const auto& r = card["rect"];
    const float cx = (r[0].get<float>() + r[2].get<float>()) / 2, cy = (r[1].get<float>() + r[3].get<float>()) / 2;
    app->send("zoom 1 " + std::to_string(cx) + " " + std::to_string(cy));
    if (!app.frames() || !app.click("node-header:" + std::to_string(card["id"].get<std::uint64_t>()))) return false;
    return app.until([&](const nlohmann::json& s) { return s["selection"] == nlohmann::json::array({card["id"]}); },
                     30s)["selection"] == nlohmann::json::array({card["id"]});
  }
  Session s_;
  fs::path folder_ = s_.folder();
};

TEST_F(Unsaved, AnEditLeftUnsavedAtCloseIsOfferedAgainAtTheNextStart) {
  std::string edited;
  {
    auto& app = launch();
    auto card = file_card(app.state());
    ASSERT_TRUE(card) << app.state().dump();
    ASSERT_TRUE(select_card(app, *card));
    // A press in the body opens the editor; the typed words go into the card.
    const auto body = app.spot("node-body:" + std::to_string((*card)["id"].get<std::uint64_t>()));
    ASSERT_TRUE(body);
    ASSERT_TRUE(app.click_at(((*body)[0] + (*body)[2]) / 2, (*body)[3] - 20));
    ASSERT_EQ(app.until([&](const nlohmann::json& s) { return s["editing"] == (*card)["id"]; }, 30s)["editing"],
              (*card)["id"]);
    ASSERT_TRUE(app.type("kept words"));
    app.until([&](const nlohmann::json& s) {
      auto c = file_card(s);
      if (!c) return false;
      edited = (*c)["text"].get<std::string>();
      return edited.find("kept words") != std::string::npos && (*c)["status"] == "Modified";
    }, 60s);
    ASSERT_NE(edited.find("kept words"), std::string::npos) << edited;
    EXPECT_EQ(close(app), std::optional<int>(0));
  }
  EXPECT_EQ(read_all(folder_ / "README.md"), kOriginal) << "closing saves no file by itself";

  auto& app = launch();
  auto st = app.state();
  auto card = file_card(st);
  ASSERT_TRUE(card) << st.dump();
  EXPECT_EQ((*card)["text"], edited);
  EXPECT_EQ((*card)["status"], "Modified");
  // A toast says so too (toasts are held: none expires before this report).
  EXPECT_GE(toasts_with(st, "README.md"), 1u) << st["toasts"].dump();
  app->screenshot("unsaved-restored.png");

  // The kept edit saves like any other.
  ASSERT_TRUE(select_card(app, *card));
  ASSERT_TRUE(app.press("ctrl+s"));
  EXPECT_TRUE(eventually([&] { return read_all(folder_ / "README.md") == edited; }, 30s));
  st = app.until([&](const nlohmann::json& s) {
    auto c = file_card(s);
    return c && (*c)["status"] == "Idle";
  }, 30s);
  EXPECT_EQ((*file_card(st))["status"], "Idle");
}

// A card left unchanged takes the file's newer text: only unsaved edits are kept.
TEST_F(Unsaved, AnUnchangedCardFollowsTheFileEditedElsewhere) {
  {
    auto& app = launch();
    ASSERT_TRUE(file_card(app.state()));
    EXPECT_EQ(close(app), std::optional<int>(0));
  }
  std::ofstream(folder_ / "README.md", std::ios::trunc) << "changed elsewhere\n";
  auto& app = launch();
  auto st = app.state();
  auto card = file_card(st);
  ASSERT_TRUE(card);
  EXPECT_EQ((*card)["text"], "changed elsewhere\n");
  EXPECT_EQ((*card)["status"], "Idle");
  for (const auto& t : st["toasts"])
    EXPECT_EQ(t["text"].get<std::string>().find("README.md"), std::string::npos) << t.dump();
}

}  // namespace
