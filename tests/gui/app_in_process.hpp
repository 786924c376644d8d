#pragma once
// The application state built in the test's own process as at start-up (no
// window, no GL), against the stand-in backend (tests/account/fake_backend):
// its data folder and workspace in a temporary folder, the backend's address
// in the environment, signed in as the sign-in screen signs in. For tests of
// what the window does each frame, run step by step.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "account/fake_backend.hpp"
#include "ui/app.hpp"

namespace qmgui {

class AppInProcess {
 public:
  // A fresh temporary folder; the environment points the application at it
  // and at the backend (and keeps the network on 127.0.0.1).
  explicit AppInProcess(const fake::Backend& backend) {
    char tmpl[] = "/tmp/qm-ui-app-XXXXXX";
    root_ = std::filesystem::path(mkdtemp(tmpl));
    std::filesystem::create_directories(root_ / "data");
    std::filesystem::create_directories(workspace());
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("QUILLMESH_BACKEND_URL", backend.url().c_str(), 1);
    setenv("QUILLMESH_BACKEND_KEY", backend.key().c_str(), 1);
    setenv("QM_BEACON_ADDR", "off", 1);
    setenv("QM_HOST_BIND", "127.0.0.1", 1);
    setenv("USER", "tester", 1);
    unsetenv("QUILLMESH_PROFILE");
  }
  AppInProcess(const AppInProcess&) = delete;
  AppInProcess& operator=(const AppInProcess&) = delete;
  ~AppInProcess() {
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The application's data folder and the workspace it opens.
  std::filesystem::path data() const { return root_ / "data" / "Quillmesh"; }
  std::filesystem::path workspace() const { return root_ / "work"; }

  // Builds the application as at start-up (again: the one before is dropped
  // first, as at the end of a run). Whether it started signed out (the
  // first-run flow then shows); the flow is put away either way, the tests
  // sign in themselves. `bind`: its context is the toolkit's current one,
  // for tests that lay out frames.
  bool build(bool bind = false) {
    app.reset();
    ctx = std::make_shared<ui::Context>();
    if (bind) ui::bind_context(ctx.get());
    app = ui::App::build(ctx, {"--dir", workspace().string()});
    const bool signed_out = app->flow.running();
    app->flow.stop();
    return signed_out;
  }

  // Signs the application in as the user, with a session the stand-in
  // issues (the reply a finished sign-in request gets).
  void sign_in(fake::Backend& backend, const std::string& user_id) {
    auto session = account::client::session_from(backend.issue_session(user_id));
    ASSERT_TRUE(session);
    ASSERT_TRUE(app->accounts.service()->signed_in(*session));
    app->accounts.after_sign_in(user_id);
  }

  std::shared_ptr<ui::Context> ctx;
  std::unique_ptr<ui::App> app;

 private:
  std::filesystem::path root_;
};

}  // namespace qmgui
