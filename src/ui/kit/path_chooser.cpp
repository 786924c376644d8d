/*
 * Runs a modal path chooser drawn anew each frame, with all lasting state in the caller's Chooser
 * apart from a shared queue of keys. A frame first drains that queue, then draws the backdrop, the
 * panel, the path field and the list, and last decides whether to close. Text changes from typing,
 * Tab or a clicked row all meet in the field's text, and a difference from the text last matched
 * is what refreshes the list. Only the action button or Enter sends the text through the checks
 * that can yield a path.
 */
#include "ui/kit/path_chooser.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/path_chooser_keys.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/kit/text_field.hpp"

namespace ui::chooser {

namespace fs = std::filesystem;

namespace {

// One queue for the whole program: press appends to it and the next draw empties it.
std::vector<Key>& pending_keys() {
  static std::vector<Key> keys;
  return keys;
}

// The folder part (up to and with the last "/") and the last part.
std::pair<std::string_view, std::string_view> split(std::string_view typed) {
  const auto slash = typed.rfind('/');
  // Without a slash there is no folder to list, so matches returns nothing for such text.
  if (slash == std::string_view::npos) return {{}, typed};
  return {typed.substr(0, slash + 1), typed.substr(slash + 1)};
}

// The folder is recorded before it is opened, so one that can't be read is remembered as an empty
// listing and not tried again on every call.
void read_listing(Listing& l, std::string_view folder, Want want, std::string_view home) {
  l.folder = std::string(folder);
  l.names.clear();
  l.valid = false;
  std::error_code ec;
  fs::directory_iterator it(expand_home(folder, home), fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  l.valid = true;
  // The cap counts entries kept, before sorting, so a larger folder keeps those the iterator gave
  // first.
  for (; it != fs::directory_iterator() && l.names.size() < kMaxEntries; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    std::error_code tec;
    if (it->is_directory(tec)) {
      // The slash added here is what later marks a folder: it picks the row's icon and lets a
      // completed or clicked name lead straight into that folder.
      l.names.push_back(name + "/");
    } else if (want == Want::ThemeFile && it->is_regular_file(tec) && name.size() > 5 &&
               name.ends_with(".json")) {
      l.names.push_back(std::move(name));
    }
  }
  // When just one of the two names is hidden, the visible one goes first; otherwise they compare
  // byte by byte, so capitals come before small letters.
  std::sort(l.names.begin(), l.names.end(), [](const std::string& a, const std::string& b) {
    const bool ha = a.starts_with('.'), hb = b.starts_with('.');
    return ha != hb ? hb : a < b;
  });
}

constexpr ImGuiWindowFlags kPlain = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground;

}  // namespace

void press(Key key) { pending_keys().push_back(key); }

// With home "/home/me", "~/src" becomes "/home/me/src". Text such as "~other" is returned as
// typed.
std::string expand_home(std::string_view typed, std::string_view home) {
  if (typed == "~") return std::string(home);
  if (typed.starts_with("~/")) return std::string(home) + std::string(typed.substr(1));
  return std::string(typed);
}

// The cache is keyed by the folder text alone, so one Listing must serve a single want and home.
std::vector<std::string> matches(std::string_view typed, Want want, std::string_view home, Listing& cache) {
  const auto [folder, last] = split(typed);
  if (folder.empty()) return {};
  if (!(cache.folder == folder)) read_listing(cache, folder, want, home);
  std::vector<std::string> out;
  for (const auto& n : cache.names) {
    if (!n.starts_with(last)) continue;
    if (n.starts_with('.') && !last.starts_with('.')) continue;
    out.push_back(n);
  }
  return out;
}

// Narrows the first match to the prefix shared by all of them. For "/a/p" with "projects/" and
// "programs/" the shared part is "pro", giving "/a/pro"; a second call adds nothing, since "pro"
// is no longer than what is typed.
std::string complete(std::string_view typed, const std::vector<std::string>& found) {
  if (found.empty()) return std::string(typed);
  std::string_view common = found.front();
  for (const auto& f : found) {
    std::size_t i = 0;
    while (i < common.size() && i < f.size() && common[i] == f[i]) ++i;
    common = common.substr(0, i);
  }
  const auto [folder, last] = split(typed);
  if (common.size() <= last.size()) return std::string(typed);
  return std::string(folder) + std::string(common);
}

// Trailing slashes are dropped first, except that a lone "/" stays the root. The file queries take
// an error code, so a path that can't be examined gives the "no folder" or "no file" sentence
// instead of an exception.
std::variant<fs::path, std::string> accept(std::string_view typed, Want want, std::string_view home) {
  std::string text(typed);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return std::string(want == Want::Folder ? "Type a folder's path." : "Type a theme file's path.");
  const fs::path p(expand_home(text, home));
  if (!p.is_absolute()) return std::string("Type the whole path, starting with / or ~.");
  std::error_code ec;
  if (want == Want::Folder) {
    if (fs::is_directory(p, ec)) return p;
    return std::string("There's no folder at that path.");
  }
  if (fs::is_regular_file(p, ec)) return p;
  return std::string("There's no file at that path.");
}

// Must be called once per frame while the chooser is open, with the same Chooser, until it returns
// a value.
std::optional<Closed> draw(Chooser& c) {
  bool enter = false, escape = false;
  // The exchange leaves the queue empty, so a key acts once. Tab changes the text here, ahead of
  // the acceptance check at the end, so Tab and Enter in one frame accept the completed text.
  for (Key k : std::exchange(pending_keys(), {})) {
    if (k == Key::Enter) enter = true;
    if (k == Key::Escape) escape = true;
    if (k == Key::Tab) {
      c.text = complete(c.text, matches(c.text, c.want, c.home, c.listing));
      ImGui::ClearActiveID();  // the field shows the completed text once focused again
      c.focus = true;
    }
  }
  const auto t = paint::tones();
  const ImVec2 S = ImGui::GetIO().DisplaySize;
  std::optional<Closed> closed;

  // Everything behind is dimmed and out of reach while the chooser is open.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(S);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##chooser-backdrop", nullptr, kPlain | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(2);
  // The backdrop is raised first and the panel after it, each frame, which keeps the panel on top
  // of both.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), S, IM_COL32(0, 0, 0, t.dark ? 140 : 90));
  ImGui::SetCursorScreenPos(ImVec2(0, 0));
  // This button takes the clicks that miss the panel. Its size is kept at 1 or more because the
  // toolkit rejects an item of zero size.
  ImGui::InvisibleButton("##chooser-backdrop-click", ImVec2(std::max(S.x, 1.0f), std::max(S.y, 1.0f)));
  ImGui::End();

  // The panel: centred, as tall as the window allows (the list scrolls).
  const float w = std::min(600.0f, S.x - 32.0f), h = std::min(480.0f, S.y - 32.0f);
  // A 1000 by 700 window gives a 600 by 480 panel from (200, 110) to (800, 590); rounding keeps
  // its corner on whole pixels.
  const ImVec2 pmin(std::round(S.x / 2 - w / 2), std::round(S.y / 2 - h / 2)), pmax(pmin.x + w, pmin.y + h);
  ImGui::SetNextWindowPos(pmin);
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 18));
  ImGui::Begin("##chooser", nullptr, kPlain | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint::shadow(dl, pmin, pmax, 12.0f, ImVec2(0, 16), 40.0f, IM_COL32(0, 0, 0, 90));
  dl->AddRectFilled(pmin, pmax, t.surface, 12.0f);
  dl->AddRect(pmin, pmax, t.line, 12.0f);

  ImGui::PushFont(paint::font(paint::Family::Semibold, 16.0f));
  // This colour stays pushed under the quieter one and so colours the field and the list; it is
  // popped just before the panel ends.
  ImGui::PushStyleColor(ImGuiCol_Text, t.foreground);
  ImGui::TextUnformatted(c.title.c_str());
  ImGui::PopFont();
  ImGui::PushFont(paint::font(paint::Family::Proportional, 13.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, t.text_quiet);
  ImGui::TextUnformatted(c.want == Want::Folder ? "Type a folder's path; Tab completes it."
                                                : "Type the path of a theme file (.json); Tab completes it.");
  ImGui::PopStyleColor();
  ImGui::Spacing();

  // The path field.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, t.fill);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 7.0f);
  ImGui::SetNextItemWidth(-1);
  // Besides an explicit request, the field takes the keyboard back whenever no item is active and
  // the panel has focus, so typing goes on after a click elsewhere in it.
  if (c.focus || (!ImGui::IsAnyItemActive() && ImGui::IsWindowFocused())) ImGui::SetKeyboardFocusHere();
  c.focus = false;
  input_text("##chooser-path", c.text);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // An error stays until the text differs from what it was raised for, since this is where it is
  // cleared.
  if (c.found_for != c.text) {
    c.found = matches(c.text, c.want, c.home, c.listing);
    c.found_for = c.text;
    c.error.clear();
  }

  // The entries that match, then (for folders) the recent folders.
  const float buttons_h = 44.0f + (c.error.empty() ? 0.0f : 22.0f);
  // The list takes what is left above the buttons, 44 points, or 66 when an error line is shown,
  // but at least 60.
  ImGui::BeginChild("##chooser-list", ImVec2(0, std::max(60.0f, ImGui::GetContentRegionAvail().y - buttons_h)), false);
  std::optional<std::string> picked;
  // These are views into the field's text, so a clicked row is gathered in a separate string and
  // the text replaced only after the loops.
  const auto [folder, last] = split(c.text);
  for (const auto& n : c.found)
    if (widgets::menu_row(n.ends_with('/') ? icons::Icon::Folder : icons::Icon::FileText, n, "")
            .clicked)
      picked = std::string(folder) + n;
  if (c.want == Want::Folder && !c.recent.empty()) {
    widgets::menu_heading("Recent folders");
    for (const auto& r : c.recent)
      if (widgets::menu_row(icons::Icon::FolderOpen, r.string(), "").clicked) picked = r.string() + "/";
  }
  ImGui::EndChild();
  // A click only fills in the field. The list follows on the next frame, when the new text no
  // longer equals the one last matched.
  if (picked) {
    ImGui::ClearActiveID();  // the field shows the new text once it is focused again
    c.text = *picked;
    c.focus = true;
  }

  if (!c.error.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, t.red);
    ImGui::TextUnformatted(c.error.c_str());
    ImGui::PopStyleColor();
  }
  // Cancel and the action, at the bottom right.
  ImGui::SetCursorPosY(h - 18.0f - 32.0f);
  ImGui::SetCursorPosX(w - 20.0f - 96.0f * 2 - 8.0f);
  const bool cancel = widgets::secondary("Cancel", 96.0f).clicked;
  ImGui::SameLine(0, 8.0f);
  const bool go = widgets::primary(c.action, 96.0f).clicked;
  ImGui::PopFont();
  ImGui::PopStyleColor();
  ImGui::End();

  // Cancelling wins when both happen in one frame.
  if (cancel || escape) {
    closed = Closed{};
  } else if (go || enter) {
    // A refusal leaves the chooser open; its sentence appears from the next frame, as the error
    // line has already been passed in this one.
    auto a = accept(c.text, c.want, c.home);
    if (auto* p = std::get_if<fs::path>(&a)) closed = Closed{*p};
    else c.error = std::get<std::string>(a);
    c.focus = true;
  }
  return closed;
}

}  // namespace ui::chooser
