// The first-run flow against the stand-in backend: from a fresh HOME through
// welcome, e-mail code, name, avatar and folder into the workspace; a second
// start that goes straight to the workspace; and a browser sign-in through a
// stand-in browser that follows the authorize redirect to the loopback
// callback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "account/fake_backend.hpp"
#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

class Onboarding : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = Xvfb::start();
    ASSERT_TRUE(x_) << "Xvfb did not start";
    folder_ = home_.path() / "project";
    picked_ = home_.path() / "picked";
    bin_ = home_.path() / "bin";
    std::filesystem::create_directories(folder_);
    std::filesystem::create_directories(picked_);
    std::filesystem::create_directories(bin_);
    // Stand-ins on PATH: the folder picker answers with a fixed folder; the
    // browser follows the authorize redirect to the loopback callback.
    script("zenity", "#!/bin/sh\necho '" + picked_.string() + "'\n");
    script("xdg-open", "#!/bin/sh\nexec curl -s -L -o /dev/null \"$1\"\n");
  }
  void script(const std::string& name, const std::string& body) {
    const auto p = bin_ / name;
    std::ofstream(p) << body;
    ::chmod(p.c_str(), 0755);
  }
  std::unique_ptr<Program> launch(const std::filesystem::path& home) {
    Options o;
    o.home = home;
    o.cwd = folder_;
    o.onboarding = true;
    const char* path = std::getenv("PATH");
    o.env = {{"QUILLMESH_BACKEND_URL", backend_.url()},
             {"QUILLMESH_BACKEND_KEY", backend_.key()},
             {"PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    auto p = Program::start(x_.get(), o);
    EXPECT_TRUE(p->state().has_value()) << p->stderr_text();
    id_ = p->window_id().value_or("");
    // The toast at the end of the flow stays up however slowly the test
    // gets to read it.
    p->send("toasts hold");
    return p;
  }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*x_, args).first, 0);
  }
  nlohmann::json flow(Program& app) {
    auto st = app.state();
    return st ? (*st)["onboarding"] : nlohmann::json();
  }
  bool at_step(Program& app, const std::string& step, std::chrono::milliseconds wait = 20s) {
    return eventually([&] {
      auto f = flow(app);
      return f.is_object() && f["step"] == step;
    }, wait);
  }
  // Clicks the middle of a control the flow drew, by its label, once the
  // column has come to rest (it slides and glides to its height).
  void click(Program& app, const std::string& label) {
    nlohmann::json r, last;
    ASSERT_TRUE(eventually([&] {
      auto f = flow(app);
      if (!f.is_object() || !f["drawn"].contains(label)) return false;
      r = f["drawn"][label];
      const bool still = r == last;
      last = r;
      if (!still) std::this_thread::sleep_for(100ms);
      return still;
    })) << label << " is not drawn";
    const int cx = int((r[0].get<double>() + r[2].get<double>()) / 2);
    const int cy = int((r[1].get<double>() + r[3].get<double>()) / 2);
    xdo({"mousemove", "--window", id_, std::to_string(cx), std::to_string(cy)});
    // Answered frames see the pointer there before the click, and the click
    // before the next input.
    app.state();
    app.state();
    xdo({"click", "1"});
    app.state();
    app.state();
  }
  // Types into the focused field, a character at a time, each waited for
  // until the flow's `key` shows it (one lost under load is typed again).
  // `start`: what the field holds before (a field that takes the keyboard
  // selects what it holds, so the first character replaces it).
  void type_into(Program& app, const std::string& key, const std::string& text, const std::string& start = "") {
    ASSERT_TRUE(eventually([&] { return flow(app)["typing"] == true; })) << "no field has the keyboard";
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::string want = start + text.substr(0, i + 1);
      for (int attempt = 0; attempt < 3; ++attempt) {
        xdo({"type", text.substr(i, 1)});
        if (eventually([&] { return flow(app)[key] == want; }, 5s)) break;
      }
    }
    ASSERT_EQ(flow(app)[key], start + text);
  }
  void shot(Program& app, const std::string& name) {
    // Let the step's fade-in finish first.
    std::this_thread::sleep_for(scaled(600ms));
    EXPECT_TRUE(app.screenshot(name).has_value()) << name;
  }

  fake::Backend backend_;
  TempDir home_;
  std::filesystem::path folder_, picked_, bin_;
  std::unique_ptr<Xvfb> x_;
  std::string id_;
};

