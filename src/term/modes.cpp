/*
 * Follows a stream of terminal output, keeps two mode flags up to date and asks for extra
 * sequences to be inserted after certain control sequences. scan is a state machine whose state
 * lives in members, so a sequence may be split between calls; at a final byte it hands the
 * collected parameters to dispatch_csi, which picks the handler. The bytes themselves are not
 * changed. Each Injection carries an offset counted from the start of the chunk given to that
 * call, and offsets are appended in ascending order.
 */
#include "term/modes.hpp"

#include <cstring>

namespace term {
namespace {

constexpr char ESC = 0x1B, BEL = 0x07, CAN = 0x18, SUB = 0x1A;
// Tells a parameter without digits from an explicit 0. Digits cannot produce this value, because
// scan stops accumulating long before it.
constexpr std::uint32_t kMissing = 0xFFFFFFFF;

}  // namespace

void ModeScanner::begin_csi() {
  state_ = State::Csi;
  leader_ = 0;
  intermediate_ = 0;
  nparams_ = 0;
  have_digit_ = false;
  next_is_sub_ = false;
  // Slot 0 starts out missing, so a bare "CSI m" still yields one parameter when the final byte
  // closes it, and sgr reads that as 0.
  params_[0] = kMissing;
  sub_[0] = false;
}

void ModeScanner::scan(std::string_view bytes, std::vector<Injection>& out) {
  const char* data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    switch (state_) {
      case State::Ground: {
        // Jumps over plain text to the next ESC. With none left, the state stays Ground and the
        // next call searches on from its first byte.
        const void* esc = std::memchr(data + i, ESC, n - i);
        if (!esc) return;
        i = std::size_t(static_cast<const char*>(esc) - data) + 1;
        state_ = State::Esc;
        break;
      }
      case State::Esc: {
        char c = data[i++];
        if (c == '[') {
          begin_csi();
        } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
          state_ = State::String;
        } else if (c == 'c') {  // full reset
          app_cursor_ = false;
          bracketed_paste_ = false;
          state_ = State::Ground;
        } else if (c == ESC) {
          state_ = State::Esc;
        } else if (c == CAN || c == SUB) {
          state_ = State::Ground;
        } else if (c >= 0x20 && c <= 0x2F) {
          state_ = State::EscIntermediate;
        } else if (static_cast<unsigned char>(c) >= 0x30) {
          state_ = State::Ground;
        }  // other C0 controls act and leave the escape pending
        break;
      }
      case State::EscIntermediate: {
        char c = data[i++];
        if (c == ESC) state_ = State::Esc;
        else if (c == CAN || c == SUB) state_ = State::Ground;
        else if (static_cast<unsigned char>(c) >= 0x30) state_ = State::Ground;
        break;
      }
      case State::Csi: {
        char c = data[i++];
        auto u = static_cast<unsigned char>(c);
        if (c >= '0' && c <= '9') {
          if (nparams_ < kMaxParams) {
            std::uint32_t& p = params_[nparams_];
            if (!have_digit_) p = 0;
            have_digit_ = true;
            // A value stops growing once it is above 100000, so the largest one reachable is
            // 100000 * 10 + 9 = 1000009 and the 32-bit sum cannot wrap.
            p = p > 100000 ? p : p * 10 + std::uint32_t(c - '0');
          }
        } else if (c == ';' || c == ':') {
          if (nparams_ < kMaxParams) {
            // The flag is stored when a parameter closes and describes the separator before it: in
            // "4:3m" the ':' closes 4 as a plain parameter, and 'm' closes 3 as a sub-parameter.
            sub_[nparams_] = next_is_sub_;
            ++nparams_;
            if (nparams_ < kMaxParams) {
              params_[nparams_] = kMissing;
              sub_[nparams_] = false;
            }
          }
          next_is_sub_ = c == ':';
          have_digit_ = false;
        } else if (u >= 0x3C && u <= 0x3F) {
          // A leader counts only ahead of the first digit or separator; a later one is skipped
          // without ending the sequence.
          if (nparams_ == 0 && !have_digit_) leader_ = c;
        } else if (u >= 0x20 && u <= 0x2F) {
          intermediate_ = c;
        } else if (u >= 0x40 && u <= 0x7E) {
          if (nparams_ < kMaxParams) {
            sub_[nparams_] = next_is_sub_;
            ++nparams_;
          }
          state_ = State::Ground;
          // i is already past the final byte, so whatever is injected lands directly behind the
          // complete sequence.
          dispatch_csi(c, i, out);
        } else if (c == ESC) {
          state_ = State::Esc;
        } else if (c == CAN || c == SUB) {
          state_ = State::Ground;
        }  // other controls act inside the sequence without ending it
        break;
      }
      case State::String: {
        // Skip the string's body to its end: BEL, ESC \ , or an abort.
        while (i < n) {
          char c = data[i++];
          if (c == BEL || c == CAN || c == SUB) {
            state_ = State::Ground;
            break;
          }
          if (c == ESC) {
            state_ = State::StringEsc;
            break;
          }
        }
        break;
      }
      case State::StringEsc: {
        if (data[i] == '\\') {
          ++i;
          state_ = State::Ground;
        } else {
          // i is not advanced, so the Esc state reads this same byte: ESC [ inside a string
          // abandons the string and opens a control sequence.
          state_ = State::Esc;  // ESC starts a new sequence; read this byte as its next
        }
        break;
      }
    }
  }
}

