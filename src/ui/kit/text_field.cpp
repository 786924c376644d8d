/*
 * Edits a std::string through an ImGui field that works on a converted copy: input_text converts
 * the text on the way in, and back only if the copy changed. Typed text takes a side road:
 * take_typed parks it in a static shared with input_text, and field_callback inserts it while that
 * field is being processed. The clipboard wrappers apply the same conversion to paste and copy.
 * The statics have no lock, so all of this belongs on the thread that runs ImGui.
 */
#include "ui/kit/text_field.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "ui/kit/fonts.hpp"

namespace ui {

namespace {

struct Typing {
  ImGuiID field = 0;  // the field that had the keyboard last frame
  std::string text;   // typed for it, not inserted yet
};
Typing& typing() {
  static Typing t;
  return t;
}

struct Chain {
  ImGuiInputTextFlags user_flags = 0;
  ImGuiInputTextCallback callback = nullptr;
  void* user_data = nullptr;
  const ImFont* font = nullptr;
};

int field_callback(ImGuiInputTextCallbackData* d) {
  auto* c = static_cast<Chain*>(d->UserData);
  if (d->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
    Typing& t = typing();
    if (!t.text.empty()) {
      // The toolkit's own filter drops private-use code points from the
      // keyboard, so the field inserts them itself.
      const std::string s = theme::field_text(c->font, t.text);
      t.text.clear();
      // A selection dragged backwards has its start after its end, so the ends are sorted first:
      // start 7 and end 3 delete 4 bytes from offset 3, and the insertion goes there.
      if (d->HasSelection()) {
        const int a = std::min(d->SelectionStart, d->SelectionEnd);
        d->DeleteChars(a, std::max(d->SelectionStart, d->SelectionEnd) - a);
        d->CursorPos = a;
      }
      d->InsertChars(d->CursorPos, s.data(), s.data() + s.size());
      d->SelectionStart = d->SelectionEnd = d->CursorPos;
    }
    // input_text adds this event to every field for its own use, so the caller's callback sees it
    // only if the caller asked for it.
    if (!(c->user_flags & ImGuiInputTextFlags_CallbackAlways)) return 0;
  }
  if (!c->callback || !(c->user_flags & d->EventFlag)) return 0;
  // The caller's callback must find its own pointer in UserData, not the Chain, which is put back
  // afterwards.
  d->UserData = c->user_data;
  const int r = c->callback(d);
  d->UserData = c;
  return r;
}

}  // namespace

bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags, const char* hint,
                ImGuiInputTextCallback callback, void* user_data) {
  const ImFont* font = ImGui::GetFont();
  const std::string shown = theme::field_text(font, text);
  std::string field = shown;
  Chain chain{flags, callback, user_data, font};
  const ImGuiInputTextFlags own = flags | ImGuiInputTextFlags_CallbackAlways;
  const bool r = hint ? ImGui::InputTextWithHint(id, hint, &field, own, field_callback, &chain)
                      : ImGui::InputText(id, &field, own, field_callback, &chain);
  Typing& t = typing();
  const ImGuiID me = ImGui::GetItemID();
  if (ImGui::IsItemActive()) {
    t.field = me;
  } else if (t.field == me) {
    t.field = 0;
    t.text.clear();
  }
  // Comparing with the converted text, not the original, means that an untouched field never
  // rewrites the caller's string, even where the conversion loses something.
  if (field != shown) text = theme::stored_text(field);
  return r;
}

bool take_typed(std::string_view typed) {
  Typing& t = typing();
  if (t.field == 0 || t.field != ImGui::GetActiveID()) return false;
  // Bytes from 0xF0 up lead four-byte sequences. One of them is enough to take the whole string,
  // so ordinary characters beside it keep their order.
  if (std::none_of(typed.begin(), typed.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0xF0; }))
    return false;
  t.text += typed;
  return true;
}

namespace {
struct Clipboard {
  const char* (*get)(void*) = nullptr;
  void (*set)(void*, const char*) = nullptr;
  std::string held;  // what the last get returned
};
Clipboard& clipboard() {
  static Clipboard c;
  return c;
}
}  // namespace

void keep_wide_in_clipboard() {
  ImGuiIO& io = ImGui::GetIO();
  Clipboard& c = clipboard();
  if (!io.GetClipboardTextFn || !io.SetClipboardTextFn) return;
  // Call this once per backend setup: a second call would save the wrappers below as the
  // originals, and they would call themselves.
  c.get = io.GetClipboardTextFn;
  c.set = io.SetClipboardTextFn;
  // Only the toolkit's fields paste through these: what they paste is given
  // in their form, and what they copy goes out as the characters.
  io.GetClipboardTextFn = [](void* user) -> const char* {
    Clipboard& cb = clipboard();
    const char* raw = cb.get(user);
    // ImGui gets a bare pointer, so the converted text is held here until the next paste replaces
    // it.
    cb.held = theme::field_text(ImGui::GetFont(), raw ? raw : "");
    return cb.held.c_str();
  };
  io.SetClipboardTextFn = [](void* user, const char* text) {
    Clipboard& cb = clipboard();
    cb.set(user, theme::stored_text(text ? text : "").c_str());
  };
}

}  // namespace ui
