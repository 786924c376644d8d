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
    ASSERT_TRUE(s_.ok());
    fs::create_directories(other_ / "inner");
    fs::create_directories(empty_path_.path());
    Options o;
    o.keyring = false;
    o.env["PATH"] = empty_path_.path().string();  // no dialog program to be found
    app_ = s_.start(o);
    ASSERT_TRUE(app_);
    ASSERT_TRUE(app_->move(700, 400));
  }
  // A key or chord, held over frames.
  bool key(const std::string& k) { return app_->press(k); }
  nlohmann::json chooser() { return app_->state()["chooser"]; }
  std::string root() {
    auto st = app_->state();
    return st.is_null() ? std::string() : st["root"].get<std::string>();
  }
  static Session::Setup empty_folder() {
    Session::Setup setup;
    setup.readme = false;
    return setup;
  }
  Session s_{empty_folder()};
  TempDir empty_path_;
  fs::path folder_ = s_.folder(), other_ = s_.home() / "elsewhere-folder";
  AppWindow* app_ = nullptr;
};

TEST_F(Chooser, WithoutADialogProgramTheFolderIsTypedWithCompletion) {
  ASSERT_TRUE(key("ctrl+o"));
  ASSERT_TRUE(eventually([&] { return chooser().is_object(); }, 60s)) << app_->state().dump();
  auto c = chooser();
  EXPECT_EQ(c["title"], "Open folder");
  EXPECT_EQ(c["text"], folder_.string() + "/");
  // Escape closes it and changes nothing.
  ASSERT_TRUE(key("Escape"));
  ASSERT_TRUE(eventually([&] { return chooser().is_null(); }, 30s));
  EXPECT_EQ(root(), folder_.string());

  ASSERT_TRUE(key("ctrl+o"));
  ASSERT_TRUE(eventually([&] { return chooser().is_object(); }, 60s));
  // A new path (the field opens with its text selected, so typing replaces
  // it), its last folder's name begun and completed with Tab.
  ASSERT_TRUE(app_->type(s_.home().string() + "/elsew"));
  ASSERT_TRUE(eventually([&] { return chooser()["text"] == s_.home().string() + "/elsew"; }, 30s));
  EXPECT_EQ(chooser()["matches"], nlohmann::json::array({"elsewhere-folder/"}));
  ASSERT_TRUE(key("Tab"));
  ASSERT_TRUE(eventually([&] { return chooser()["text"] == other_.string() + "/"; }, 30s)) << chooser().dump();
  EXPECT_TRUE(eventually([&] { return chooser()["matches"] == nlohmann::json::array({"inner/"}); }, 30s));
  (*app_)->screenshot("chooser-folder.png");
  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(eventually([&] { return chooser().is_null(); }, 30s));
  EXPECT_TRUE(eventually([&] { return root() == other_.string(); }, 30s)) << root();
}

TEST_F(Chooser, APathThatIsNoFolderIsRefusedInPlace) {
  ASSERT_TRUE(key("ctrl+o"));
  ASSERT_TRUE(eventually([&] { return chooser().is_object(); }, 60s));
  ASSERT_TRUE(app_->type("/nothing-here"));
  ASSERT_TRUE(eventually([&] { return chooser()["text"] == "/nothing-here"; }, 30s)) << chooser().dump();
  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(eventually([&] { return chooser()["error"] == "There's no folder at that path."; }, 30s))
      << chooser().dump();
  EXPECT_EQ(root(), folder_.string());
}

}  // namespace
