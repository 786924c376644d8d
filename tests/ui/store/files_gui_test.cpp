// The application's files through the real program: the starter page on a
// fresh folder, a change that survives a restart, and a kill during the
// autosave that leaves a whole canvas behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    std::ofstream(s_.folder() / "notes.txt") << "some notes\n";
  }
  // Starts the program on the folder; its first state report.
  nlohmann::json launch() {
    app_ = s_.start();
    return app_ ? app_->state() : nlohmann::json();
  }
  std::optional<int> stop(int sig) { return app_ ? s_.stop(*app_, sig) : std::nullopt; }
  static std::vector<std::string> kinds(const nlohmann::json& st) {
    std::vector<std::string> out;
    for (const auto& n : st["pages"][0]["nodes"]) out.push_back(n["kind"].get<std::string>() + ":" + n["name"].get<std::string>());
    return out;
  }
  fs::path workspaces() const { return s_.app_dir() / "workspaces"; }
  Session s_;
  AppWindow* app_ = nullptr;
};

TEST_F(Files, FreshFolderShowsTheStarterPageAndAChangeSurvivesARestart) {
  {
    auto st = launch();
    ASSERT_FALSE(st.is_null());
    EXPECT_EQ(kinds(st), (std::vector<std::string>{"Zone:Workspace", "Terminal:Terminal 1", "File:README.md"}));
    (*app_)->screenshot("files-starter-page.png");
    (*app_)->send("open notes.txt");
    st = app_->until([](const nlohmann::json& s) { return kinds(s).size() == 4; });
    ASSERT_EQ(kinds(st).size(), 4u);
    EXPECT_EQ(stop(SIGTERM), std::optional<int>(0));  // a normal close: the final save runs
    for (const auto& e : fs::directory_iterator(workspaces())) {
      if (e.path().extension() != ".json") continue;  // the lock file beside the canvas
      std::ifstream in(e.path());
      std::string t((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(t.find("notes.txt"), std::string::npos) << e.path() << ": " << t.substr(0, 400);
    }
  }
  auto st = launch();
  ASSERT_FALSE(st.is_null());
  auto k = kinds(st);
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k.back(), "File:notes.txt");
  EXPECT_EQ(st["pages"][0]["nodes"][3]["text"], "some notes\n");
  // recent.json remembers the folder.
  std::ifstream recent(s_.app_dir() / "recent.json");
  std::string text((std::istreambuf_iterator<char>(recent)), {});
  EXPECT_EQ(text, nlohmann::json::array({s_.folder().string()}).dump());
}

TEST_F(Files, KilledDuringAutosaveLeavesAWholeCanvas) {
  // Open files one after another and kill the program at a different moment
  // of the autosave each round: as soon as a write has started, or once one
  // has finished. Every start must restore a whole canvas (never the
  // starter page over a damaged file).
  const char* names[] = {"a.txt", "b.txt", "c.txt", "d.txt"};
  for (const char* n : names) std::ofstream(s_.folder() / n) << n;
  std::size_t expected_at_least = 3;
  for (int round = 0; round < 4; ++round) {
    auto st = launch();
    ASSERT_FALSE(st.is_null()) << "round " << round;
    auto k = kinds(st);
    EXPECT_GE(k.size(), expected_at_least) << "round " << round;
    expected_at_least = k.size();
    const auto attempts = st["save"]["attempts"].get<std::uint64_t>();
    const auto finished = st["save"]["finished"].get<std::uint64_t>();
    (*app_)->send(std::string("open ") + names[round]);
    const bool mid_write = round % 2 == 0;
    st = app_->until([&](const nlohmann::json& s) {
      return mid_write ? s["save"]["attempts"].get<std::uint64_t>() > attempts
                       : s["save"]["finished"].get<std::uint64_t>() > finished;
    });
    ASSERT_FALSE(st.is_null()) << "round " << round;
    EXPECT_TRUE(mid_write ? st["save"]["attempts"].get<std::uint64_t>() > attempts
                          : st["save"]["finished"].get<std::uint64_t>() > finished)
        << "round " << round << ": " << st["save"].dump();
    stop(SIGKILL);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(workspaces(), ec))
      EXPECT_EQ(e.path().string().find("unreadable"), std::string::npos) << e.path();
  }
  auto st = launch();
  ASSERT_FALSE(st.is_null());
  EXPECT_GE(kinds(st).size(), expected_at_least);
  EXPECT_EQ(kinds(st).front(), "Zone:Workspace");
}

TEST_F(Files, AnUnreadableCanvasIsKeptAsideWithAToast) {
  fs::path file;
  launch();
  stop(SIGTERM);
  for (const auto& e : fs::directory_iterator(workspaces()))
    if (e.path().extension() == ".json") file = e.path();
  ASSERT_FALSE(file.empty());
  std::ofstream(file, std::ios::trunc) << "{\"version\":1,\"root\":";
  auto st = launch();
  ASSERT_FALSE(st.is_null());
  ASSERT_EQ(st["toasts"].size(), 1u);
  EXPECT_NE(st["toasts"][0]["text"].get<std::string>().find("couldn't be read"), std::string::npos);
  bool kept = false;
  for (const auto& e : fs::directory_iterator(workspaces()))
    kept = kept || e.path().filename().string().find(".unreadable-1.json") != std::string::npos;
  EXPECT_TRUE(kept);
}

}  // namespace
