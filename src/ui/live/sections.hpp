#pragma once
// The inspector's live boxes: the Changes box of a terminal card (the git
// summary of its folder) and the Outline box of a file card, with the list
// row every box of the inspector shares. They report clicks; the inspector
// acts on them after the box is drawn.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/live/git.hpp"
#include "ui/live/outline.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::live {

// A row as wide as the box that senses clicks: while hovered a rounded
// fill_hover under it and the pointing hand; unless it is the last shown
// row, a 1-point line along its bottom edge.
widgets::Response list_row(const char* id, float height, bool last, bool clickable = true);

// Records where a clickable row was drawn this frame, by a key
// ("outline:9", "change:src/a.txt"), for the GUI tests.
void note_row(const std::string& key, const widgets::Response& r);

// At most this many entries are listed in each box.
inline constexpr std::size_t kShownChanges = 12;
inline constexpr std::size_t kShownOutline = 48;

// The Changes box for a watcher's result: the branch, the ahead note and the
// first 12 changed files, or the note that git is missing. A click on a file
// that was not deleted reports its absolute path.
std::optional<std::filesystem::path> changes_section(const GitResult& result);

// The Outline box (drawn only for a non-empty outline); a click reports the
// entry's line, counted from 0.
std::optional<std::size_t> outline_section(const Outline& items);

}  // namespace ui::live
