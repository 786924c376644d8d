// The inspector panel's drawing, its part of the state report and the
// opening of a changed file beside its terminal.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/file.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/chrome/inspector_panel.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/canvas/card.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/canvas/geometry.hpp"
#include "ui/kit/icons.hpp"
#include "ui/live/sections.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/theme.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/kit/text_field.hpp"

namespace ui::chrome {
namespace {

using paint::Family;

// Only an agent's icon depends on the command. The switch has no default, and the last return
// serves a value outside the enum.
icons::Icon kind_icon(doc::Kind kind, std::string_view command) {
  switch (kind) {
    case doc::Kind::Zone: return icons::Icon::SquareDashed;
    case doc::Kind::Note: return icons::Icon::StickyNote;
    case doc::Kind::Terminal: return icons::Icon::SquareTerminal;
    case doc::Kind::File: return icons::Icon::FileCode;
    case doc::Kind::Agent: return icons::for_agent(command);
  }
  return icons::Icon::SquareDashed;
}

icons::Icon act_icon(Act a) {
  switch (a) {
    case Act::Restart: return icons::Icon::RotateCcw;
    case Act::Stop: return icons::Icon::Square;
    case Act::Save: return icons::Icon::Save;
    case Act::ZoomTo: return icons::Icon::Maximize;
    case Act::Duplicate: return icons::Icon::Copy;
    case Act::Delete: return icons::Icon::Trash;
  }
  return icons::Icon::Square;
}

// Faint leaves the switch for the final return, which also catches a value outside the enum.
ImU32 tone_of(Tone tone, const paint::Tones& t) {
  switch (tone) {
    case Tone::Accent: return t.accent;
    case Tone::Green: return t.green;
    case Tone::Red: return t.red;
    case Tone::Amber: return t.amber;
    case Tone::Faint: break;
  }
  return t.text_faint;
}

// cy is the line the text is centred on, not its top, so texts of different sizes line up when
// given the same cy. A text 14 high at cy 100 starts at 93.
void text_at(ImDrawList* dl, Family f, float size, float x, float cy, ImU32 colour, std::string_view s) {
  const ImVec2 ts = paint::text_size(f, size, s.data(), s.data() + s.size());
  theme::add_text(dl, paint::font(f, size), size, ImVec2(x, cy - ts.y / 2), colour, s);
}

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// The status chip: the word's width + 22 wide, 20 high.
void status_chip(const Chip& chip) {
  auto t = paint::tones();
  const ImU32 c = tone_of(chip.tone, t);
  // The 22 beyond the word is 16 before it, holding the dot that spans 6 to 12, and 6 after it.
  const float ww = paint::text_size(Family::Medium, 11.5f, chip.word.data(), chip.word.data() + chip.word.size()).x;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + ww + 22, min.y + 20);
  ImGui::Dummy(ImVec2(ww + 22, 20));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, paint::scale(c, 0.12f), 10.0f);
  const float cy = (min.y + max.y) / 2;
  dl->AddCircleFilled(ImVec2(min.x + 9, cy), 3.0f, c, 12);
  text_at(dl, Family::Medium, 11.5f, min.x + 16, cy, c, chip.word);
}

// The row of action buttons; the clicked one, if any.
std::optional<Act> action_row(const std::vector<Act>& acts) {
  std::optional<Act> chosen;
  auto t = paint::tones();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
  const float n = float(acts.size());
  // Equal widths after taking off the 6-wide gaps, rounded down so that the row never runs past
  // the panel: four buttons in 300 give (300 - 18) / 4 = 70.5, so 70 each.
  const float w = std::floor((ImGui::GetContentRegionAvail().x - 6 * (n - 1)) / n);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < acts.size(); ++i) {
    if (i) ImGui::SameLine();
    const std::string label = act_label(acts[i]);
    // The ID comes from the action, not its position, so a button keeps its identity when the
    // card's status changes which buttons stand before it.
    ImGui::PushID(int(acts[i]));
    const bool clicked = ImGui::InvisibleButton("act", ImVec2(w, 34));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    dl->AddRectFilled(min, max, hovered ? t.fill_hover : t.surface, 8.0f);
    ImU32 ink = hovered ? (acts[i] == Act::Delete ? t.red : t.foreground) : t.text_quiet;
    paint::icon(dl, min, max, std::uint8_t(act_icon(acts[i])), ink, 16.0f);
    if (hovered) widgets::set_tooltip(label);
    if (clicked) chosen = acts[i];
    // The label is cut at its first space, which drops the shortcut: "Save  Ctrl+S" is noted as
    // "act:Save". A label without a space is kept whole.
    spot("act:" + std::string(label.substr(0, label.find(' '))), min, max);
  }
  ImGui::PopStyleVar();
  return chosen;
}

}  // namespace

