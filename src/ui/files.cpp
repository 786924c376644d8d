// The workspace folder and file cards: switching folders, the folder picker,
// the list of the folder's files and opening one as a card.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

#include "platform/dialog.hpp"
#include "ui/app.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/store/persist.hpp"

namespace ui {

void App::open_workspace(const std::filesystem::path& folder) {
  // Sharing is not part of this build, so no session can be running here.
  if (persist::same_folder(folder, canvas.root)) return;
  autosave(true);
  // The old folder stays held until its last write has landed.
  saving.leave_folder(*jobs);
  // The old folder's terminals end here: card ids start again with the new
  // folder, so a kept terminal would stand in for a new card of the same id.
  cards.terms.clear();
  cards.term_selection.reset();
  cards.open_files.clear();
  cards.file_list.reset();
  canvas.selection.clear();
  canvas.focused_terminal.reset();
  canvas.root = folder;
  doc::Page main;
  main.id = 0;
  main.name = "Main";
  canvas.pages = {std::move(main)};
  canvas.page = 0;
  canvas.next_id = 1;
  if (!restore()) {
    sample();
    prefs.fit_pending = true;
  }
  canvas.selection.clear();
  canvas.focused_terminal.reset();
  current_page().fix_orders();
  undo.undo_snapshot = current_page();
  if (live) persist::remember(folder);
}

void App::pick_workspace() {
  if (cards.folder_pick) return;  // the dialog is already open
  // The dialog waits for the person, so it runs off the GUI thread.
  cards.folder_pick = jobs->run([start = canvas.root] { return platform::dialog::pick_folder("Open folder", start); });
}

void App::poll_folder_pick() {
  if (!cards.folder_pick.done()) return;
  auto r = cards.folder_pick.take();
  if (!r) return;  // the dialog's job failed: nothing was chosen
  if (!*r) {
    if (r->error().kind == base::ErrorKind::Unavailable) open_chooser(chooser::Want::Folder);
    else push_toast(r->error().message, toast::Level::Error);
  } else if (**r) {
    std::error_code ec;
    auto canon = std::filesystem::canonical(***r, ec);
    open_workspace(ec ? ***r : canon);
  }
}

void App::open_chooser(chooser::Want want) {
  chooser::Chooser c;
  c.want = want;
  const char* home = std::getenv("HOME");
  c.home = home ? home : "";
  if (want == chooser::Want::Folder) {
    c.title = "Open folder";
    c.action = "Open";
    c.text = canvas.root.string() + "/";
    c.recent = persist::recent_folders();
  } else {
    c.title = "Import a theme";
    c.action = "Import";
    c.text = "~/";
  }
  if (ImGui::GetCurrentContext()) ImGui::ClearActiveID();
  cards.chooser = std::move(c);
}

void App::chooser_ui() {
  if (!cards.chooser) return;
  auto closed = chooser::draw(*cards.chooser);
  if (!closed) return;
  const chooser::Want want = cards.chooser->want;
  cards.chooser.reset();
  if (!closed->chosen) return;
  if (want == chooser::Want::ThemeFile) {
    looks.imported_theme(*closed->chosen);
    return;
  }
  std::error_code ec;
  auto canon = std::filesystem::canonical(*closed->chosen, ec);
  open_workspace(ec ? *closed->chosen : canon);
}

const std::vector<std::string>& App::files() {
  if (!cards.file_list) cards.file_list = persist::list_files(canvas.root);
  return *cards.file_list;
}

std::pair<bool, std::optional<std::uint64_t>> App::open_file(std::string_view rel, const doc::Rect& rect,
                                                            std::optional<std::uint64_t> parent) {
  auto read = persist::read_workspace_file(canvas.root, rel);
  if (!read) {
    if (read.error().why == persist::FileRefusal::TooLarge)
      push_toast(std::string(rel) + " is larger than 4 MB", toast::Level::Plain);
    else
      push_toast("Can't open " + std::string(rel) + ": " + read.error().message, toast::Level::Error);
    return {false, std::nullopt};
  }
  doc::Page& page = current_page();
  canvas::Desk desk{page, canvas.selection, canvas.focused_terminal, canvas.next_id, 0};
  auto id = canvas::add_node(desk, doc::Kind::File, rect, parent);
  if (auto* n = page.find(id)) {
    std::filesystem::path rp(rel);
    auto fname = rp.filename();
    n->name = fname.empty() || fname == "." || fname == ".." ? std::string(rel) : fname.string();
    n->text = read->text;
    n->path = std::string(rel);
  }
  cards.open_files[id] = {read->path, std::move(read->text)};
  return {true, id};
}

void App::open_file_here(std::string_view rel) {
  doc::Page& page = current_page();
  // The new card is selected alone: placed and revealed beside the inspector.
  const canvas::Screen view = canvas_rect_for_new_card();
  doc::Rect rect = canvas::free_spot(page, page.cam, view, {640, 520});
  doc::Vec2 centre{(rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2};
  auto parent = page.zone_at(centre, {});
  auto [opened, id] = open_file(rel, rect, parent);
  if (!opened || !id) return;
  if (auto target = canvas::reveal_target(current_page(), current_page().cam, view, *id))
    fly = Flight{current_page().cam, *target, shell.ctx->clock().now()};
}

}  // namespace ui
