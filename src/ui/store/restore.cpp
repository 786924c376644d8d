// The workspace's canvas file: when it is written, how it is read back, and
// the starter page.
#include <filesystem>

#include "ui/app.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/store/persist.hpp"

namespace ui {

void App::collect_saves() {
  if (auto failure = saving.collect()) push_toast(std::move(*failure), toast::Level::Error);
}

void App::autosave(bool force) {
  collect_saves();
  if (!live) return;
  // A guest on another computer's canvas never touches its own file: the
  // pages on screen are the host's, and writing them would replace the
  // guest's own canvas.
  if (sharing.session() && !sharing.hosting()) return;
  saving.save({canvas.root, canvas.next_id, canvas.page, canvas.pages}, force, *jobs, *shell.ctx);
}

bool App::restore() { return restore_from(store::read_canvas(canvas.root, live)); }

bool App::restore_from(store::CanvasRead read) {
  if (read.people) sharing.set_hosted(std::move(*read.people));
  shells_to_start.clear();  // card ids of the canvas this replaces
  if (live) {
    saving.hold(std::move(read.lock));
    if (saving.held_elsewhere())
      push_toast("This folder is open in another window, which saves its canvas. Changes made here won't be saved.",
                 toast::Level::Error);
  }
  persist::Loaded& loaded = read.loaded;
  if (loaded.kind == persist::LoadKind::Missing) return false;
  if (loaded.kind == persist::LoadKind::Unusable) {
    // A damaged file is kept, under a clear name, instead of being replaced by
    // the starter page at the next save.
    // The window that holds the folder decides what becomes of its file.
    if (loaded.from == persist::path_for(canvas.root) && !saving.held_elsewhere()) {
      if (auto aside = persist::set_aside(loaded.from))
        push_toast("This folder's canvas couldn't be read. It was kept as " + aside->filename().string() +
                       " and a new canvas was started.",
                   toast::Level::Error);
      else
        push_toast("This folder's canvas couldn't be read, and couldn't be set aside either.", toast::Level::Error);
    }
    return false;
  }
  persist::Saved& s = loaded.saved;
  canvas.pages = std::move(s.pages);
  canvas.page = std::size_t(std::min<std::uint64_t>(s.page, canvas.pages.size() - 1));
  canvas.next_id = s.next_id;
  prefs.fit_pending = false;
  shells_to_start = std::move(read.shells);
  for (auto& [id, file] : read.open_files) cards.open_files[id] = std::move(file);
  if (!read.kept_unsaved.empty()) {
    std::string names;
    for (std::size_t i = 0; i < read.kept_unsaved.size() && i < 3; ++i)
      names += (i ? ", " : "") + read.kept_unsaved[i];
    if (read.kept_unsaved.size() > 3) names += " (and " + std::to_string(read.kept_unsaved.size() - 3) + " more)";
    push_toast("Your unsaved changes to " + names + " are kept. " + keys::shortcut_text(keys::Action::Save) +
                   " on the card saves them.",
               toast::Level::Plain);
  }
  const auto& refused = read.refused;
  if (!refused.empty())
    push_toast("Can't open " + refused.front().first + ": " + refused.front().second +
                   (refused.size() > 1 ? " (and " + std::to_string(refused.size() - 1) + " more)" : ""),
               toast::Level::Error);
  return true;
}

void App::start_restored_shells() {
  if (shells_to_start.empty()) return;
  if (!frame_drawn) {
    shell.ctx->request_repaint();  // the next frame starts the first of them
    return;
  }
  // Each start is a process spawn on this thread: a few a frame keep the
  // window answering while a large canvas brings its shells back.
  constexpr std::size_t kPerFrame = 4;
  const std::size_t n = std::min(kPerFrame, shells_to_start.size());
  const std::vector<std::uint64_t> now(shells_to_start.begin(), shells_to_start.begin() + std::ptrdiff_t(n));
  shells_to_start.erase(shells_to_start.begin(), shells_to_start.begin() + std::ptrdiff_t(n));
  for (std::uint64_t id : now) {
    // Still a stopped plain shell: not deleted, started by hand or given a
    // command in the meantime.
    const doc::Node* card = nullptr;
    for (const auto& page : canvas.pages)
      if ((card = page.find(id))) break;
    if (card && card->kind == doc::Kind::Terminal && card->command.empty() &&
        card->status.variant == doc::Status::Offline)
      run_action(id, terminal::Action::Start);
  }
  if (!shells_to_start.empty()) shell.ctx->request_repaint();
}

void App::sample() {
  doc::Page& page = current_page();
  canvas::Desk desk{page, canvas.selection, canvas.focused_terminal, canvas.next_id, 0};
  auto zone = canvas::add_node(desk, doc::Kind::Zone, {{-40, -40}, {1480, 480}}, std::nullopt);
  if (auto* z = page.find(zone)) z->name = "Workspace";
  // A plain terminal running the login shell at once.
  start_new_terminal(canvas::add_node(desk, doc::Kind::Terminal, {{0, 0}, {720, 440}}, zone));
  for (const char* name : {"README.md", "Cargo.toml", "package.json"}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(canvas.root / name, ec)) continue;
    open_file(name, {{760, 0}, {1440, 440}}, zone);
    break;
  }
  // Fit the zone around its direct children, 40 on every side.
  doc::Page& p = current_page();
  std::optional<doc::Rect> box;
  for (const auto& n : p.nodes) {
    if (n.parent != zone) continue;
    auto grow = [](float a, float b, bool lo) { return std::isnan(b) ? a : (lo ? std::min(a, b) : std::max(a, b)); };
    if (!box) {
      box = n.rect;
      continue;
    }
    box->min.x = grow(box->min.x, n.rect.min.x, true);
    box->min.y = grow(box->min.y, n.rect.min.y, true);
    box->max.x = grow(box->max.x, n.rect.max.x, false);
    box->max.y = grow(box->max.y, n.rect.max.y, false);
  }
  if (auto* z = p.find(zone); z && box) z->rect = {{box->min.x - 40, box->min.y - 40}, {box->max.x + 40, box->max.y + 40}};
  prefs.fit_pending = true;
}

}  // namespace ui
