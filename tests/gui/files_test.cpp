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
    x_ = Xvfb::start();
    ASSERT_TRUE(x_);
    folder_ = home_.path() / "project";
    fs::create_directories(folder_);
    std::ofstream(folder_ / "README.md") << "# Project\n";
    std::ofstream(folder_ / "notes.txt") << "some notes\n";
  }
  std::unique_ptr<Program> launch() {
    Options o;
    o.home = home_.path();
    o.args = {"--dir", folder_.string()};
    auto p = Program::start(x_.get(), o);
    EXPECT_TRUE(p->state()) << p->stderr_text();
    return p;
  }
  static std::vector<std::string> kinds(const nlohmann::json& st) {
    std::vector<std::string> out;
    for (const auto& n : st["pages"][0]["nodes"]) out.push_back(n["kind"].get<std::string>() + ":" + n["name"].get<std::string>());
    return out;
  }
  fs::path workspaces() const { return home_.path() / ".local/share/Quillmesh/workspaces"; }
  TempDir home_;
  fs::path folder_;
  std::unique_ptr<Xvfb> x_;
};

TEST_F(Files, FreshFolderShowsTheStarterPageAndAChangeSurvivesARestart) {
  {
    auto app = launch();
    auto st = app->state();
    ASSERT_TRUE(st);
    EXPECT_EQ(kinds(*st), (std::vector<std::string>{"Zone:Workspace", "Terminal:Terminal 1", "File:README.md"}));
    app->screenshot("files-starter-page.png");
    app->send("open notes.txt");
    ASSERT_TRUE(eventually([&] {
      auto s = app->state();
      return s && kinds(*s).size() == 4;
    }));
    app->signal(SIGTERM);  // a normal close: the final save runs
    EXPECT_EQ(app->wait_exit(), std::optional<int>(0));
    for (const auto& e : fs::directory_iterator(workspaces())) {
      if (e.path().extension() != ".json") continue;  // the lock file beside the canvas
      std::ifstream in(e.path());
      std::string t((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(t.find("notes.txt"), std::string::npos) << e.path() << ": " << t.substr(0, 400);
    }
  }
  auto app = launch();
  auto st = app->state();
  ASSERT_TRUE(st);
  auto k = kinds(*st);
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k.back(), "File:notes.txt");
  EXPECT_EQ((*st)["pages"][0]["nodes"][3]["text"], "some notes\n");
  // recent.json remembers the folder.
  std::ifstream recent(home_.path() / ".local/share/Quillmesh/recent.json");
  std::string text((std::istreambuf_iterator<char>(recent)), {});
  EXPECT_EQ(text, nlohmann::json::array({folder_.string()}).dump());
}

TEST_F(Files, KilledDuringAutosaveLeavesAWholeCanvas) {
  // Open files one after another and kill the program at a different moment
  // of the 2 s autosave cycle each round; every start must restore a whole
  // canvas (never the starter page over a damaged file).
  const char* names[] = {"a.txt", "b.txt", "c.txt", "d.txt"};
  for (const char* n : names) std::ofstream(folder_ / n) << n;
  std::size_t expected_at_least = 3;
  for (int round = 0; round < 4; ++round) {
    auto app = launch();
    auto st = app->state();
    ASSERT_TRUE(st);
    auto k = kinds(*st);
    EXPECT_GE(k.size(), expected_at_least) << "round " << round;
    expected_at_least = k.size();
    app->send(std::string("open ") + names[round]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1800 + 150 * round));
    app->signal(SIGKILL);
    app->wait_exit();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(workspaces(), ec))
      EXPECT_EQ(e.path().string().find("unreadable"), std::string::npos) << e.path();
  }
  auto app = launch();
  auto st = app->state();
  ASSERT_TRUE(st);
  EXPECT_GE(kinds(*st).size(), expected_at_least);
  EXPECT_EQ(kinds(*st).front(), "Zone:Workspace");
}

TEST_F(Files, AnUnreadableCanvasIsKeptAsideWithAToast) {
  fs::path file;
  {
    auto app = launch();
    app->signal(SIGTERM);
    app->wait_exit();
  }
  for (const auto& e : fs::directory_iterator(workspaces()))
    if (e.path().extension() == ".json") file = e.path();
  ASSERT_FALSE(file.empty());
  std::ofstream(file, std::ios::trunc) << "{\"version\":1,\"root\":";
  auto app = launch();
  auto st = app->state();
  ASSERT_TRUE(st);
  ASSERT_EQ((*st)["toasts"].size(), 1u);
  EXPECT_NE((*st)["toasts"][0]["text"].get<std::string>().find("couldn't be read"), std::string::npos);
  bool kept = false;
  for (const auto& e : fs::directory_iterator(workspaces()))
    kept = kept || e.path().filename().string().find(".unreadable-1.json") != std::string::npos;
  EXPECT_TRUE(kept);
}

}  // namespace
