// Choosing a folder where no dialog program can run (nothing on PATH): Ctrl+O
// opens the program's own chooser, Tab completes a typed path, Enter opens
// the folder and Escape leaves everything as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class Chooser : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = Xvfb::start();
    ASSERT_TRUE(x_);
    folder_ = home_.path() / "project";
    other_ = home_.path() / "elsewhere-folder";
    fs::create_directories(folder_);
    fs::create_directories(other_ / "inner");
    fs::create_directories(empty_path_.path());
    Options o;
    o.home = home_.path();
    o.cwd = folder_;
    o.keyring = false;
    o.env["PATH"] = empty_path_.path().string();  // no dialog program to be found
    app_ = Program::start(x_.get(), o);
    ASSERT_TRUE(app_->state()) << app_->stderr_text();
    id_ = app_->window_id().value_or("");
    ASSERT_FALSE(id_.empty());
    xdo({"mousemove", "--window", id_, "700", "400"});
  }
  bool xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_tool(*x_, args).first == 0;
  }
  nlohmann::json chooser() {
    auto st = app_->state();
    return st ? (*st)["chooser"] : nlohmann::json();
  }
  std::string root() {
    auto st = app_->state();
    return st ? (*st)["root"].get<std::string>() : std::string();
  }
  TempDir home_, empty_path_;
  fs::path folder_, other_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<Program> app_;
  std::string id_;
};

TEST_F(Chooser, WithoutADialogProgramTheFolderIsTypedWithCompletion) {
  xdo({"key", "ctrl+o"});
  ASSERT_TRUE(eventually([&] { return chooser().is_object(); }, 60s)) << app_->state()->dump();
  auto c = chooser();
  EXPECT_EQ(c["title"], "Open folder");
  EXPECT_EQ(c["text"], folder_.string() + "/");
  // Escape closes it and changes nothing.
  xdo({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return chooser().is_null(); }, 30s));
  EXPECT_EQ(root(), folder_.string());

  xdo({"key", "ctrl+o"});
  ASSERT_TRUE(eventually([&] { return chooser().is_object(); }, 60s));
  // A new path (the field opens with its text selected, so typing replaces
  // it), its last folder's name begun and completed with Tab.
  xdo({"type", "--delay", "20", home_.path().string() + "/elsew"});
  ASSERT_TRUE(eventually([&] { return chooser()["text"] == home_.path().string() + "/elsew"; }, 30s));
  EXPECT_EQ(chooser()["matches"], nlohmann::json::array({"elsewhere-folder/"}));
  xdo({"key", "Tab"});
  ASSERT_TRUE(eventually([&] { return chooser()["text"] == other_.string() + "/"; }, 30s)) << chooser().dump();
  EXPECT_TRUE(eventually([&] { return chooser()["matches"] == nlohmann::json::array({"inner/"}); }, 30s));
  app_->screenshot("chooser-folder.png");
  xdo({"key", "Return"});
  ASSERT_TRUE(eventually([&] { return chooser().is_null(); }, 30s));
  EXPECT_TRUE(eventually([&] { return root() == other_.string(); }, 30s)) << root();
}

TEST_F(Chooser, APathThatIsNoFolderIsRefusedInPlace) {
  xdo({"key", "ctrl+o"});
  ASSERT_TRUE(eventually([&] { return chooser().is_object(); }, 60s));
  xdo({"type", "--delay", "20", "/nothing-here"});
  ASSERT_TRUE(eventually([&] { return chooser()["text"] == "/nothing-here"; }, 30s)) << chooser().dump();
  xdo({"key", "Return"});
  ASSERT_TRUE(eventually([&] { return chooser()["error"] == "There's no folder at that path."; }, 30s))
      << chooser().dump();
  EXPECT_EQ(root(), folder_.string());
}

}  // namespace
