#include "ui/store/canvas_read.hpp"

#include <string_view>

#include "doc/lib.hpp"

namespace ui::store {

namespace {
// The starter note of early versions, dropped when a canvas is read.
constexpr std::string_view kOldWelcome = "Everything on this canvas is a component.";
}  // namespace

CanvasRead read_canvas(const std::filesystem::path& root, bool live) {
  CanvasRead r;
  r.root = root;
  // The lock first: once it is held, nobody else writes the file read below.
  if (live)
    if (auto file = persist::path_for(root)) r.lock = persist::CanvasLock::acquire(*file);
  r.loaded = persist::load_saved(root);
  if (r.loaded.kind != persist::LoadKind::Loaded) return r;
  auto& pages = r.loaded.saved.pages;
  if (live) r.people = share::read_people(share::people_path());
  for (auto& page : pages)
    std::erase_if(page.nodes, [](const doc::Node& n) {
      return n.kind == doc::Kind::Note && std::string_view(n.text).starts_with(kOldWelcome);
    });
  for (auto& page : pages)
    for (auto& n : page.nodes) {
      n.owner = r.people ? r.people->owner_after_load(n.owner) : 0;
      n.shared_input = false;
      // Terminals come back stopped; plain shells start again once the
      // first frame is drawn, agents and commands wait for the user.
      if (doc::is_terminal(n.kind)) n.status = doc::Status::Offline;
      if (n.kind == doc::Kind::Terminal && n.command.empty()) r.shells.push_back(n.id);
    }
  for (auto& page : pages)
    for (auto& n : page.nodes) {
      if (n.kind != doc::Kind::File) continue;
      auto read = persist::read_workspace_file(root, n.path);
      if (read) {
        // A card closed with unsaved changes keeps them: the file's text is
        // the snapshot it is compared with, so the card shows "Unsaved".
        if (n.status == doc::Status::Modified && n.text != read->text) {
          r.kept_unsaved.push_back(n.name);
        } else {
          n.text = read->text;
          n.status = doc::Status::Idle;
        }
        r.open_files[n.id] = {read->path, std::move(read->text)};
      } else if (read.error().why == persist::FileRefusal::OutsideWorkspace) {
        r.refused.emplace_back(n.path, read.error().message);
      }
    }
  return r;
}

}  // namespace ui::store
