/*
 * Reads a porcelain status listing into a branch, an upstream note and a list of changed files.
 * `parse_status` walks the lines, sends the "## " line to `branch_line` and turns the others into
 * entries whose letter comes from `change_letter`. Parsing works on views into the caller's text,
 * and what is kept is copied into strings, so the result outlives that text.
 */
#include "ui/live/status.hpp"

#include <filesystem>

namespace ui::live {

bool operator==(const Changes& a, const Changes& b) {
  return a.branch == b.branch && a.ahead == b.ahead && a.files == b.files &&
         std::filesystem::path(a.root) == std::filesystem::path(b.root);
}

std::string_view trim_space(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The order of the tests is the precedence: "AD" gives 'D', "AM" gives 'A' and "RM" gives 'R'.
// Pairs that match no test, such as "UU", count as 'M'.
char change_letter(char x, char y) {
  if (x == '?' && y == '?') return 'A';
  if (x == 'D' || y == 'D') return 'D';
  if (x == 'A' || y == 'A') return 'A';
  if (x == 'R' || y == 'R') return 'R';
  return 'M';
}

namespace {

constexpr std::string_view kNoCommits = "No commits yet on ";

// For "main...origin/main [ahead 1, behind 2]" the first space splits head from tail; the head up
// to "..." gives "main", and the tail without its brackets gives "ahead 1, behind 2". Without an
// upstream the whole head is the branch.
void branch_line(std::string_view rest, StatusLines& out) {
  if (rest.size() >= kNoCommits.size() && rest.starts_with(kNoCommits)) rest.remove_prefix(kNoCommits.size());
  const auto sp = rest.find(' ');
  const std::string_view head = rest.substr(0, sp);
  std::string_view tail = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
  out.branch = std::string(head.substr(0, head.find("...")));
  while (!tail.empty() && (tail.front() == '[' || tail.front() == ']')) tail.remove_prefix(1);
  while (!tail.empty() && (tail.back() == '[' || tail.back() == ']')) tail.remove_suffix(1);
  out.ahead = std::string(tail);
}

}  // namespace

StatusLines parse_status(std::string_view text) {
  StatusLines out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 3) continue;
    if (line.starts_with("## ")) {
      branch_line(line.substr(3), out);
      continue;
    }
    // An entry needs two status columns, a space and at least one byte of path. At the cap entries
    // are skipped, but the walk goes on.
    if (line.size() < 4 || out.files.size() >= kMaxChangedFiles) continue;
    std::string_view path = line.substr(3);
    // A rename lists both names; the part after the last arrow is kept, so "R  a.txt -> b.txt"
    // gives "b.txt".
    if (const auto arrow = path.rfind(" -> "); arrow != std::string_view::npos) path.remove_prefix(arrow + 4);
    // Quotes around a path are dropped; the escapes inside stay as git wrote them.
    while (!path.empty() && path.front() == '"') path.remove_prefix(1);
    while (!path.empty() && path.back() == '"') path.remove_suffix(1);
    out.files.push_back({change_letter(line[0], line[1]), std::string(path)});
  }
  return out;
}

}  // namespace ui::live
