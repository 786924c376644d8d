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
#include "gui/backend.hpp"
#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

class Onboarding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok()) << "Xvfb did not start";
    picked_ = s_.home() / "picked";
    bin_ = s_.home() / "bin";
    std::filesystem::create_directories(picked_);
    std::filesystem::create_directories(bin_);
    // Stand-ins on PATH: the folder picker answers with a fixed folder; the
    // browser follows the authorize redirect to the loopback callback.
    script("zenity", "#!/bin/sh\necho '" + picked_.string() + "'\n");
    script("xdg-open", "#!/bin/sh\nexec curl -s -L -o /dev/null \"$1\"\n");
    use_backend(s_, backend_);
    const char* path = std::getenv("PATH");
    s_.env["PATH"] = bin_.string() + ":" + (path ? path : "/usr/bin:/bin");
  }
  void script(const std::string& name, const std::string& body) {
    const auto p = bin_ / name;
    std::ofstream(p) << body;
    ::chmod(p.c_str(), 0755);
  }
  // The program as a new user starts it; the toast at the end of the flow
  // stays up however slowly the test gets to read it.
  AppWindow& launch() {
    Options o;
    o.onboarding = true;
    AppWindow* w = s_.start(o);
    if (!w) throw std::runtime_error("the program did not start");
    return *w;
  }
  static nlohmann::json flow(AppWindow& app) { return app.state()["onboarding"]; }
  // A field of the flow in a state report; null when the flow is not shown.
  static nlohmann::json of_flow(const nlohmann::json& st, const std::string& key) {
    const auto& f = st["onboarding"];
    return f.is_object() && f.contains(key) ? f[key] : nlohmann::json();
  }
  static bool at_step(AppWindow& app, const std::string& step, std::chrono::milliseconds wait = 20s) {
    return app.until([&](const nlohmann::json& st) {
      return of_flow(st, "step") == step;
    }, wait)["onboarding"]["step"] == step;
  }
  // The flow at rest: no fade or slide under way (the column glides to its
  // place and each step fades in).
  static nlohmann::json at_rest(AppWindow& app) {
    return app.until([](const nlohmann::json& st) {
      return of_flow(st, "moving") != true;
    });
  }
  // Clicks a control the flow drew, by its label, once it has come to rest.
  static void click(AppWindow& app, const std::string& label) {
    at_rest(app);
    ASSERT_TRUE(app.click(label)) << label << " is not drawn";
  }
  // Types into the focused field and waits for the flow's `key` to show it.
  // `start`: what the field holds before (a field that takes the keyboard
  // selects what it holds, so the first character replaces it).
  static void type_into(AppWindow& app, const std::string& key, const std::string& text, const std::string& start = "") {
    ASSERT_EQ(app.until([](const nlohmann::json& st) { return of_flow(st, "typing") == true; })["onboarding"]["typing"],
              true)
        << "no field has the keyboard";
    ASSERT_TRUE(app.type(text));
    EXPECT_EQ(app.until([&](const nlohmann::json& st) { return of_flow(st, key) == start + text; })["onboarding"][key],
              start + text);
  }
  static void shot(AppWindow& app, const std::string& name) {
    at_rest(app);  // the step has faded in
    EXPECT_TRUE(app->screenshot(name).has_value()) << name;
  }

  fake::Backend backend_;
  Session s_;
  std::filesystem::path picked_, bin_;
};

