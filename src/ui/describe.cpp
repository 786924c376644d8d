// The state report for the GUI test harness.
#include <nlohmann/json.hpp>

#include "ui/app.hpp"

namespace ui {

std::string App::describe_for_tests() const {
  nlohmann::json j;
  j["root"] = canvas.root.string();
  j["view"] = {canvas.view.x0, canvas.view.y0, canvas.view.x1, canvas.view.y1};
  j["show_sidebar"] = prefs.show_sidebar;
  j["show_inspector"] = prefs.show_inspector;
  j["tool"] = prefs.tool;
  j["my_name"] = me.my_name;
  j["share_note"] = sharing.share_note;
  auto& ts = j["toasts"] = nlohmann::json::array();
  for (const auto& t : toasts) ts.push_back({{"text", t.text}, {"level", t.level}});
  auto& ag = j["agents"] = nlohmann::json::array();
  for (const auto& [label, cmd] : cards.agents) ag.push_back({label, cmd});
  if (auto* c = shell.ctx.get()) {
    j["frames"] = c->frames;
    if (c->window().maximised) j["maximised"] = c->window().maximised();
  }
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ui
