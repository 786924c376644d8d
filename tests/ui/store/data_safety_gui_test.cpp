// The canvas file's safety through the real program: a hostile canvas file
// is set aside, a change made while the window is idle still reaches the
// disk, a failing save is told once, closing while a write runs still writes
// the last change, and a second window on the same folder leaves the first
// one's canvas alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class DataSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    std::ofstream(folder() / "notes.txt") << "some notes\n";
    std::ofstream(folder() / "other.txt") << "other\n";
  }
  const fs::path& folder() const { return s_.folder(); }
  AppWindow* launch(std::optional<fs::path> dir = std::nullopt) {
    Options o;
    if (dir) o.args = {"--dir", dir->string()};
    return s_.start(o);
  }
  static std::vector<std::string> kinds(const nlohmann::json& st) {
    std::vector<std::string> out;
    for (const auto& n : st["pages"][0]["nodes"])
      out.push_back(n["kind"].get<std::string>() + ":" + n["name"].get<std::string>());
    return out;
  }
  fs::path workspaces() const { return s_.app_dir() / "workspaces"; }
  // The folder's canvas file, once a save has made it.
  std::optional<fs::path> canvas_file() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(workspaces(), ec))
      if (e.path().extension() == ".json" && e.path().filename().string().find("unreadable") == std::string::npos)
        return e.path();
    return std::nullopt;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // No automatic update checks: nothing but input and the program's own
  // timers wakes the window.
  static Session::Setup quiet() {
    Session::Setup s;
    s.prefs = R"({"auto_updates": false})";
    return s;
  }
  Session s_{quiet()};
};

TEST_F(DataSafety, ADeeplyNestedCanvasIsSetAsideAndTheStarterPageOpens) {
  {
    auto* app = launch();
    ASSERT_TRUE(app);
    ASSERT_EQ(s_.stop(*app, SIGTERM), std::optional<int>(0));
  }
  auto file = canvas_file();
  ASSERT_TRUE(file);
  // Far deeper than any stack, and a sibling after it.
  const std::string deep = R"({"version":1,"root":"/","next_id":1,"page":0,"pages":[{"x":)" +
                           std::string(100000, '[') + std::string(100000, ']') + R"(}],"b":1})";
  std::ofstream(*file, std::ios::trunc | std::ios::binary) << deep;
  // Start elsewhere and switch to the folder once the window is up, so the
  // toast is seen however slowly the program starts.
  const fs::path elsewhere = s_.home() / "elsewhere";
  fs::create_directories(elsewhere);
  auto* app = launch(elsewhere);
  ASSERT_TRUE(app);
  (*app)->send("folder " + folder().string());
  auto st = app->until([&](const nlohmann::json& j) { return j["root"] == folder().string(); });
  EXPECT_EQ(kinds(st), (std::vector<std::string>{"Zone:Workspace", "Terminal:Terminal 1", "File:README.md"}));
  EXPECT_EQ(toasts_with(st, "couldn't be read"), 1u) << st.dump();
  (*app)->screenshot("safety-deep-canvas-set-aside.png");
  fs::path aside = file->parent_path() / (file->stem().string() + ".unreadable-1.json");
  ASSERT_TRUE(fs::exists(aside));
  EXPECT_EQ(read(aside), deep);
}

TEST_F(DataSafety, AChangeMadeSoonAfterASaveIsWrittenWhileIdle) {
  auto* app = launch();
  ASSERT_TRUE(app);
  // The first save of the run comes 2 s after the start; watch the disk, not
  // the program, so that nothing but its own timers draws a frame.
  ASSERT_TRUE(eventually([&] { return canvas_file().has_value(); }, kPatience));
  // A change while the next save must still wait for the spacing.
  (*app)->send("open notes.txt");
  // No input at all from here on: the program's own timer must write it.
  EXPECT_TRUE(eventually([&] { return read(*canvas_file()).find("notes.txt") != std::string::npos; }, kPatience))
      << read(*canvas_file()).substr(0, 300);
}

