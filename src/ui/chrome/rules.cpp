// The panels' rules that need no window.
#include "ui/chrome/rules.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "appearance/text.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/kit/icons.hpp"
#include "ui/store/persist_format.hpp"
#include "ui/term/not_found.hpp"
#include "ui/kit/text_rules.hpp"

namespace ui::chrome {

namespace {

using icons::Icon;

// Turns document and session state into the plain data that the panels draw: names, status lines,
// palette rows, tree rows and card descriptions. No state is kept between calls; each result is
// built from the arguments, so callers can ask again at will. Text from the disk or from users
// goes through shown_name where it could hold bad bytes, and the rows of the palette are built
// first, then scored, ordered and cut. Several results hold views into their input, the tree rows
// above all, so the input has to outlive them.
std::uint8_t ic(Icon i) { return std::uint8_t(i); }

// Four bytes are the longest UTF-8 form of a code point, so buf is large enough.
// utf8proc_encode_char returns the length written, and 0 for a value it can't encode, which then
// appends nothing.
void append_cp(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), std::size_t(n));
}

// Covers the C0 range, DEL with the C1 range (0x7F to 0x9F), and the Unicode line and paragraph
// separators, which would also break a line.
bool is_control(utf8proc_int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029; }

constexpr std::string_view kDot = " \xC2\xB7 ";  // " · "

}  // namespace

// ---------------------------------------------------------------- names

std::string shown_name(std::string_view bytes) {
  std::string out;
  // A starting size, not a limit: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {  // plain ASCII: the common case, copied as is
      out.push_back(char(c));
      ++i;
      continue;
    }
    utf8proc_int32_t cp = -1;
    // The length passed is what is left of the text, so a sequence cut off at the end is reported
    // as an error instead of being read past it.
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data() + i),
                              utf8proc_ssize_t(bytes.size() - i), &cp);
    if (n <= 0 || cp < 0) {
      out += "\xEF\xBF\xBD";
      // Step over one byte and try again from the next, so valid text after a bad byte survives:
      // "a", 0xFF, "b" gives "a", U+FFFD, "b".
      ++i;
      continue;
    }
    // Advance before the control check, since both outcomes below have consumed the whole
    // sequence.
    i += std::size_t(n);
    if (is_control(cp))
      out += "\xEF\xBF\xBD";
    else
      append_cp(out, cp);
  }
  return out;
}

// Walks the path's parts and keeps the last. "/a/b/" ends in an empty part, so the parent's file
// name "b" is taken instead; "/" has no relative part and stays without a name.
std::string folder_name_or_empty(const std::filesystem::path& folder) {
  std::filesystem::path last;
  for (const auto& part : folder) last = part;
  // A trailing separator leaves an empty last part: look one further back.
  if (last.empty() && folder.has_relative_path()) last = folder.parent_path().filename();
  const std::string& s = last.native();
  // These parts name no folder of their own, so the caller gets an empty string and can choose its
  // own fallback.
  if (s.empty() || s == "/" || s == "." || s == "..") return {};
  return shown_name(s);
}

std::string folder_name(const std::filesystem::path& folder) {
  std::string n = folder_name_or_empty(folder);
  return n.empty() ? std::string("workspace") : n;
}

std::string initial(std::string_view name) { return widgets::first_upper(name); }

// ---------------------------------------------------------------- sharing

std::string people_count(std::size_t peers) {
  // peers leaves out this computer, hence the + 1 below: one peer gives "2 people", so the plural
  // form is right for every count that gets there.
  if (peers == 0) return "1 person";
  return std::to_string(peers + 1) + " people";
}

// The order of the tests is the priority: a running session wins over reconnecting, and
// reconnecting over joining. Hosting with two peers gives "Hosting · 3 people" and a green dot.
StatusLine workspace_status(const Sharing& s) {
  if (s.session) return {(s.hosting ? "Hosting" : "Live") + std::string(kDot) + people_count(s.peers), Dot::Green};
  if (s.reconnecting) return {"Reconnecting\xE2\x80\xA6", Dot::Amber};
  if (s.joining) return {"Waiting to be let in\xE2\x80\xA6", Dot::Amber};
  return {"Only you", Dot::Faint};
}

// Tests the flags in the same order as workspace_status, so both lines show the same dot for the
// same state. Change the order in both together.
StatusLine footer_status(const Sharing& s) {
  if (s.session) return {s.hosting ? "Hosting on your network" : "In a shared session", Dot::Green};
  if (s.reconnecting) return {"Reconnecting\xE2\x80\xA6", Dot::Amber};
  if (s.joining) return {"Waiting to be let in\xE2\x80\xA6", Dot::Amber};
  return {"Not sharing", Dot::Faint};
}

