#pragma once
// A count of texture uploads, kept apart from the presenter so that the
// appearance code (fonts, icons) stays buildable on its own.
#include <cstdint>

namespace ui {

// A texture's pixels changed under a name a frame may already use (a new font
// atlas, an icon or a face uploaded): the next frame is drawn whole.
void note_textures_changed();
// How many times that happened in this process.
std::uint64_t texture_changes();

}  // namespace ui
