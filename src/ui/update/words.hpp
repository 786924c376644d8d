#pragma once
// The words of self-update's face, without a window: the release notes as
// plain lines, how long ago a check ran, the chip's label and whether it
// reacts, and the download percentage. The chip and the settings window's
// Updates tab draw them.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/update/state.hpp"

namespace ui::update_ui {

// Release notes (Markdown) as at most `max_lines` plain lines joined by
// "\n": headings lose their "#", "**" and "`" vanish, blank lines are
// skipped, "- " and "* " items become "•  " bullets.
std::string plain_notes(std::string_view notes, std::size_t max_lines);

// "just now", "a minute ago", "{} minutes ago", "an hour ago", "{} hours ago".
std::string time_phrase(std::int64_t seconds);

// min(1, done / total); 0 while the total is unknown.
double fraction(std::uint64_t done, std::uint64_t total);
// The whole-number percentage of that fraction.
int percent(std::uint64_t done, std::uint64_t total);

struct ChipAction {
  std::string label;
  bool enabled = true;
};
ChipAction chip_action(const updates::Updates& u);

// The check state's status line of the Updates tab (dot colour chosen by the caller).
std::string status_text(const updates::Updates& u, base::Instant now);

// The architecture word of the version line: "Intel" for x86-64, else the
// machine word (uname).
std::string arch_word();

}  // namespace ui::update_ui