std::string person_place(const Participant& p, const std::vector<doc::Page>& pages, std::size_t current) {
  // Clamps a stale index to the last page: with two pages, 5 becomes 1. With no pages it is 0, and
  // the tests below keep it from being used as an index.
  const std::size_t cur = std::min(current, pages.empty() ? 0 : pages.size() - 1);
  // This user's place comes from the current index; p.page isn't read for them.
  if (!p.peer) return "In " + (pages.empty() ? std::string() : pages[cur].name);
  if (!pages.empty() && pages[cur].id == p.page) return "Here with you";
  for (const auto& pg : pages)
    if (pg.id == p.page) return "In " + pg.name;
  // Reached when the peer's page id matches none of the pages here.
  return "In elsewhere";
}

// ---------------------------------------------------------------- palette

namespace {

// The result is a view into the caller's text, so it is valid just as long as that text is. Text
// of nothing but whitespace comes back empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r' ||
                        s.front() == '\f' || s.front() == '\v'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                        s.back() == '\f' || s.back() == '\v'))
    s.remove_suffix(1);
  return s;
}

PItem run_row(std::string command) {
  PItem r;
  // Copies the command, because the same string is moved into the action below; the label has to
  // be set first.
  r.label = command;
  r.detail = "in a new terminal";
  r.group = "Run";
  r.icon = ic(Icon::SquareTerminal);
  r.action = {PAction::New, doc::Kind::Terminal, std::move(command), 0};
  return r;
}

// Fixes the id at 0, so the "Go to" rows, which need a node's id, build their action by hand
// instead.
PAction act(PAction::Kind kind, doc::Kind card = doc::Kind::Terminal, std::string text = {}) {
  return {kind, card, std::move(text), 0};
}

// The initialiser follows the field order of PItem. The group is stored as a view, so pass a
// literal or other text that outlives the rows.
PItem row(std::string label, std::string detail, std::string_view group, Icon icon, PAction action) {
  return {std::move(label), std::move(detail), std::move(action), group, ic(icon)};
}

// Builds the full, unranked list. Its order matters twice: it is what an empty query shows, and it
// settles ties between equal scores in palette_items.
std::vector<PItem> command_rows(const PaletteInput& in) {
  std::vector<PItem> rows;
  using keys::Action, keys::shortcut_text;
  rows.push_back(row("New terminal", shortcut_text(Action::NewTerminal), "Create", Icon::SquareTerminal, act(PAction::New, doc::Kind::Terminal)));
  if (in.agents) {
    // The shortcut is shown beside the first agent alone; the other agents' rows get an empty
    // detail.
    bool first = true;
    for (const auto& [label, command] : *in.agents) {
      rows.push_back(row("New " + label, first ? shortcut_text(Action::NewAgent) : "", "Create", icons::for_agent(command),
                         act(PAction::New, doc::Kind::Agent, command)));
      first = false;
    }
  }
  rows.push_back(row("Open file\xE2\x80\xA6", shortcut_text(Action::OpenFilePalette), "Create", Icon::FileCode, act(PAction::OpenFiles)));
  rows.push_back(row("New note", shortcut_text(Action::NewNote), "Create", Icon::StickyNote, act(PAction::New, doc::Kind::Note)));
  rows.push_back(row("New zone", shortcut_text(Action::NewZone), "Create", Icon::SquareDashed, act(PAction::New, doc::Kind::Zone)));
  // Without a page the "Go to" group is left out. The action carries the node's id, and the card
  // kind in it is a mere filler.
  if (in.page)
    for (const auto& n : in.page->nodes)
      rows.push_back({n.name, std::string(doc::kind_name(n.kind)), {PAction::Goto, doc::Kind::Terminal, {}, n.id},
                      "Go to", card_icon(n)});
  // Each group's rows together, so that every group header shows once.
  rows.push_back(row("Zoom to fit", shortcut_text(Action::ZoomAll), "View", Icon::Layers, act(PAction::ZoomFit)));
  rows.push_back(row("Toggle sidebar", shortcut_text(Action::ToggleSidebar), "View", Icon::PanelLeft,
                     act(PAction::ToggleSidebar)));
  rows.push_back(row("Open folder\xE2\x80\xA6", shortcut_text(Action::PickWorkspace), "Workspace", Icon::FileCode,
                     act(PAction::OpenFolder)));
  // One of the two session rows is present, never both, depending on whether a session runs.
  if (in.session)
    rows.push_back(row("Leave session", "", "Session", Icon::Share, act(PAction::Leave)));
  else
    rows.push_back(row("Host this canvas on my network", "", "Session", Icon::Share, act(PAction::Host)));
  return rows;
}

bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Changes A to Z and nothing else, whatever the locale, so the lowered text keeps its length and
// the positions found in it hold for the original.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The widget kit's fuzzy score, computed without allocating when both texts
// are ASCII (as most paths are); anything else goes to the kit's own scorer.
class PathScorer {
 public:
  // Lowers the query once for all the paths to come. The query is held as a view, so its text must
  // outlive the scorer.
  explicit PathScorer(std::string_view query) : query_(query), ascii_(ascii(query)) {
    for (char c : query) lowered_.push_back(lower_ascii(c));
  }
  // A higher score is better, and no value means no match. A query found in one piece starts from
  // 1000; one whose letters are merely in order scores zero or less.
  std::optional<std::int32_t> operator()(std::string_view text) {
    if (!ascii_ || !ascii(text)) return widgets::fuzzy(text, query_);
    if (query_.empty()) return 0;
    text_.clear();
    for (char c : text) text_.push_back(lower_ascii(c));
    const auto quarter = std::int32_t(text.size() / 4);
    // For "main" in "src/main.cpp", 12 characters long and found at 4, the score is 1000 - 3 - 4 =
    // 993. Shorter paths and earlier matches come out ahead.
    if (auto at = text_.find(lowered_); at != std::string::npos) return 1000 - quarter - std::int32_t(at);
    std::int32_t skipped = 0;
    std::size_t ti = 0;
    // Takes the first place each letter fits and counts the characters passed over. "mcp" in
    // "main.cpp" skips "ain.", so it scores -4 - 2 = -6; characters after the last match add
    // nothing to the skips.
    for (char q : lowered_) {
      while (ti < text_.size() && text_[ti] != q) {
        ++ti;
        ++skipped;
      }
      // The text ran out with a query letter still unmatched, so the path is no match at all.
      if (ti == text_.size()) return std::nullopt;
      ++ti;
    }
    return -skipped - quarter;
  }

 private:
  std::string_view query_;
  bool ascii_;
  // text_ is scratch space that each call overwrites, so one scorer can't serve two calls at once.
  std::string lowered_, text_;
};

}  // namespace

// Takes one of three routes: file mode lists paths, a query such as "> ls" gives a single row that
// runs "ls", and anything else ranks the command rows by label.
std::vector<PItem> palette_items(const PaletteInput& in) {
  if (in.files) {
    // Static, so that the reference below has something lasting to bind to when no file_list is
    // set; the file list itself is not copied either.
    static const std::vector<std::string> none;
    const std::vector<std::string>& files = in.file_list ? in.file_list() : none;
    // Holds pointers into the file list, which must stay unchanged until the rows are built from
    // them.
    std::vector<std::pair<std::int32_t, const std::string*>> scored;
    scored.reserve(in.query.empty() ? std::min(files.size(), kPaletteFileRows) : files.size());
    if (in.query.empty()) {
      // Every path scores 0: the first ones in byte order, already sorted.
      for (std::size_t i = 0; i < files.size() && i < kPaletteFileRows; ++i) scored.push_back({0, &files[i]});
    } else {
      PathScorer score(in.query);
      for (const auto& f : files)
        if (auto s = score(f)) scored.push_back({*s, &f});
      // Equal scores fall back to byte order of the path. partial_sort isn't stable, so without
      // this the order of ties would be left open.
      auto better = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : *a.second < *b.second; };
      const std::size_t keep = std::min(scored.size(), kPaletteFileRows);
      // Orders the best 60 at most; the remaining matches are left unsorted and cut off on the
      // next line.
      std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(keep), scored.end(), better);
      scored.resize(keep);
    }
    std::vector<PItem> rows;
    rows.reserve(scored.size());
    for (const auto& [score, path] : scored) {
      PItem r;
      // "src/ui/a.cpp" is split into the label "a.cpp" and the detail "src/ui", while the action
      // keeps the whole path.
      const auto slash = path->rfind('/');
      r.label = slash == std::string::npos ? *path : path->substr(slash + 1);
      r.detail = slash == std::string::npos ? std::string() : path->substr(0, slash);
      r.group = "Files";
      r.icon = ic(Icon::FileCode);
      r.action = {PAction::OpenFile, doc::Kind::File, *path, 0};
      rows.push_back(std::move(r));
    }
    return rows;
  }
  if (in.query.starts_with('>')) {
    std::string_view rest = trim(in.query.substr(1));
    if (!rest.empty()) return {run_row(std::string(rest))};
  }
  std::vector<PItem> rows = command_rows(in);
  if (in.query.empty()) return rows;
  // Pairs a score with a row's index, so sorting moves small pairs. Each index occurs once, which
  // is what lets the rows be moved out below.
  std::vector<std::pair<std::int32_t, std::size_t>> scored;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (auto s = widgets::fuzzy(rows[i].label, in.query)) scored.push_back({*s, i});
  // Has to be stable: equal scores then stay in the order of command_rows.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // The cut comes before the run row is added, so that row is kept however many labels match, and
  // the list can hold one more than the limit.
  if (scored.size() > kPaletteItemRows) scored.resize(kPaletteItemRows);
  std::vector<PItem> out;
  out.reserve(scored.size() + 1);
  for (const auto& [score, i] : scored) out.push_back(std::move(rows[i]));
  out.push_back(run_row(std::string(in.query)));
  return out;
}

