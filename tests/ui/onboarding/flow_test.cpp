// The flow as an area of the window, without the window: its part of the
// state report and the test-pipe commands that reach it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ui/onboarding/flow.hpp"

namespace {

// An area that takes the commands it is told to and records what it got.
struct Recorder final : ui::Area {
  std::string_view word;
  std::vector<std::string> got;
  explicit Recorder(std::string_view w) : word(w) {}
  std::string_view name() const override { return word; }
  void describe(nlohmann::json& out) const override { out = got.size(); }
  bool command(std::string_view command) override {
    got.emplace_back(command);
    return command != "unknown";
  }
};

TEST(AreaCommands, ReachTheAreaTheyName) {
  Recorder share("share"), sharing("sharing");
  ui::Area* areas[] = {&share, &sharing};
  struct Case {
    std::string_view command;
    bool taken;
  };
  const Case cases[] = {
      {"share start", true},
      {"sharing stop now", true},
      {"share unknown", false},  // named the area, which did not know it
      {"share", false},          // the name alone is no command
      {"sharex start", false},
      {"state /tmp/report.json", false},  // left for the window
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::route_command(areas, c.command), c.taken) << c.command;
  EXPECT_EQ(share.got, (std::vector<std::string>{"start", "unknown"}));
  EXPECT_EQ(sharing.got, (std::vector<std::string>{"stop now"}));
}

TEST(FlowArea, ReportsOnlyWhileItRuns) {
  const auto dir = std::filesystem::temp_directory_path() / ("flow-area-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "last-sign-in") << "email\nada@example.com\n";
  ui::onboarding::Flow flow;
  ui::Area* areas[] = {&flow};
  nlohmann::json report = "stale", spots = nlohmann::json::object();
  flow.describe(report);
  flow.add_spots(spots);
  EXPECT_TRUE(report.is_null());
  EXPECT_TRUE(spots.empty());

  flow.start_at_welcome(base::Instant{}, dir);
  ASSERT_TRUE(flow.running());
  flow.describe(report);
  EXPECT_EQ(report["step"], "welcome");
  EXPECT_EQ(report["email"], "ada@example.com");  // remembered from the last sign-in
  EXPECT_EQ(report["busy"], false);
  EXPECT_TRUE(report["providers"].is_null());
  // The flow takes no test-pipe commands of its own.
  EXPECT_FALSE(ui::route_command(areas, "onboarding stop"));
  EXPECT_TRUE(flow.running());

  flow.stop();
  flow.describe(report);
  EXPECT_TRUE(report.is_null());
  std::filesystem::remove_all(dir);
}

}  // namespace