TEST_F(Onboarding, EmailCodeNameAvatarFolderThenStraightToTheWorkspace) {
  {
    auto& app = launch();
    ASSERT_TRUE(at_step(app, "welcome")) << flow(app).dump();
    shot(app, "onboarding-1-welcome.png");
    ASSERT_TRUE(app.xdo({"windowfocus", app.id()}));
    ASSERT_TRUE(app.press("Return"));
    ASSERT_TRUE(at_step(app, "sign_in"));
    // The backend lists e-mail among its providers: only the browser
    // providers get buttons.
    auto st = app.until([](const nlohmann::json& s) {
      return of_flow(s, "providers").is_array() && of_flow(s, "drawn").contains("Continue with GitHub");
    });
    ASSERT_TRUE(st["onboarding"]["drawn"].contains("Continue with GitHub")) << st["onboarding"].dump();
    EXPECT_TRUE(st["onboarding"]["drawn"].contains("Continue with Google"));
    EXPECT_EQ(st["onboarding"]["drawn"].size(), 2u) << st["onboarding"].dump();
    shot(app, "onboarding-2-sign-in.png");
    // A malformed address is refused in place.
    type_into(app, "email", "ada");
    ASSERT_TRUE(app.press("Return"));
    const std::string refused = "That email address doesn't look right.";
    ASSERT_EQ(app.until([&](const nlohmann::json& s) { return of_flow(s, "error") == refused; })["onboarding"]["error"],
              refused);
    type_into(app, "email", "@example.com", "ada");
    EXPECT_TRUE(flow(app)["error"].is_null());
    ASSERT_TRUE(app.press("Return"));
    ASSERT_TRUE(at_step(app, "code")) << flow(app).dump();
    shot(app, "onboarding-3-code.png");
    // The code the backend "e-mailed", from its test endpoint.
    httplib::Client http(backend_.url());
    auto r = http.Get("/__test/code?email=ada%40example.com");
    ASSERT_TRUE(r && r->status == 200);
    const std::string code = nlohmann::json::parse(r->body)["code"];
    // The sixth digit verifies without a click.
    ASSERT_TRUE(app.type(code));
    ASSERT_TRUE(at_step(app, "hello", 30s)) << flow(app).dump();
    shot(app, "onboarding-4-hello.png");
    ASSERT_TRUE(app.press("Return"));
    ASSERT_TRUE(at_step(app, "name"));
    // The name field comes filled with the account's name, selected.
    EXPECT_FALSE(flow(app)["name"].get<std::string>().empty());
    type_into(app, "name", "Ada Lovelace");
    const auto before = app.state()["my_style"];
    click(app, "Shuffle");
    EXPECT_NE(app.until([&](const nlohmann::json& s) { return s["my_style"] != before; })["my_style"], before)
        << "Shuffle changed nothing";
    shot(app, "onboarding-5-name.png");
    ASSERT_TRUE(app.press("Return"));
    ASSERT_TRUE(at_step(app, "folder"));
    EXPECT_EQ(app.state()["my_name"], "Ada Lovelace");
    click(app, "Change");
    EXPECT_EQ(app.until([&](const nlohmann::json& s) { return s["root"] == picked_.string(); }, 20s)["root"],
              picked_.string());
    shot(app, "onboarding-6-folder.png");
    click(app, "Open quillmesh");
    st = app.until([](const nlohmann::json& s) { return s["onboarding"].is_null(); });
    ASSERT_TRUE(st["onboarding"].is_null());
    EXPECT_EQ(toasts_with(st, "You're all set, Ada Lovelace"), 1u) << st["toasts"];
    shot(app, "onboarding-7-workspace.png");
    // The remembered sign-in: the method and the address.
    std::ifstream last(s_.app_dir() / "last-sign-in");
    std::string text((std::istreambuf_iterator<char>(last)), {});
    EXPECT_EQ(text, "email\nada@example.com\n");
    EXPECT_EQ(s_.stop(app, SIGTERM), 0);
  }
  // The second start goes straight to the workspace.
  auto& again = launch();
  auto st = again.state();
  ASSERT_FALSE(st.is_null());
  EXPECT_TRUE(st["onboarding"].is_null()) << st["onboarding"];
  EXPECT_EQ(st["my_name"], "Ada Lovelace");
  shot(again, "onboarding-8-second-start.png");
}

TEST_F(Onboarding, BrowserSignInThroughTheLoopbackCallback) {
  auto& app = launch();
  ASSERT_TRUE(at_step(app, "welcome"));
  ASSERT_TRUE(app.xdo({"windowfocus", app.id()}));
  ASSERT_TRUE(app.press("Return"));
  ASSERT_TRUE(at_step(app, "sign_in"));
  click(app, "Continue with GitHub");
  // The stand-in browser follows the redirect; the callback exchanges the
  // code and a new user reaches the greeting with the account's name.
  ASSERT_TRUE(at_step(app, "hello", 30s)) << flow(app).dump() << app->stderr_text();
  EXPECT_EQ(flow(app)["name"], "Browser Person");
  shot(app, "onboarding-9-browser-hello.png");
  std::ifstream last(s_.app_dir() / "last-sign-in");
  std::string text((std::istreambuf_iterator<char>(last)), {});
  EXPECT_EQ(text, "github\n\n");
  EXPECT_FALSE(backend_.requests_to("/auth/v1/token").empty());
}

}  // namespace
