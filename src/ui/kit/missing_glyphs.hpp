#pragma once
// Characters the interface's text lacks glyphs for: every text the interface
// draws passes here, so that a later font atlas carries what was missing
// (from fontconfig's best match), and the count of the frame just drawn is
// there for tests and diagnostics.
#include <imgui.h>

#include <cstddef>
#include <string_view>

namespace ui::paint {

// Notes the characters of `text` that `f` lacks and counts them for the
// frame being drawn.
void note_text(const ImFont* f, std::string_view text);
// How many characters the interface drew without a glyph in the frame drawn
// last (each shown as "?"); asked between frames.
std::size_t missing_last_frame();

}  // namespace ui::paint
