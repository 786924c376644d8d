#pragma once
// ui::Area: an area of the window that keeps its own state reports its part
// of the test harness's state report and takes the test-pipe commands
// addressed to it ("<name> <command>"). The window keeps a list of them, so
// that the report and the pipe are loops over the areas.
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ui {

class Area {
 public:
  virtual ~Area() = default;
  // The area's key in the state report and its word on the test pipe.
  virtual std::string_view name() const = 0;
  // Its part of the state report: under its name, or in the report's top
  // level for an area whose keys the report held before areas wrote their
  // own parts.
  virtual void describe(nlohmann::json& out) const = 0;
  virtual bool report_at_top() const { return false; }
  // The controls it registered itself (name: [x0, y0, x1, y1]), added to the
  // report's `spots` where the context has none of that name.
  virtual void add_spots(nlohmann::json& spots) const { (void)spots; }
  // A test-pipe command with the area's name taken off; false when it is not
  // one of the area's.
  virtual bool command(std::string_view command) = 0;
};

// Hands a test-pipe command to the area it names; false when none took it.
inline bool route_command(std::span<Area* const> areas, std::string_view command) {
  for (Area* area : areas) {
    const std::string_view name = area->name();
    if (command.size() > name.size() && command.starts_with(name) && command[name.size()] == ' ')
      return area->command(command.substr(name.size() + 1));
  }
  return false;
}

}  // namespace ui