TEST_F(Onboarding, EmailCodeNameAvatarFolderThenStraightToTheWorkspace) {
  {
    auto app = launch(home_.path());
    ASSERT_TRUE(at_step(*app, "welcome")) << flow(*app).dump();
    ASSERT_FALSE(id_.empty());
    shot(*app, "onboarding-1-welcome.png");
    xdo({"windowfocus", id_});
    xdo({"key", "Return"});
    ASSERT_TRUE(at_step(*app, "sign_in"));
    // The backend lists e-mail among its providers: only the browser
    // providers get buttons.
    ASSERT_TRUE(eventually([&] { return flow(*app)["providers"].is_array(); }));
    ASSERT_TRUE(eventually([&] { return flow(*app)["drawn"].contains("Continue with GitHub"); }));
    EXPECT_TRUE(flow(*app)["drawn"].contains("Continue with Google"));
    EXPECT_EQ(flow(*app)["drawn"].size(), 2u) << flow(*app).dump();
    shot(*app, "onboarding-2-sign-in.png");
    // A malformed address is refused in place.
    type_into(*app, "email", "ada");
    xdo({"key", "Return"});
    ASSERT_TRUE(eventually([&] { return flow(*app)["error"] == "That email address doesn't look right."; }));
    type_into(*app, "email", "@example.com", "ada");
    EXPECT_TRUE(flow(*app)["error"].is_null());
    xdo({"key", "Return"});
    ASSERT_TRUE(at_step(*app, "code")) << flow(*app).dump();
    shot(*app, "onboarding-3-code.png");
    // The code the backend "e-mailed", from its test endpoint.
    httplib::Client http(backend_.url());
    auto r = http.Get("/__test/code?email=ada%40example.com");
    ASSERT_TRUE(r && r->status == 200);
    const std::string code = nlohmann::json::parse(r->body)["code"];
    // The sixth digit verifies without a click.
    xdo({"type", "--delay", "20", code});
    ASSERT_TRUE(at_step(*app, "hello", 30s)) << flow(*app).dump();
    shot(*app, "onboarding-4-hello.png");
    xdo({"key", "Return"});
    ASSERT_TRUE(at_step(*app, "name"));
    // The name field comes filled with the account's name, selected.
    EXPECT_FALSE(flow(*app)["name"].get<std::string>().empty());
    type_into(*app, "name", "Ada Lovelace");
    const auto before = (*app->state())["my_style"];
    click(*app, "Shuffle");
    ASSERT_TRUE(eventually([&] { return (*app->state())["my_style"] != before; })) << "Shuffle changed nothing";
    shot(*app, "onboarding-5-name.png");
    xdo({"key", "Return"});
    ASSERT_TRUE(at_step(*app, "folder"));
    EXPECT_EQ((*app->state())["my_name"], "Ada Lovelace");
    click(*app, "Change");
    ASSERT_TRUE(eventually([&] { return (*app->state())["root"] == picked_.string(); }, 20s))
        << (*app->state())["root"];
    shot(*app, "onboarding-6-folder.png");
    click(*app, "Open quillmesh");
    ASSERT_TRUE(eventually([&] { return flow(*app).is_null(); }));
    auto st = app->state();
    bool all_set = false;
    for (const auto& t : (*st)["toasts"]) all_set = all_set || t["text"] == "You're all set, Ada Lovelace";
    EXPECT_TRUE(all_set) << (*st)["toasts"];
    shot(*app, "onboarding-7-workspace.png");
    // The remembered sign-in: the method and the address.
    std::ifstream last(home_.path() / ".local/share/Quillmesh/last-sign-in");
    std::string text((std::istreambuf_iterator<char>(last)), {});
    EXPECT_EQ(text, "email\nada@example.com\n");
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait_exit(), 0);
  }
  // The second start goes straight to the workspace.
  auto again = launch(home_.path());
  auto st = again->state();
  ASSERT_TRUE(st);
  EXPECT_TRUE((*st)["onboarding"].is_null()) << (*st)["onboarding"];
  EXPECT_EQ((*st)["my_name"], "Ada Lovelace");
  shot(*again, "onboarding-8-second-start.png");
}

TEST_F(Onboarding, BrowserSignInThroughTheLoopbackCallback) {
  TempDir home;
  std::filesystem::create_directories(home.path());
  auto app = launch(home.path());
  ASSERT_TRUE(at_step(*app, "welcome"));
  xdo({"windowfocus", id_});
  xdo({"key", "Return"});
  ASSERT_TRUE(at_step(*app, "sign_in"));
  click(*app, "Continue with GitHub");
  // The stand-in browser follows the redirect; the callback exchanges the
  // code and a new user reaches the greeting with the account's name.
  ASSERT_TRUE(at_step(*app, "hello", 30s)) << flow(*app).dump() << app->stderr_text();
  EXPECT_EQ(flow(*app)["name"], "Browser Person");
  shot(*app, "onboarding-9-browser-hello.png");
  std::ifstream last(home.path() / ".local/share/Quillmesh/last-sign-in");
  std::string text((std::istreambuf_iterator<char>(last)), {});
  EXPECT_EQ(text, "github\n\n");
  EXPECT_FALSE(backend_.requests_to("/auth/v1/token").empty());
}

}  // namespace
