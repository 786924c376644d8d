/*
 * Turns the update state, byte counts and ages into the short texts the interface shows, without
 * drawing or changing anything. The state is read through const references and the current time is
 * passed in by the caller. Progress passes from fraction through percent into the chip's label,
 * and the age of a check goes through time_phrase into the status line. Release notes take a
 * separate path, cleaned line by line.
 */
#include "ui/update/words.hpp"

#include <cmath>

#include "appearance/text.hpp"
#include "platform/sysinfo.hpp"

namespace ui::update_ui {

namespace {

// The search resumes where the match was removed, since the rest has moved down to that spot.
// `what` must not be empty: an empty match would be found forever.
void erase_all(std::string& s, std::string_view what) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

}  // namespace

// With room for two lines, "## New", a blank line and "- **Fast** sync" give "New" and "•  Fast
// sync". Only kept lines count towards max_lines.
std::string plain_notes(std::string_view notes, std::size_t max_lines) {
  std::string out;
  std::size_t kept = 0;
  std::size_t start = 0;
  // start may equal the size, after a final newline or for empty notes; that yields one empty
  // line, which is skipped.
  while (start <= notes.size() && kept < max_lines) {
    auto end = notes.find('\n', start);
    if (end == std::string_view::npos) end = notes.size();
    std::string_view raw = notes.substr(start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view t = appearance::text::trim(raw);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    std::string line(appearance::text::trim(t));
    // Markers go before the empty test, so a line holding only "```" disappears too.
    erase_all(line, "**");
    erase_all(line, "`");
    if (line.empty()) continue;
    if (line.starts_with("- ") || line.starts_with("* ")) line = "•  " + line.substr(2);
    if (kept) out += '\n';
    out += line;
    ++kept;
    if (end == notes.size()) break;
  }
  return out;
}

// Division rounds down: 119 s is "a minute ago", 120 s "2 minutes ago", 7200 s "2 hours ago".
// There is no unit above hours, so two days read "48 hours ago".
std::string time_phrase(std::int64_t s) {
  if (s < 0) s = 0;
  if (s < 60) return "just now";
  if (s < 120) return "a minute ago";
  if (s < 3600) return std::to_string(s / 60) + " minutes ago";
  if (s < 7200) return "an hour ago";
  return std::to_string(s / 3600) + " hours ago";
}

double fraction(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0.0;
  return std::min(1.0, double(done) / double(total));
}

int percent(std::uint64_t done, std::uint64_t total) {
  // Rounds to nearest, so 1999 of 2000 already shows 100.
  return int(std::lround(float(fraction(done, total) * 100.0)));
}

ChipAction chip_action(const updates::Updates& u) {
  if (auto* d = std::get_if<updates::install::Downloading>(&u.install); d && d->requested)
    return {"Downloading " + std::to_string(percent(d->done(), d->total())) + "%", false};
  if (std::holds_alternative<updates::install::Restarting>(u.install)) return {"Restarting…", false};
  // Tested before the bundle, so a failure offers "Try again" with or without one.
  if (std::holds_alternative<updates::install::Failed>(u.install)) return {"Try again", true};
  return {u.bundle ? "Install update" : "Download", true};
}

std::string status_text(const updates::Updates& u, base::Instant now) {
  namespace c = updates::check;
  if (std::holds_alternative<c::Idle>(u.check)) return "Not checked yet this session.";
  if (std::holds_alternative<c::Checking>(u.check)) return "Looking for a newer version…";
  if (auto* up = std::get_if<c::UpToDate>(&u.check)) {
    // A check stamped later than `now` counts as 0 seconds old.
    auto secs = up->at > now ? 0 : std::chrono::duration_cast<std::chrono::seconds>(now - up->at).count();
    return "You're on the latest version. Checked " + time_phrase(secs) + ".";
  }
  if (auto* a = std::get_if<c::Available>(&u.check)) {
    auto* ready = std::get_if<updates::install::Ready>(&u.install);
    // The versions must match, or an earlier download would make a newer release look ready.
    if (ready && ready->version == a->release.version)
      return "quillmesh " + a->release.version + " is downloaded and ready to install.";
    return "quillmesh " + a->release.version + " is available.";
  }
  // Failed is the one state left here; std::get throws for any other, so a new state needs its own
  // branch above.
  return std::get<c::Failed>(u.check).message;
}

std::string arch_word() {
  std::string m = platform::sysinfo::arch();
  return m == "x86_64" || m == "amd64" ? std::string("Intel") : m;
}

}  // namespace ui::update_ui
