#pragma once
// Text fields on std::string that keep characters above U+FFFF. The
// toolkit's fields hold 16-bit code points and write their whole text back
// once edited, which turned every emoji of the text into U+FFFD; typed ones
// it dropped. A field here shows the text in the atlas's form (each such
// character as the private-use code point its glyph is drawn under) and
// stores the characters back, byte for byte.
#include <imgui.h>

#include <string>
#include <string_view>

namespace ui {

// ImGui::InputText (or InputTextWithHint when `hint` is given) on `text`.
// Returns what the toolkit returns; `text` changes only when the field's
// text did.
bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags = 0, const char* hint = nullptr,
                ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);

// Typed text on its way to the toolkit: when it holds a character above
// U+FFFF and one of these fields has the keyboard, the text is kept for that
// field (which inserts it at its cursor next frame) and true is returned; the
// toolkit should then not see it.
bool take_typed(std::string_view typed);

// Wraps the toolkit's clipboard functions (after its platform backend set
// them) so that pasting into a field keeps characters above U+FFFF and
// copying out of one gives them back.
void keep_wide_in_clipboard();

}  // namespace ui
