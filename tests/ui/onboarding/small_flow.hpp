#pragma once
// The first-run flow in a small window, against the stand-in backend: the
// program started on the flow and its window resized, with the checks the
// small-window suites share: a control's resting rectangle (the column
// glides), whether it is wholly in view above the progress pills, and a
// click that wheels the column until the control is there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "account/fake_backend.hpp"
#include "gui/backend.hpp"
#include "gui/harness.hpp"

namespace qmgui {

class SmallFlow : public ::testing::Test {
 protected:
  // Starts the program on the first-run flow and resizes its window to
  // width × height, waiting until the flow reports that size.
  void open(int width, int height) {
    using namespace std::chrono_literals;
    width_ = width;
    height_ = height;
    ASSERT_TRUE(s_.ok());
    use_backend(s_, backend_);
    const auto bin = s_.home() / "bin";
    std::filesystem::create_directories(bin);
    // The stand-in browser follows the authorize redirect to the loopback callback.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexec curl -s -L -o /dev/null \"$1\"\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    Options o;
    o.onboarding = true;
    const char* path = std::getenv("PATH");
    o.env = {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    w_ = s_.start(o);
    ASSERT_TRUE(w_);
    ASSERT_TRUE(w_->frames() && w_->xdo({"windowsize", w_->id(), std::to_string(width), std::to_string(height)}));
    const auto size = nlohmann::json::array({width, height});
    s_.until([&](const nlohmann::json& j) { return j["onboarding"]["window"] == size; }, 30s);
    ASSERT_EQ(flow()["window"], size) << flow().dump();
  }

  AppWindow& app() { return *w_; }
  nlohmann::json flow() { return s_.state()["onboarding"]; }
  bool at_step(const std::string& step) {
    return !s_.until([&](const nlohmann::json& j) { return j["onboarding"]["step"] == step; }).is_null() &&
           flow()["step"] == step;
  }
  // The top of the progress pills, 43 px above the window's bottom edge.
  double pills_top() const { return double(height_) - 43; }

  // A control's rectangle once two reports in a row agree.
  std::optional<nlohmann::json> rest(const std::string& label) {
    using namespace std::chrono_literals;
    return settled(
        [&]() -> std::optional<nlohmann::json> {
          auto f = flow();
          if (!f.is_object() || !f["drawn"].contains(label)) return std::nullopt;
          return f["drawn"][label];
        },
        30s);
  }
  // Wholly inside the part of the column that shows, inside the window and
  // above the pills.
  bool in_view(const nlohmann::json& r) {
    const auto col = flow()["column"];
    if (!col.is_array()) return false;
    return r[1].get<double>() >= col[1].get<double>() - 0.5 && r[3].get<double>() <= col[3].get<double>() + 0.5 &&
           r[1].get<double>() >= 0 && r[3].get<double>() <= pills_top() - 4;
  }
  // Wheels the column down until the control is in view, then clicks it;
  // false when no scrolling brings it there.
  bool reach_and_click(const std::string& label) {
    for (int turn = 0; turn < 30; ++turn) {
      auto r = rest(label);
      if (!r) return false;
      const double x = ((*r)[0].get<double>() + (*r)[2].get<double>()) / 2;
      if (in_view(*r)) return app().click_at(float(x), float(((*r)[1].get<double>() + (*r)[3].get<double>()) / 2));
      if (!app().move(float(x), float(height_ / 2))) return false;
      app().xdo({"click", "5"});  // the wheel, one notch down
      app().frames(2);
    }
    return false;
  }

  fake::Backend backend_;
  Session s_;
  AppWindow* w_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace qmgui
