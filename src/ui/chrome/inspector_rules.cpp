// The inspector's rules that need no window.
#include <algorithm>

#include "ui/canvas/shortcut_labels.hpp"
#include "ui/chrome/inspector.hpp"
#include "ui/term/not_found.hpp"

namespace ui::chrome {

// The order of the result is fixed: a running terminal gives Restart, Stop, ZoomTo, Duplicate,
// Delete, and a file gives Save, ZoomTo, Duplicate, Delete. Restart is offered whatever a
// terminal's status, Stop only while it runs.
std::vector<Act> actions_for(doc::Kind kind, doc::Status status) {
  std::vector<Act> out;
  if (doc::is_terminal(kind)) {
    out.push_back(Act::Restart);
    if (status.variant == doc::Status::Running) out.push_back(Act::Stop);
  }
  if (kind == doc::Kind::File) out.push_back(Act::Save);
  out.insert(out.end(), {Act::ZoomTo, Act::Duplicate, Act::Delete});
  return out;
}

std::string act_label(Act a) {
  using keys::Action;
  switch (a) {
    case Act::Restart: return "Restart";
    case Act::Stop: return "Stop";
    case Act::Save: return keys::with_shortcut("Save", Action::Save);
    case Act::ZoomTo: return keys::with_shortcut("Zoom to", Action::ZoomSelection);
    case Act::Duplicate: return keys::with_shortcut("Duplicate", Action::Duplicate);
    case Act::Delete: return keys::with_shortcut("Delete", Action::Delete);
  }
  return {};
}

// With no output yet, or any status but Running, the answer is false. Output 1199 ms old still
// counts as work, output exactly 1200 ms old does not.
bool is_working(doc::Status status, std::optional<base::Instant> last_output, base::Instant now) {
  if (status.variant != doc::Status::Running || !last_output) return false;
  // A stamp later than `now` counts as fresh output and never reaches the subtraction.
  if (*last_output > now) return true;
  // Whole seconds and nanoseconds, as a duration is compared: under 1.2 s.
  return now - *last_output < std::chrono::milliseconds(1200);
}

std::optional<Chip> status_chip(doc::Kind kind, doc::Status status, bool working) {
  using S = doc::Status;
  // `working` wins over the status, so a busy terminal never reaches the Idle chip below.
  if (working) return Chip{"Working", Tone::Accent};
  switch (status.variant) {
    case S::Running: return doc::is_terminal(kind) ? Chip{"Idle", Tone::Green} : Chip{"Running", Tone::Green};
    case S::Exited:
      // Tested before the exit code, since the general branch would otherwise show such a card as
      // plain "Exited".
      if (terminal::command_not_found(status)) return Chip{terminal::kNotFoundWord, Tone::Red};
      return status.code != 0 ? Chip{"Exited", Tone::Red} : Chip{"Done", Tone::Faint};
    case S::Offline: return Chip{"Offline", Tone::Faint};
    case S::Modified: return Chip{"Unsaved", Tone::Amber};
    case S::Idle: break;
  }
  // Only an idle status gets here: a file without unsaved edits reads "Saved", and any other kind
  // has no chip.
  if (kind == doc::Kind::File) return Chip{"Saved", Tone::Faint};
  return std::nullopt;
}

// Lists each peer on the page at most once. Having the card selected wins over pointing at it, and
// the rectangle's edges count as inside.
std::vector<Person> people_on(std::span<const PeerView> peers, std::uint64_t page, std::uint64_t card,
                              const doc::Rect& rect) {
  std::vector<Person> out;
  for (const PeerView& p : peers) {
    if (p.page != page) continue;
    std::string_view what;
    if (std::find(p.selected.begin(), p.selected.end(), card) != p.selected.end())
      what = "Selected";
    else if (p.pointer && p.pointer->x >= rect.min.x && p.pointer->x <= rect.max.x && p.pointer->y >= rect.min.y &&
             p.pointer->y <= rect.max.y)
      what = "Pointing";
    else
      continue;
    out.push_back({p.id, p.name, what});
  }
  std::stable_sort(out.begin(), out.end(), [](const Person& a, const Person& b) { return a.id < b.id; });
  return out;
}

// Works on the path text alone, without reading the disk, so symbolic links are not resolved. With
// root `/w`, `/w/a/../b.txt` gives `b.txt`, while `/w` itself gives nothing.
std::optional<std::filesystem::path> inside_workspace(const std::filesystem::path& root,
                                                      const std::filesystem::path& file) {
  std::filesystem::path r = root.lexically_normal();
  const std::filesystem::path f = file.lexically_normal();
  if (!r.has_filename()) r = r.parent_path();  // "dir/" is "dir"
  auto ri = r.begin(), fi = f.begin();
  // Whole components are compared, so `/work` is not taken for a parent of `/workshop/x`.
  for (; ri != r.end(); ++ri, ++fi)
    if (fi == f.end() || *ri != *fi) return std::nullopt;
  std::filesystem::path rel;
  for (; fi != f.end(); ++fi)
    if (!fi->empty()) rel /= *fi;
  // The folder itself, or a path that climbs back out, is not a file inside it.
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return rel;
}

// Starts 40 to the right of the terminal, level with its top, at 640 by 520, and steps down past
// other cards. Zones don't block it, as cards may lie on them.
doc::Rect place_beside(const doc::Page& page, const doc::Rect& terminal) {
  doc::Rect r{{terminal.max.x + 40, terminal.min.y}, {terminal.max.x + 40 + 640, terminal.min.y + 520}};
  auto overlaps = [&](const doc::Rect& a) {
    for (const doc::Node& n : page.nodes)
      if (n.kind != doc::Kind::Zone && a.min.x <= n.rect.max.x && n.rect.min.x <= a.max.x &&
          a.min.y <= n.rect.max.y && n.rect.min.y <= a.max.y)
        return true;
    return false;
  };
  // Touching edges count as overlap: from y 100, a card ending at y 300 pushes the rectangle to
  // 340, not 300. The search ends after 40 steps, 1600 down, and the last position is returned
  // even if it is still covered.
  for (int moves = 0; moves < 40 && overlaps(r); ++moves) {
    r.min.y += 40;
    r.max.y += 40;
  }
  return r;
}

}  // namespace ui::chrome