void ModeScanner::dispatch_csi(char final_byte, std::size_t end, std::vector<Injection>& out) {
  if (leader_ == '?' && intermediate_ == 0 && (final_byte == 'h' || final_byte == 'l')) {
    set_private_modes(final_byte == 'h', end, out);
  } else if (leader_ == 0 && intermediate_ == '!' && final_byte == 'p') {
    app_cursor_ = false;  // soft reset: cursor keys back to normal
  } else if (leader_ == 0 && intermediate_ == 0 && final_byte == 'm') {
    sgr(end, out);
  }
}

void ModeScanner::set_private_modes(bool on, std::size_t end, std::vector<Injection>& out) {
  std::string again;
  for (int k = 0; k < nparams_; ++k) {
    if (sub_[k] || params_[k] == kMissing) continue;
    if (params_[k] == 1) app_cursor_ = on;
    else if (params_[k] == 2004) bracketed_paste_ = on;
    // Each mode after the first is repeated as a sequence of its own: "?1;2004h" sets both flags
    // and injects "?2004h" behind it.
    if (k > 0) again += "\x1b[?" + std::to_string(params_[k]) + (on ? "h" : "l");
  }
  if (!again.empty()) out.push_back({end, std::move(again)});
}

void ModeScanner::sgr(std::size_t end, std::vector<Injection>& out) {
  // The last relevant parameter wins: "0;2" ends as On, while "2;0" ends as Reset, for which
  // nothing is injected.
  enum { None, On, Off, Reset } effect = None;
  for (int k = 0; k < nparams_; ++k) {
    if (sub_[k]) continue;
    std::uint32_t p = params_[k] == kMissing ? 0 : params_[k];
    if (p == 0) {
      effect = Reset;
    } else if (p == 2) {
      effect = On;
    } else if (p == 22) {
      effect = Off;
    } else if ((p == 38 || p == 48 || p == 58) && k + 1 < nparams_ && !sub_[k + 1]) {
      // Colour arguments given with ';' are separate parameters: skip them.
      std::uint32_t form = params_[k + 1];
      // The loop's own ++k moves past the last argument. Without the skip, the colour number in
      // "38;5;2" would be taken for parameter 2 and switch the effect on.
      if (form == 5) k += 2;
      else if (form == 2) k += 4;
    }
  }
  if (effect == On) out.push_back({end, "\x1b[11m"});
  else if (effect == Off) out.push_back({end, "\x1b[10m"});
}

}  // namespace term
