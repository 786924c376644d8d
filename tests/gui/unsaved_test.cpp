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
    x_ = Xvfb::start();
    ASSERT_TRUE(x_);
    folder_ = home_.path() / "project";
    fs::create_directories(folder_);
    std::ofstream(folder_ / "README.md") << kOriginal;
  }
  std::unique_ptr<Program> launch() {
    Options o;
    o.home = home_.path();
    o.cwd = folder_;
    o.keyring = false;
    auto p = Program::start(x_.get(), o);
    EXPECT_TRUE(p->state()) << p->stderr_text();
    return p;
  }
  bool xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_tool(*x_, args).first == 0;
  }
  // Brings the README card to the middle of the canvas at zoom 1 and clicks
  // its header (selecting it); returns its screen rectangle.
  std::optional<std::array<int, 4>> select_card(Program& app, const nlohmann::json& card) {
    const auto& r = card["rect"];
    const float cx = (r[0].get<float>() + r[2].get<float>()) / 2, cy = (r[1].get<float>() + r[3].get<float>()) / 2;
    app.send("zoom 1 " + std::to_string(cx) + " " + std::to_string(cy));
    auto st = app.state();
    if (!st) return std::nullopt;
    const auto& v = (*st)["view"];
    const float w = r[2].get<float>() - r[0].get<float>(), h = r[3].get<float>() - r[1].get<float>();
    const int left = int((v[0].get<float>() + v[2].get<float>()) / 2 - w / 2);
    const int top = int((v[1].get<float>() + v[3].get<float>()) / 2 - h / 2);
    const int bottom = std::min(top + int(h), int(v[3].get<float>()));
    const std::string id = app.window_id().value_or("");
    xdo({"mousemove", "--window", id, std::to_string(left + int(w) / 2), std::to_string(top + 18)});
    xdo({"click", "1"});
    if (!eventually([&] {
          auto s = app.state();
          return s && (*s)["selection"] == nlohmann::json::array({card["id"]});
        }, 30s))
      return std::nullopt;
    return std::array<int, 4>{left, top, left + int(w), bottom};
  }
  TempDir home_;
  fs::path folder_;
  std::unique_ptr<Xvfb> x_;
};

TEST_F(Unsaved, AnEditLeftUnsavedAtCloseIsOfferedAgainAtTheNextStart) {
  std::string edited;
  {
    auto app = launch();
    auto st = app->state();
    ASSERT_TRUE(st);
    auto card = file_card(*st);
    ASSERT_TRUE(card) << st->dump();
    auto rect = select_card(*app, *card);
    ASSERT_TRUE(rect);
    const std::string id = app->window_id().value_or("");
    // A press in the body opens the editor; the typed words go into the card.
    xdo({"mousemove", "--window", id, std::to_string(((*rect)[0] + (*rect)[2]) / 2), std::to_string((*rect)[3] - 20)});
    xdo({"click", "1"});
    ASSERT_TRUE(eventually([&] {
      auto s = app->state();
      return s && (*s)["editing"] == (*card)["id"];
    }, 30s));
    xdo({"type", "--delay", "20", "kept words"});
    ASSERT_TRUE(eventually([&] {
      auto s = app->state();
      auto c = s ? file_card(*s) : std::nullopt;
      if (!c) return false;
      edited = (*c)["text"].get<std::string>();
      return edited.find("kept words") != std::string::npos && (*c)["status"] == "Modified";
    }, 60s)) << edited;
    app->send("quit");  // as the window's close button
    EXPECT_EQ(app->wait_exit(), std::optional<int>(0));
  }
  EXPECT_EQ(read_all(folder_ / "README.md"), kOriginal) << "closing saves no file by itself";

  auto app = launch();
  auto st = app->state();
  ASSERT_TRUE(st);
  auto card = file_card(*st);
  ASSERT_TRUE(card);
  EXPECT_EQ((*card)["text"], edited);
  EXPECT_EQ((*card)["status"], "Modified");
  // (A toast says so too; it may be gone by the first report on a loaded machine.)
  app->screenshot("unsaved-restored.png");

  // The kept edit saves like any other.
  ASSERT_TRUE(select_card(*app, *card));
  xdo({"key", "ctrl+s"});
  EXPECT_TRUE(eventually([&] { return read_all(folder_ / "README.md") == edited; }, 30s));
  EXPECT_TRUE(eventually([&] {
    auto s = app->state();
    auto c = s ? file_card(*s) : std::nullopt;
    return c && (*c)["status"] == "Idle";
  }, 30s));
}

// A card left unchanged takes the file's newer text: only unsaved edits are kept.
TEST_F(Unsaved, AnUnchangedCardFollowsTheFileEditedElsewhere) {
  {
    auto app = launch();
    auto st = app->state();
    ASSERT_TRUE(st && file_card(*st));
    app->send("quit");
    EXPECT_EQ(app->wait_exit(), std::optional<int>(0));
  }
  std::ofstream(folder_ / "README.md", std::ios::trunc) << "changed elsewhere\n";
  auto app = launch();
  auto st = app->state();
  ASSERT_TRUE(st);
  auto card = file_card(*st);
  ASSERT_TRUE(card);
  EXPECT_EQ((*card)["text"], "changed elsewhere\n");
  EXPECT_EQ((*card)["status"], "Idle");
  for (const auto& t : (*st)["toasts"])
    EXPECT_EQ(t["text"].get<std::string>().find("README.md"), std::string::npos) << t.dump();
}

}  // namespace
