// The state report for the GUI test harness.
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "ui/app.hpp"
#include "ui/canvas/card.hpp"
#include "ui/canvas/geometry.hpp"
#include "ui/canvas/text_rows.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/missing_glyphs.hpp"
#include "ui/kit/widgets.hpp"

namespace ui {

std::string App::describe_for_tests() const {
  nlohmann::json j;
  j["root"] = canvas.root.string();
  j["view"] = {canvas.view.x0, canvas.view.y0, canvas.view.x1, canvas.view.y1};
  j["show_sidebar"] = prefs.show_sidebar;
  j["show_inspector"] = prefs.show_inspector;
  j["tool"] = int(prefs.tool);
  j["my_name"] = accounts.my_name();
  j["share_note"] = sharing.note();
  auto& ts = j["toasts"] = nlohmann::json::array();
  for (const auto& t : toasts) ts.push_back({{"text", t.text}, {"level", int(t.level)}});
  j["page"] = canvas.page;
  // The toolkit's windows drawn last frame, back to front (what covers
  // what), and the tooltip's place when one shows.
  j["overlays"] = nlohmann::json::array();
  j["tooltip"] = nullptr;
  j["tooltip_text"] = widgets::last_tooltip();
  if (ImGuiContext* g = ImGui::GetCurrentContext()) {
    for (ImGuiWindow* w : g->Windows) {
      if (!w->Active || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
      j["overlays"].push_back(w->Name);
      if (w->Flags & ImGuiWindowFlags_Tooltip)
        j["tooltip"] = {w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    }
  }
  if (const auto& c = cards.chooser)
    j["chooser"] = {{"title", c->title}, {"text", c->text}, {"matches", c->found}, {"error", c->error}};
  else
    j["chooser"] = nullptr;
  for (const Area* area : areas()) area->describe(area->report_at_top() ? j : j[std::string(area->name())]);
  j["my_style"] = ::avatar::style::to_json_text(accounts.my_style());
  j["next_id"] = canvas.next_id;
  j["fit_pending"] = prefs.fit_pending;
  {
    const theme::FontStatus f = theme::font_status();
    j["fonts"] = {{"builds", f.builds},   {"from_cache", f.from_cache}, {"building", f.building},
                  {"fonts", f.fonts},     {"glyphs", f.glyphs},         {"pending", f.pending},
                  {"unavailable", f.unavailable}, {"width", f.width},   {"height", f.height},
                  {"interface_missing", paint::missing_last_frame()}};
    j["editing"] = canvas.editing ? nlohmann::json(*canvas.editing) : nlohmann::json(nullptr);
    // The notes of the current page as painted at this zoom: the baked size
    // their text is drawn from, how many characters would show as "?", and
    // its rows: how many, the widest as drawn and the width they have.
    auto& notes = j["fonts"]["notes"] = nlohmann::json::array();
    if (canvas.page < canvas.pages.size()) {
      const doc::Page& pg = canvas.pages[canvas.page];
      const float z = pg.cam.zoom;
      const float size = canvas::font_size(14 * z);
      const ImFont* nf = theme::font(theme::Family::Proportional, size);
      for (const auto& n : pg.nodes) {
        if (n.kind != doc::Kind::Note) continue;
        const float room = canvas::note_wrap_width((n.rect.max.x - n.rect.min.x) * z, z);
        std::size_t rows = 0;
        float widest = 0;
        if (nf) {
          const std::string_view text = n.text;
          for (const auto& r : canvas::text_rows(*nf, size, text, room)) {
            std::string_view row = text.substr(r.start, r.end - r.start);
            row = row.substr(0, row.find_last_not_of(" \t\n") + 1);
            widest = std::max(widest, theme::text_extent(nf, size, row).x);
            ++rows;
          }
        }
        notes.push_back({{"id", n.id}, {"size", size}, {"baked", nf ? nf->FontSize : 0.0f},
                         {"missing", theme::missing_chars(nf, n.text)}, {"rows", rows}, {"widest", widest},
                         {"room", room}});
      }
    }
  }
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
                       {"owner_face", n.owner == sharing.my_peer() ? std::string() : sharing.peer_face(n.owner)},
                       {"shared_input", n.shared_input},
                       {"rect", {n.rect.min.x, n.rect.min.y, n.rect.max.x, n.rect.max.y}}});
    pages.push_back(std::move(pj));
  }
  j["selection"] = canvas.selection;
  j["focused"] = canvas.focused_terminal ? nlohmann::json(*canvas.focused_terminal) : nlohmann::json(nullptr);
  if (const auto& c = cv.confirm_shown)
    j["confirm"] = {{"card", c->card}, {"shown", c->shown}, {"window", c->window}, {"run", c->run}, {"cancel", c->cancel}};
  else
    j["confirm"] = nullptr;
  // The looks' part also carries self-update's state and what a restart
  // would close.
  j["looks"]["terminals"] = cards.terms.size();
  self_update.describe(j["looks"], shell.ctx->clock().now());
  // The open editor and what each terminal shows.
  j["editing"] = canvas.editing ? nlohmann::json(*canvas.editing) : nlohmann::json(nullptr);
  auto& terms = j["terms"] = nlohmann::json::object();
  // Reading a screen refreshes the emulator's cached snapshot, nothing else.
  for (auto& [id, t] : const_cast<terminal::Terms&>(cards.terms)) {
    const ::term::Screen& s = t.parser.screen();
    auto& rows = terms[std::to_string(id)]["rows"] = nlohmann::json::array();
    for (int r = 0; r < s.rows; ++r) {
      std::string line;
      for (int c = 0; c < s.cols; ++c)
        if (!s.at(r, c).wide_cont) line += s.at(r, c).blank() ? std::string_view(" ") : s.at(r, c).str();
      line.erase(line.find_last_not_of(' ') + 1);
      rows.push_back(std::move(line));
    }
    terms[std::to_string(id)]["running"] = t.running();
  }
  j["key_stored"] = accounts.key_stored();
  // What may still change without input: the tests wait on these, never on
  // the clock, to know that nothing more will happen.
  saving.describe(j);
  j["flight"] = fly.has_value();
  j["toasts_held"] = hold_toasts;
  {
    const theme::FontStatus f = theme::font_status();
    j["jobs"] = {{"running", jobs->running()},
                 {"save", saving.running()},
                 {"fonts", f.building || f.pending > 0},
                 {"theme_import", looks.importing()}};
  }
  auto& ag = j["agents"] = nlohmann::json::array();
  for (const auto& [label, cmd] : cards.agents) ag.push_back({label, cmd});
  if (auto* c = shell.ctx.get()) {
    j["frames"] = c->frames;
    j["drawn"] = {{"whole", c->frames_whole}, {"in_part", c->frames_in_part}, {"unchanged", c->frames_unchanged}};
    // Where the controls a test may click were drawn last frame, by name.
    auto& spots = j["spots"] = nlohmann::json::object();
    for (const auto& [name, r] : c->spots()) spots[name] = r;
    // The sharing controls and the first-run screens keep registries of
    // their own; they are reported with the rest.
    for (const Area* area : areas()) area->add_spots(spots);
    if (c->window().maximised) j["maximised"] = c->window().maximised();
  }
  j["text_input"] = ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
  j["popups"] = ImGui::GetCurrentContext() ? GImGui->OpenPopupStack.Size : 0;  // menus and dialogs open
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ui