// Down is applied before up, so both in one frame on a middle row cancel out. The last clamp
// catches a selection left over from a longer list: 9 with three rows becomes 2. An empty list
// gives 0.
std::size_t move_selection(std::size_t selected, std::size_t rows, unsigned up, unsigned down) {
  const std::size_t last = rows == 0 ? 0 : rows - 1;
  if (down > 0) selected = std::min(selected + 1, last);
  if (up > 0) selected = selected == 0 ? 0 : selected - 1;
  return std::min(selected, last);
}

// ---------------------------------------------------------------- file tree

std::vector<TreeRow> tree_rows(const std::vector<std::string>& files, const OpenFolders& open) {
  // For "a/b.c", "a/c/d" and "e" with just "a" open, the rows are "a", "a/b.c", the closed folder
  // "a/c", then "e". Each row's path is a view into files.
  std::vector<TreeRow> rows;
  // The folders of the previous path by depth, with whether each is open.
  // Paths are in byte order, so every path inside a folder follows the first
  // one: a folder is new unless the previous path went through it, and the
  // open set is asked once per folder, not once per path.
  std::vector<std::pair<std::string_view, bool>> folders;
  std::size_t i = 0;
  while (i < files.size()) {
    const std::string_view p = files[i];
    std::size_t start = 0;
    unsigned depth = 0;
    std::size_t next = i + 1;
    for (;;) {
      const std::size_t slash = p.find('/', start);
      if (slash == std::string_view::npos) {
        rows.push_back({p, depth, false});
        // A file at this depth ends the deeper folders of the path before it: after "a/b/c", the
        // file "a/d" leaves just "a" remembered.
        folders.resize(depth);
        break;
      }
      const std::string_view prefix = p.substr(0, slash);
      bool is_open;
      // Compares the whole prefix, not its last component, so "x/lib" and "y/lib" are kept apart.
      if (folders.size() > depth && folders[depth].first == prefix) {
        is_open = folders[depth].second;
      } else {
        rows.push_back({prefix, depth, true});
        is_open = open.find(prefix) != open.end();
        // Drops the old folder at this depth and those below it before the new one takes its
        // place, so the index in folders stays equal to the depth.
        folders.resize(depth);
        folders.emplace_back(prefix, is_open);
      }
      if (!is_open) {
        // A closed folder: jump past everything inside it ("prefix/" ... "prefix0").
        folders.resize(depth + 1);
        // The character after "/" is "0", so "src0" sorts after every path that starts with
        // "src/". The binary search for it lands on the first path past the folder, which holds
        // just as long as files is in byte order.
        std::string end(prefix);
        end.push_back('/' + 1);
        // The search starts after i, as that path is itself inside the folder. So next is greater
        // than i and the outer loop moves on.
        next = std::size_t(std::lower_bound(files.begin() + std::ptrdiff_t(i) + 1, files.end(), end) - files.begin());
        break;
      }
      start = slash + 1;
      ++depth;
    }
    i = next;
  }
  return rows;
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_code_file(std::string_view name) {
  // The last dot decides, and the comparison is case-sensitive: "a.test.cpp" counts, "A.CPP"
  // doesn't. A name such as ".json" counts as well.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  static constexpr std::string_view kCode[] = {"h",   "c",   "rs",  "ts",  "js",  "py",   "go",   "kt",
                                               "rb",  "cs",  "sh",  "tsx", "jsx", "cpp",  "hpp",  "php",
                                               "zsh", "yml", "sql", "java", "toml", "json", "yaml", "swift"};
  return std::find(std::begin(kCode), std::end(kCode), ext) != std::end(kCode);
}

