// The canvas file's safety through the real program: a hostile canvas file
// is set aside, a change made while the window is idle still reaches the
// disk, a failing save is told once, and a second window on the same folder
// leaves the first one's canvas alone.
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
    x_ = Xvfb::start();
    ASSERT_TRUE(x_);
    folder_ = home_.path() / "project";
    fs::create_directories(folder_);
    std::ofstream(folder_ / "README.md") << "# Project\n";
    std::ofstream(folder_ / "notes.txt") << "some notes\n";
    std::ofstream(folder_ / "other.txt") << "other\n";
    // No automatic update checks: nothing but input and the program's own
    // timers wakes the window.
    fs::create_directories(app_dir());
    std::ofstream(app_dir() / "prefs.json") << R"({"auto_updates": false})";
  }
  std::unique_ptr<Program> launch(std::optional<fs::path> folder = std::nullopt) {
    Options o;
    o.home = home_.path();
    o.args = {"--dir", folder.value_or(folder_).string()};
    auto p = Program::start(x_.get(), o);
    EXPECT_TRUE(p->state()) << p->stderr_text();
    return p;
  }
  static std::vector<std::string> kinds(const nlohmann::json& st) {
    std::vector<std::string> out;
    for (const auto& n : st["pages"][0]["nodes"])
      out.push_back(n["kind"].get<std::string>() + ":" + n["name"].get<std::string>());
    return out;
  }
  static std::size_t toasts_with(const nlohmann::json& st, const std::string& part) {
    std::size_t n = 0;
    for (const auto& t : st["toasts"]) n += t["text"].get<std::string>().find(part) != std::string::npos;
    return n;
  }
  fs::path app_dir() const { return home_.path() / ".local/share/Quillmesh"; }
  fs::path workspaces() const { return app_dir() / "workspaces"; }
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
  TempDir home_;
  fs::path folder_;
  std::unique_ptr<Xvfb> x_;
};

TEST_F(DataSafety, ADeeplyNestedCanvasIsSetAsideAndTheStarterPageOpens) {
  {
    auto app = launch();
    app->signal(SIGTERM);
    ASSERT_EQ(app->wait_exit(), std::optional<int>(0));
  }
  auto file = canvas_file();
  ASSERT_TRUE(file);
  // Far deeper than any stack, and a sibling after it.
  const std::string deep = R"({"version":1,"root":"/","next_id":1,"page":0,"pages":[{"x":)" +
                           std::string(100000, '[') + std::string(100000, ']') + R"(}],"b":1})";
  std::ofstream(*file, std::ios::trunc | std::ios::binary) << deep;
  // Start elsewhere and switch to the folder once the window is up, so the
  // toast is seen however slowly the program starts.
  const fs::path elsewhere = home_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  auto app = launch(elsewhere);
  app->send("folder " + folder_.string());
  std::optional<nlohmann::json> st;
  ASSERT_TRUE(eventually([&] {
    st = app->state();
    return st && (*st)["root"] == folder_.string();
  }, 60s));
  EXPECT_EQ(kinds(*st), (std::vector<std::string>{"Zone:Workspace", "Terminal:Terminal 1", "File:README.md"}));
  EXPECT_EQ(toasts_with(*st, "couldn't be read"), 1u) << st->dump();
  app->screenshot("safety-deep-canvas-set-aside.png");
  fs::path aside = file->parent_path() / (file->stem().string() + ".unreadable-1.json");
  ASSERT_TRUE(fs::exists(aside));
  EXPECT_EQ(read(aside), deep);
}

TEST_F(DataSafety, AChangeMadeSoonAfterASaveIsWrittenWhileIdle) {
  auto app = launch();
  // The first save of the run comes 2 s after the start; watch the disk, not
  // the program, so that nothing but its own timers draws a frame.
  ASSERT_TRUE(eventually([&] { return canvas_file().has_value(); }, 30s));
  std::this_thread::sleep_for(1s);
  app->send("open notes.txt");
  // No input at all from here on.
  std::this_thread::sleep_for(3s);
  auto text = read(*canvas_file());
  EXPECT_NE(text.find("notes.txt"), std::string::npos) << text.substr(0, 300);
  // Under a sanitizer the window may be slow; it must get there without input.
  if (text.find("notes.txt") == std::string::npos) {
    std::this_thread::sleep_for(5s);
    EXPECT_NE(read(*canvas_file()).find("notes.txt"), std::string::npos);
  }
}

TEST_F(DataSafety, AFailingSaveIsToldOnceWithItsReason) {
  // A file where the folder of canvas files belongs: every write fails.
  std::ofstream(workspaces()) << "in the way";
  auto app = launch();
  ASSERT_TRUE(eventually([&] {
    auto s = app->state();
    return s && toasts_with(*s, "couldn't be saved") > 0;
  }, 30s));
  auto st = app->state();
  ASSERT_TRUE(st);
  EXPECT_EQ(toasts_with(*st, "Not a directory"), 1u) << st->dump();
  app->screenshot("safety-save-failed-toast.png");
  // A second change fails too, 2 s later, and is not told again (the first
  // toast is still up for 8 s).
  app->send("open notes.txt");
  std::this_thread::sleep_for(3s);
  st = app->state();
  ASSERT_TRUE(st);
  EXPECT_EQ(toasts_with(*st, "couldn't be saved"), 1u) << st->dump();
  EXPECT_EQ(kinds(*st).size(), 4u);
  EXPECT_EQ(read(workspaces()), "in the way");
}

TEST_F(DataSafety, ASecondProgramOnTheSameFolderLeavesTheFirstOnesCanvasAlone) {
  auto first = launch();
  auto second = launch();
  // The second program learns that the folder is taken while it opens it,
  // which may be a few frames after its first report under load.
  ASSERT_TRUE(eventually([&] {
    auto s = second->state();
    return s && toasts_with(*s, "open in another window") > 0;
  }, 30s));
  auto st2 = second->state();
  ASSERT_TRUE(st2);
  EXPECT_EQ(toasts_with(*st2, "open in another window"), 1u) << st2->dump();
  auto st1 = first->state();
  ASSERT_TRUE(st1);
  EXPECT_EQ(toasts_with(*st1, "open in another window"), 0u);
  second->screenshot("safety-second-window.png");
  first->send("open notes.txt");
  second->send("open other.txt");
  ASSERT_TRUE(eventually([&] {
    auto a = first->state();
    auto b = second->state();
    return a && b && kinds(*a).size() == 4 && kinds(*b).size() == 4;
  }, 30s));
  // The first closes, then the second: the second must not write over it.
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait_exit(), std::optional<int>(0));
  std::this_thread::sleep_for(2500ms);  // the second's autosave would come now
  second->signal(SIGTERM);
  EXPECT_EQ(second->wait_exit(), std::optional<int>(0));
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