// The qualified name is needed: a plain people_on would find this method and not the free function
// that holds the rule.
std::vector<Person> Inspector::people_on(std::uint64_t page, std::uint64_t card, const doc::Rect& rect) const {
  return chrome::people_on(host_.peers(), page, card, rect);
}

// The id is looked up as well as counted, because the selection may name a card that is not on the
// current page.
bool Inspector::showing() const {
  const auto& selection = host_.selection();
  return host_.switched_on() && selection.size() == 1 && host_.current_page().find(selection[0]) != nullptr;
}

bool Inspector::command(std::string_view command) {
  (void)command;
  return false;
}

// Draws the panel for the one selected card, and nothing when none or several are selected. The
// boxes show a copy of the card taken at the start; edits go through edit(), which finds the card
// on the page again. An action button's click is held in chosen until every ImGui scope is closed,
// as it may delete the card being drawn. shown_, git_ and outline_ keep what describe() later
// reports.
void Inspector::ui() {
  doc::Page& page = host_.current_page();
  const auto& selection = host_.selection();
  doc::Node* live_card = selection.size() == 1 ? page.find(selection[0]) : nullptr;
  // Cleared before the early return, so that describe() does not report a card from an earlier
  // frame.
  shown_.reset();
  if (!live_card) return;
  shown_ = live_card->id;
  // All reading is done on a copy taken now, all writing on the page. The
  // text (up to 4 MB for a file) is read in place instead of copied each
  // frame; it is only replaced by Revert, after its last use.
  std::string text = std::move(live_card->text);
  // The node is copied while its text is moved out, and the text goes back on the next line before
  // anything else can read the page. The copy's own text is therefore not usable; read card_text
  // instead.
  const doc::Node card = *live_card;
  live_card->text = std::move(text);
  // A view into the page's node, valid only until that text or the node itself changes. The
  // outline lookup is its one use.
  const std::string_view card_text = live_card->text;
  const std::uint64_t id = card.id;
  // Looks the card up on every write instead of keeping live_card, since host calls in between can
  // change the page. It gives null when the card is gone, so callers must test it and drop the
  // write.
  auto edit = [this, id]() -> doc::Node* { return host_.current_page().find(id); };

  const bool mine = card.owner == host_.my_peer();
  const base::Instant now = host_.ctx().clock().now();
  const auto term = host_.terms().find(id);
  const bool has_term = term != host_.terms().end();
  const bool working = has_term && is_working(card.status, term->second.last_output, now);
  const std::vector<Person> people = people_on(page.id, id, card.rect);
  std::optional<live::GitResult> changes;
  if (has_term && term->second.launch && !term->second.launch->cwd.empty()) {
    const std::filesystem::path dir(term->second.launch->cwd);
    std::error_code ec;
    // The overload with an error code doesn't throw: a folder that is missing or can't be read
    // counts as no directory, and changes stays empty.
    if (std::filesystem::is_directory(dir, ec)) {
      // No result yet still asks for a later repaint; only NoGit stops the asking.
      changes = live::GitWatch::get(git_, dir, host_.jobs(), now);
      // Come back when the next refresh is due, so the box follows the
      // folder while nothing else draws a frame.
      if (!(changes && changes->kind == live::GitResult::Kind::NoGit))
        host_.ctx().request_repaint_after(live::kRefreshSeconds + 0.05);
    }
  }

  auto t = paint::tones();
  // With no vertical spacing between items, the heights passed to gap() and the fixed row heights
  // are exact. It stays in force until after EndChild.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));

  // Header strip: a drag area, the title and the close button.
  {
    const ImVec2 p = ImGui::GetWindowPos();
    const float w = ImGui::GetWindowWidth();
    const float cy = p.y + 22 + 2;
    // The drag area stops 44 short of the right edge, 4 before the close button begins, so the two
    // never compete for a press.
    widgets::window_drag(p, ImVec2(p.x + w - 44, p.y + 44), "inspector-drag");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    text_at(dl, Family::Medium, 12.5f, p.x + 20, cy, t.text_quiet, "Details");
    ImGui::SetCursorScreenPos(ImVec2(p.x + w - 26 - 14, cy - 14));
    const bool close = ImGui::InvisibleButton("##inspector-close", ImVec2(28, 28));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 bmin = ImGui::GetItemRectMin(), bmax = ImGui::GetItemRectMax();
    if (hovered) {
      dl->AddRectFilled(bmin, bmax, t.fill_hover, 7.0f);
      widgets::set_tooltip(keys::with_shortcut("Hide details", keys::Action::ToggleInspector));
    }
    paint::icon(dl, bmin, bmax, std::uint8_t(icons::Icon::X), hovered ? t.foreground : t.text_quiet, 16.0f);
    if (close) host_.switch_off();
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 44));
  }

  // BeginChild reads the padding and background as it opens the child, so both are popped straight
  // after it and don't reach the widgets inside.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 6));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  const bool body_open = ImGui::BeginChild("##inspector-body", ImVec2(0, 0), false,
                                           ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  std::optional<Act> chosen;
  if (body_open) {
    // Widget IDs are tied to the card, so a half-finished edit in one card's name field doesn't
    // carry over to the next card selected. ImGui takes an int, so both halves of the id are
    // folded together: 0x100000002 gives 3.
    ImGui::PushID(static_cast<int>(id ^ (id >> 32)));
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // Card header: the kind tile, the name field, the kind and the chip.
    {
      const ImVec2 tile = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(40, 40));
      dl->AddRectFilled(tile, ImVec2(tile.x + 40, tile.y + 40), t.surface, 10.0f);
      paint::icon(dl, tile, ImVec2(tile.x + 40, tile.y + 40), std::uint8_t(kind_icon(card.kind, card.command)),
                  t.foreground, 18.0f);
      ImGui::SameLine(0, 4);
      ImGui::BeginGroup();
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 2));
      ImFont* heading = paint::font(Family::Semibold, 15.0f);
      // Falls back to the current font when the heading font is not available, as the next lines
      // read its size.
      if (!heading) heading = ImGui::GetFont();
      ImGui::PushFont(heading);
      // Scales whichever font was found to 15: one loaded at 30 gets a factor of 0.5. The scale
      // belongs to the window, so it must be set back to 1 before the other text is drawn.
      ImGui::SetWindowFontScale(15.0f / heading->FontSize);
      ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
      ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, t.fill_hover);
      ImGui::PushStyleColor(ImGuiCol_FrameBgActive, t.fill);
      ImGui::PushStyleColor(ImGuiCol_Text, t.foreground);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 2));
      ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
      ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
      std::string name = card.name;
      if (input_text("##name", name))
        if (doc::Node* n = edit()) n->name = name;
      spot("inspector:name", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      // The field takes the keyboard from a focused terminal or an open editor.
      if (ImGui::IsItemActivated()) host_.focus(std::nullopt);
      ImGui::PopStyleVar(2);
      ImGui::PopStyleColor(4);
      ImGui::SetWindowFontScale(1.0f);
      ImGui::PopFont();
      const std::string_view kind = doc::kind_name(card.kind);
      const ImVec2 kp = ImGui::GetCursorScreenPos();
      const float kw = paint::text_size(Family::Proportional, 12.5f, kind.data(), kind.data() + kind.size()).x;
      ImGui::Dummy(ImVec2(kw, 20));
      text_at(dl, Family::Proportional, 12.5f, kp.x, kp.y + 10, t.text_quiet, kind);
      // Two overloads meet here: the one taking kind and status decides whether there is a chip,
      // the one taking a Chip draws it. SameLine runs only with a chip, so without one the layout
      // is left alone.
      if (auto chip = status_chip(card.kind, card.status, working)) {
        ImGui::SameLine();
        status_chip(*chip);
      }
      ImGui::PopStyleVar();
      ImGui::EndGroup();
    }

    // The actions.
    gap(14);
    chosen = action_row(actions_for(card.kind, card.status));

    // Here now.
    if (!people.empty()) {
      gap(20);
      std::optional<std::uint32_t> jump;
      widgets::group("Here now", [&] {
        for (std::size_t i = 0; i < people.size(); ++i) {
          const Person& who = people[i];
          ImGui::PushID(int(i));
          widgets::Response r = live::list_row("person", 30.0f, i + 1 == people.size());
          ImGui::PopID();
          const float cy = (r.min.y + r.max.y) / 2;
          avatar::paint(dl, host_.peer_face(who.id), r.min.x + 8, cy, 9.0f);
          const float ww = paint::text_size(Family::Proportional, 11.5f, who.what.data(), who.what.data() + who.what.size()).x;
          text_at(dl, Family::Proportional, 11.5f, r.max.x - ww, cy, t.text_faint, who.what);
          // The name gets what the avatar's 22 and the word at the right, with a gap of 10, leave
          // over: in a row 280 wide with a word of 50 that is 198.
          const bool cut = widgets::text_fit(dl, who.name, Family::Proportional, 12.5f, t.foreground, r.min.x + 22, cy,
                                             r.max.x - r.min.x - 22 - (ww + 10));
          if (r.hovered)
            widgets::set_tooltip(cut ? who.name + "\nJump to their view" : std::string("Jump to their view"));
          if (r.clicked) jump = who.id;
        }
      });
      // The jump waits until the group is closed, so the list is drawn to its end from one state.
      if (jump) host_.jump_to_peer(*jump);
    }

    // The boxes of the card's kind.
    if (card.kind == doc::Kind::Zone || card.kind == doc::Kind::Note) {
      gap(20);
      widgets::group("Color", [&] {
        gap(8);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
        const auto& swatches = theme::tok::PALETTE.swatches;
        for (std::size_t i = 0; i < swatches.size(); ++i) {
          if (i) ImGui::SameLine();
          ImGui::PushID(int(i));
          const bool clicked = ImGui::InvisibleButton("swatch", ImVec2(24, 24));
          ImGui::PopID();
          const ImVec2 min = ImGui::GetItemRectMin();
          const ImVec2 c(min.x + 12, min.y + 12);
          // The ring is a larger disc painted first, with the colour's disc of radius 7 on top.
          // Selection wins over hover, and a colour index beyond the palette marks no swatch.
          if (card.color == i)
            dl->AddCircleFilled(c, 12.0f, t.fill, 24);
          else if (ImGui::IsItemHovered())
            dl->AddCircleFilled(c, 12.0f, t.fill_hover, 24);
          dl->AddCircleFilled(c, 7.0f, theme::col(swatches[i]), 24);
          if (clicked)
            if (doc::Node* n = edit()) n->color = std::uint8_t(i);
        }
        ImGui::PopStyleVar();
        gap(8);
      });
      std::vector<const doc::Node*> children;
      // The pointers lead into page.nodes and hold only while no card is added or removed, which
      // is why a click below keeps the child's id and not its pointer.
      if (card.kind == doc::Kind::Zone)
        for (const doc::Node& n : page.nodes)
          if (n.parent == id) children.push_back(&n);
      if (!children.empty()) {
        gap(20);
        std::optional<std::uint64_t> picked;
        // At most 48 rows are drawn, but the heading counts all children: a zone with 60 shows
        // "60" above 48 rows. The last-row flag follows the rows drawn.
        const std::size_t shown = std::min<std::size_t>(children.size(), 48);
        widgets::group("Inside \xC2\xB7 " + std::to_string(children.size()), [&] {
          for (std::size_t i = 0; i < shown; ++i) {
            const doc::Node& child = *children[i];
            ImGui::PushID(int(i));
            widgets::Response r = live::list_row("child", 30.0f, i + 1 == shown);
            ImGui::PopID();
            live::note_row("child:" + std::to_string(child.id), r);
            const float cy = (r.min.y + r.max.y) / 2;
            paint::icon(dl, ImVec2(r.min.x, cy - 8), ImVec2(r.min.x + 16, cy + 8),
                        std::uint8_t(kind_icon(child.kind, child.command)), t.text_quiet, 13.0f);
            const bool cut = widgets::text_fit(dl, child.name, Family::Proportional, 12.5f, t.foreground, r.min.x + 22,
                                               cy, r.max.x - r.min.x - 22);
            if (cut && r.hovered) widgets::set_tooltip(child.name);
            if (r.clicked) picked = child.id;
          }
        });
        if (picked) {
          // The rest of this frame still draws the zone from its copy; the child's details appear
          // on the next call.
          host_.selection() = {*picked};
          host_.reveal(*picked);
        }
      }
    } else if (card.kind == doc::Kind::File) {
      // Looked up before the File box, which reads its line count from the same outline_ object.
      const auto& items = outline_.lookup(id, card_text, card.path);
      gap(20);
      widgets::group("File", [&] {
        widgets::kv("Path", card.path, true, false);
        widgets::kv("Lines", std::to_string(outline_.lines), false, false);
        widgets::kv("Owner", host_.owner_name(card.owner), false, true);
      });
      if (!items->empty()) {
        gap(20);
        if (auto line = live::outline_section(*items)) {
          host_.go_to_line(id, *line);
          host_.focus(id);
          host_.reveal(id);
        }
      }
      // Only the owner of a file with unsaved changes gets these buttons. They share the width
      // less the gap of 8: 288 gives 140 each.
      if (mine && card.status.variant == doc::Status::Modified) {
        gap(10);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
        const float half = (ImGui::GetContentRegionAvail().x - 8) / 2;
        const bool save = widgets::primary("Save", half).clicked;
        ImGui::SameLine();
        const bool revert = widgets::secondary("Revert", half).clicked;
        ImGui::PopStyleVar();
        if (save) host_.process_action(id, terminal::Action::Save);
        if (revert) {
          auto& open_files = host_.open_files();
          auto entry = open_files.find(id);
          // Revert works only for a file in the host's open files. When the disk read fails, both
          // the entry and the card keep their text.
          if (entry != open_files.end())
            if (auto disk = base::read_file(entry->second.first)) {
              // The entry takes a copy first, because the next line moves the text into the card;
              // in the other order the entry would get a moved-from string.
              entry->second.second = *disk;
              if (doc::Node* n = edit()) n->text = std::move(*disk);
            }
        }
      }
    } else {
      gap(20);
      widgets::group("Process", [&] {
        widgets::kv("Owner", host_.owner_name(card.owner), false, false);
        if (card.command.empty())
          widgets::kv("Command", "Login shell", false, false);
        else
          widgets::kv("Command", card.command, true, false);
        widgets::kv("Directory", canvas::short_path(card.path, std::getenv("HOME")), true, true);
      });
      // The box is left out without a result or outside a repository; NoGit still reaches
      // changes_section.
      if (changes && changes->kind != live::GitResult::Kind::NoRepo) {
        gap(20);
        // Opening a file may add a card to the page, so the rectangle and parent come from the
        // copy, and the Sharing box below finds its card by id again.
        if (auto file = live::changes_section(*changes)) open_changed_file(*file, card.rect, card.parent);
      }
      gap(20);
      widgets::group("Sharing", [&] {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        text_at(dl, Family::Proportional, 13.5f, p.x, p.y + 20, t.foreground, "Collaborators can type");
        ImGui::SetCursorScreenPos(ImVec2(p.x + w - 32, p.y + 11));
        // The switch flips a local value, which is written to the page only when it reports a
        // change.
        bool shared = card.shared_input;
        if (widgets::switch_(shared, mine).changed)
          if (doc::Node* n = edit()) n->shared_input = shared;
        // The label and switch were placed by hand, so the cursor goes back to the row's start and
        // one 40-high item claims the space; the layout then doesn't depend on the switch's own
        // size.
        ImGui::SetCursorScreenPos(p);
        ImGui::Dummy(ImVec2(w, 40));
      });
      gap(8);
      // The owner reads the same note whether typing is allowed or not; for others it depends on
      // shared_input.
      const char* note = mine ? "Everyone sees this terminal live. Allowing typing runs their commands on your computer."
                         : card.shared_input ? "The owner lets you type here. Commands run on their computer."
                                             : "View only. The owner can let you type.";
      widgets::para(note, Family::Proportional, 11.5f, t.text_faint);
    }
    gap(14);  // with the window padding, 20 below the body
    ImGui::PopID();
  }
  // EndChild is due even when BeginChild returned false, so it stands outside the body_open block.
  ImGui::EndChild();
  ImGui::PopStyleVar();

  // The chosen action, once the whole body is drawn.
  if (!chosen) return;
  switch (*chosen) {
    // There is no separate restart action: the button sends Start for both a stopped and a running
    // process.
    case Act::Restart: host_.process_action(id, terminal::Action::Start); break;
    case Act::Stop: host_.process_action(id, terminal::Action::Stop); break;
    case Act::Save: host_.process_action(id, terminal::Action::Save); break;
    case Act::ZoomTo: host_.zoom_to(card.rect); break;
    case Act::Duplicate:
      // Duplicate and Delete act on the host's selection, not on id. The two agree because the
      // panel is drawn only while this card alone is selected.
      host_.duplicate_selection();
      break;
    case Act::Delete: host_.delete_selection(); break;
  }
}