// ---------------------------------------------------------------- card list

CardStatus card_status(const doc::Node& n, bool recent_output) {
  using S = doc::Status;
  // recent_output matters for a running card and is ignored for the other states.
  switch (n.status.variant) {
    case S::Running:
      if (recent_output) return {"Working", Dot::Accent, true};
      return {doc::is_terminal(n.kind) ? "Idle" : "Running", Dot::Green, false};
    case S::Exited:
      // Tested before the exit code, so that a command that wasn't found gets its own word instead
      // of "Exited".
      if (terminal::command_not_found(n.status)) return {terminal::kNotFoundWord, Dot::Red, false};
      return n.status.code == 0 ? CardStatus{"Done", Dot::None, false} : CardStatus{"Exited", Dot::Red, false};
    case S::Offline: return {"Offline", Dot::None, false};
    case S::Modified: return {"Unsaved", Dot::Amber, false};
    case S::Idle: return {n.kind == doc::Kind::File ? "Saved" : "", Dot::None, false};
  }
  return {};
}

namespace {

std::string first_word(std::string_view command) { return std::string(appearance::text::first_word(command)); }

// The first `n` characters (code points) of the text.
std::string first_chars(std::string_view s, std::size_t n) {
  // i is a byte offset that next_char moves on, while count counts characters, so the cut falls
  // between characters and not inside one.
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    appearance::text::next_char(s, i);
    ++count;
  }
  return std::string(s.substr(0, i));
}

// An empty line counts as blank, which card_detail relies on to pass over it.
bool blank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size())
    if (!appearance::text::is_space(appearance::text::next_char(line, i))) return false;
  return true;
}

}  // namespace

std::string card_detail(const doc::Node& n, std::uint32_t children, std::string_view word) {
  switch (n.kind) {
    case doc::Kind::Zone: return std::to_string(children) + " items";
    case doc::Kind::Note: {
      std::string_view text = n.text;
      std::size_t at = 0;
      // at may equal the size when the text ends in a line break; substr still accepts that and
      // gives an empty last line. "\n\nMilk" passes two blank lines and returns "Milk".
      while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!blank(line)) return shown_name(first_chars(line, 40));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
      }
      return "Empty note";
    }
    case doc::Kind::File: {
      const std::string_view path = n.path;
      const auto slash = path.rfind('/');
      // Names a folder only when the path has one worth showing: "src/a.c" gives "src", while
      // "a.c", "/a.c" and "./a.c" show the status word alone.
      const bool folder = slash != std::string_view::npos && slash != 0 && !(slash == 1 && path[0] == '.');
      if (!folder) return std::string(word);
      return shown_name(path.substr(0, slash)) + std::string(kDot) + std::string(word);
    }
    case doc::Kind::Terminal:
    case doc::Kind::Agent: {
      std::string what = n.command.empty() ? std::string("shell") : shown_name(first_word(n.command));
      return what + std::string(kDot) + std::string(word);
    }
  }
  return {};
}

std::uint8_t card_icon(const doc::Node& n) {
  switch (n.kind) {
    case doc::Kind::Zone: return ic(Icon::SquareDashed);
    case doc::Kind::Note: return ic(Icon::StickyNote);
    case doc::Kind::Terminal: return ic(Icon::SquareTerminal);
    case doc::Kind::File: return ic(Icon::FileCode);
    case doc::Kind::Agent: return ic(icons::for_agent(n.command));
  }
  return ic(Icon::SquareDashed);
}

std::size_t card_count(const doc::Page& p) {
  return std::size_t(std::count_if(p.nodes.begin(), p.nodes.end(), [](const doc::Node& n) { return n.kind != doc::Kind::Zone; }));
}

// ---------------------------------------------------------------- workspace menu

std::vector<std::filesystem::path> recent_rows(const std::vector<std::filesystem::path>& recent,
                                               const std::filesystem::path& root) {
  std::vector<std::filesystem::path> out;
  for (const auto& p : recent) {
    // Passed over before it is counted, so the open folder doesn't use up one of the six places.
    if (persist::same_folder(p, root)) continue;
    out.push_back(p);
    if (out.size() == 6) break;
  }
  return out;
}

}  // namespace ui::chrome
