// The state report for the GUI test harness.
#include <nlohmann/json.hpp>

#include "ui/app.hpp"

namespace ui {

// Builds one JSON object from the app's current state and returns it as text; being const, it
// reports without advancing any pending work.
std::string App::describe_for_tests() const {
  nlohmann::json j;
  j["root"] = canvas.root.string();
  // Two corners, not an origin and a size: a view from (10, 20) to (110, 70) gives [10, 20, 110,
  // 70], which is 100 wide.
  j["view"] = {canvas.view.x0, canvas.view.y0, canvas.view.x1, canvas.view.y1};
  j["show_sidebar"] = prefs.show_sidebar;
  j["show_inspector"] = prefs.show_inspector;
  j["tool"] = prefs.tool;
  j["my_name"] = me.my_name;
  j["share_note"] = sharing.share_note;
  // Set to an array before the loop, so an empty list is written as [] and not null.
  auto& ts = j["toasts"] = nlohmann::json::array();
  for (const auto& t : toasts) ts.push_back({{"text", t.text}, {"level", t.level}});
  j["page"] = canvas.page;
  j["next_id"] = canvas.next_id;
  j["fit_pending"] = prefs.fit_pending;
  auto& pages = j["pages"] = nlohmann::json::array();
  for (const auto& p : canvas.pages) {
    nlohmann::json pj;
    pj["id"] = p.id;
    pj["name"] = p.name;
    pj["cam"] = {p.cam.pos.x, p.cam.pos.y, p.cam.zoom};
    auto& nodes = pj["nodes"] = nlohmann::json::array();
    for (const auto& n : p.nodes)
      nodes.push_back({{"id", n.id},
                       {"parent", n.parent ? nlohmann::json(*n.parent) : nlohmann::json(nullptr)},
                       {"kind", std::string(doc::kind_name(n.kind))},
                       {"name", n.name},
                       {"path", n.path},
                       {"text", n.text},
                       {"status", std::string(doc::status_name(n.status.variant))},
                       {"owner", n.owner},
                       {"shared_input", n.shared_input},
                       {"rect", {n.rect.min.x, n.rect.min.y, n.rect.max.x, n.rect.max.y}}});
    // Moved in only once its nodes are filled, since pj is given up here.
    pages.push_back(std::move(pj));
  }
  j["selection"] = canvas.selection;
  // An unset optional is written as null, so the key is present either way.
  j["focused"] = canvas.focused_terminal ? nlohmann::json(*canvas.focused_terminal) : nlohmann::json(nullptr);
  j["goto_line"] = panels.goto_line ? nlohmann::json({panels.goto_line->first, panels.goto_line->second})
                                    : nlohmann::json(nullptr);
  describe_inspector(j["inspector"]);
  j["key_stored"] = device.key_stored;
  j["saving"] = saving.save_thread.has_value();
  auto& ag = j["agents"] = nlohmann::json::array();
  for (const auto& [label, cmd] : cards.agents) ag.push_back({label, cmd});
  // Without a context both keys are left out, not null; "maximised" also needs its callback to be
  // set.
  if (auto* c = shell.ctx.get()) {
    j["frames"] = c->frames;
    if (c->window().maximised) j["maximised"] = c->window().maximised();
  }
  {
    std::string share_json;
    share_describe(share_json);
    // With exceptions off, malformed text yields a discarded value instead of throwing.
    j["share"] = nlohmann::json::parse(share_json, nullptr, false);
  }
  // Invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ui