// Shows a file from the changes list without opening it twice: a File card with the same path on
// the current page is revealed, and only when there is none is a new card opened beside the
// terminal, under the parent given. A file outside the workspace folder gets a toast and nothing
// else.
void Inspector::open_changed_file(const std::filesystem::path& file, const doc::Rect& terminal,
                            std::optional<std::uint64_t> parent) {
  auto rel = inside_workspace(host_.root(), file);
  if (!rel) {
    host_.toast("That file is outside this workspace's folder", toast::Level::Plain);
    return;
  }
  // The generic form has forward slashes on every platform. The same text is compared with the
  // cards' paths and passed to open_file, so a card opened here can be found again next time.
  const std::string rel_text = rel->generic_string();
  for (const doc::Node& n : host_.current_page().nodes)
    if (n.kind == doc::Kind::File && n.path == rel_text) {
      host_.reveal(n.id);
      return;
    }
  auto [opened, id] = host_.open_file(rel_text, place_beside(host_.current_page(), terminal), parent);
  // The view moves only when the open succeeded and gave a card id.
  if (opened && id) host_.reveal(*id);
}

// Reports what ui() last drew, so shown_ must have been set by a drawn frame, while showing()
// checks that the selection still fits. If either fails, the output is null instead of an object
// with missing keys.
void Inspector::describe(nlohmann::json& out) const {
  if (!showing() || !shown_) {
    out = nullptr;
    return;
  }
  out["card"] = *shown_;
  if (git_) {
    out["git_dir"] = git_->dir().string();
    // Without a result yet, the "git" key is left out, which differs from "none", the word for a
    // result that is neither Repo nor NoGit.
    if (auto r = git_->result()) {
      out["git"] = r->kind == live::GitResult::Kind::Repo ? "repo" : r->kind == live::GitResult::Kind::NoGit ? "no-git" : "none";
      if (r->changes) {
        out["branch"] = r->changes->branch;
        auto& files = out["files"] = nlohmann::json::array();
        // Each file becomes a two-element array of its letter, turned into a string, and its path,
        // such as ["M", "src/a.cpp"].
        for (const auto& f : r->changes->files) files.push_back({std::string(1, f.letter), f.path});
      }
    }
  }
  out["outline"] = outline_.items->size();
}

}  // namespace ui::chrome