TEST_F(DataSafety, AFailingSaveIsToldOnceWithItsReason) {
  // A file where the folder of canvas files belongs: every write fails.
  std::ofstream(workspaces()) << "in the way";
  auto* app = launch();  // toasts held: the first stays up however long this takes
  ASSERT_TRUE(app);
  auto st = app->until([](const nlohmann::json& j) { return toasts_with(j, "couldn't be saved") > 0; });
  EXPECT_EQ(toasts_with(st, "Not a directory"), 1u) << st.dump();
  (*app)->screenshot("safety-save-failed-toast.png");
  // A second change fails too, once the spacing has passed, and is not told
  // again: wait for the program to report that write finished.
  const auto finished = st["save"]["finished"].get<std::uint64_t>();
  (*app)->send("open notes.txt");
  st = app->until([&](const nlohmann::json& j) {
    return kinds(j).size() == 4 && !j["save"]["running"].get<bool>() &&
           j["save"]["finished"].get<std::uint64_t>() > finished && j["save"]["attempts"] == j["save"]["finished"];
  });
  ASSERT_GT(st["save"]["finished"].get<std::uint64_t>(), finished) << st.dump();
  EXPECT_TRUE(st["save"]["failure_told"].get<bool>());
  EXPECT_EQ(toasts_with(st, "couldn't be saved"), 1u) << st.dump();
  EXPECT_EQ(kinds(st).size(), 4u);
  EXPECT_EQ(read(workspaces()), "in the way");
}

TEST_F(DataSafety, ClosingWhileAWriteRunsStillWritesTheLastChange) {
  // A large card makes each write take a while.
  {
    std::ofstream big(folder() / "big.txt");
    for (int i = 0; i < 20000; ++i) big << std::string(99, 'x') << '\n';
  }
  auto* app = launch();
  ASSERT_TRUE(app);
  auto st = app->until([](const nlohmann::json& j) { return j["save"]["attempts"].get<std::uint64_t>() > 0; });
  const auto attempts = st["save"]["attempts"].get<std::uint64_t>();
  (*app)->send("open big.txt");
  // The large write has started: the last change comes right behind it.
  EXPECT_FALSE(app->until([&](const nlohmann::json& j) {
                   return j["save"]["attempts"].get<std::uint64_t>() > attempts;
                 }).is_null());
  (*app)->send("open notes.txt");
  EXPECT_FALSE(app->until([](const nlohmann::json& j) { return kinds(j).size() == 5; }).is_null());
  // Closing at once: the last write waits for the running one, and the
  // program for both.
  EXPECT_EQ(s_.stop(*app, SIGTERM), std::optional<int>(0));
  auto file = canvas_file();
  ASSERT_TRUE(file);
  const auto text = read(*file);
  EXPECT_NE(text.find("notes.txt"), std::string::npos);
  EXPECT_NE(text.find("big.txt"), std::string::npos);
  for (const auto& e : fs::directory_iterator(workspaces()))
    EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
}

TEST_F(DataSafety, ASecondProgramOnTheSameFolderLeavesTheFirstOnesCanvasAlone) {
  auto* first = launch();
  auto* second = launch();
  ASSERT_TRUE(first && second);
  // The second program learns that the folder is taken while it opens it,
  // which may be a few frames after its first report under load.
  auto st2 = second->until([](const nlohmann::json& j) { return toasts_with(j, "open in another window") > 0; });
  EXPECT_EQ(toasts_with(st2, "open in another window"), 1u) << st2.dump();
  EXPECT_TRUE(st2["save"]["held_elsewhere"].get<bool>());
  auto st1 = first->state();
  EXPECT_EQ(toasts_with(st1, "open in another window"), 0u);
  (*second)->screenshot("safety-second-window.png");
  (*first)->send("open notes.txt");
  (*second)->send("open other.txt");
  EXPECT_FALSE(first->until([](const nlohmann::json& j) { return kinds(j).size() == 4; }).is_null());
  EXPECT_FALSE(second->until([](const nlohmann::json& j) { return kinds(j).size() == 4; }).is_null());
  // The first closes, then the second: the second must not write over it.
  EXPECT_EQ(s_.stop(*first, SIGTERM), std::optional<int>(0));
  // The second holds back for as long as it runs, as it reports: the folder
  // stays taken for it and it has made no write (its final save on closing
  // asks the same lock).
  st2 = second->state();
  EXPECT_TRUE(st2["save"]["held_elsewhere"].get<bool>()) << st2["save"].dump();
  EXPECT_EQ(st2["save"]["attempts"], 0) << st2["save"].dump();
  EXPECT_EQ(s_.stop(*second, SIGTERM), std::optional<int>(0));
  auto file = canvas_file();
  ASSERT_TRUE(file);
  auto text = read(*file);
  EXPECT_NE(text.find("notes.txt"), std::string::npos);
  EXPECT_EQ(text.find("other.txt"), std::string::npos);
  // No temporary file is left behind by either.
  for (const auto& e : fs::directory_iterator(workspaces()))
    EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
}

}  // namespace
