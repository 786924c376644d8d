#include "reference/modes.hpp"

#include <cstring>

namespace term::reference {
namespace {

constexpr char ESC = 0x1B, BEL = 0x07, CAN = 0x18, SUB = 0x1A;
constexpr std::uint32_t kMissing = 0xFFFFFFFF;

}  // namespace

void ModeScanner::begin_csi() {
  state_ = State::Csi;
  leader_ = 0;
  intermediate_ = 0;
  nparams_ = 0;
  marks_ = 0;
  too_many_ = false;
  have_digit_ = false;
  next_is_sub_ = false;
  params_[0] = kMissing;
  sub_[0] = false;
}

void ModeScanner::esc_byte(char c) {
  if (c == '[') {
    begin_csi();
  } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
    state_ = State::String;
    string_len_ = 0;
    // libvterm 0.1.4 knows OSC and DCS only: it would print the body of an
    // APC, PM or SOS as text. Those go unread, as in xterm.
    string_held_ = c == 'X' || c == '^' || c == '_';
  } else if (c == 'c') {  // full reset
    app_cursor_ = false;
    bracketed_paste_ = false;
    lr_margins_ = false;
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
}

void ModeScanner::release(std::size_t at, std::vector<Injection>& out) {
  if (held_from_ == kNotHeld) return;
  if (at > held_from_) out.push_back({held_from_, {}, Injection::Kind::Replace, 0, at - held_from_});
  held_from_ = kNotHeld;
}

void ModeScanner::scan(std::string_view bytes, std::vector<Injection>& out) {
  scan_bytes(bytes, out);
  release(bytes.size(), out);  // a withheld run that goes on in the next input
}

bool ModeScanner::csi_byte(char c, std::size_t end, std::vector<Injection>& out) {
  auto u = static_cast<unsigned char>(c);
  if (c >= '0' && c <= '9') {
    if (too_many_) return false;
    std::uint32_t& p = params_[nparams_];
    const std::uint32_t from = have_digit_ ? p : 0;
    const std::uint32_t value = from * 10 + std::uint32_t(c - '0');
    if (value > kMaxParamValue) return false;  // its value stays what the digits so far say
    p = value;
    have_digit_ = true;
  } else if (c == ';' || c == ':') {
    if (too_many_ || nparams_ + 1 >= kMaxParams) {
      too_many_ = true;
      return false;
    }
    sub_[nparams_] = next_is_sub_;
    ++nparams_;
    params_[nparams_] = kMissing;
    sub_[nparams_] = false;
    next_is_sub_ = c == ':';
    have_digit_ = false;
  } else if (u >= 0x3C && u <= 0x3F) {
    if (marks_ == kMaxMarks) return false;
    ++marks_;
    if (nparams_ == 0 && !have_digit_) leader_ = c;
  } else if (u >= 0x20 && u <= 0x2F) {
    if (marks_ == kMaxMarks) return false;
    ++marks_;
    intermediate_ = c;
  } else if (u >= 0x40 && u <= 0x7E) {
    sub_[nparams_] = next_is_sub_;
    ++nparams_;
    state_ = State::Ground;
    release(end - 1, out);
    dispatch_csi(c, end, out);
  } else if (c == ESC) {
    state_ = State::Esc;
  } else if (c == CAN || c == SUB) {
    state_ = State::Ground;
  }  // other controls act inside the sequence without ending it
  return true;
}

void ModeScanner::string_body(const char* data, std::size_t n, std::size_t& i, std::vector<Injection>& out) {
  // Skip the string's body to its end: BEL, ESC \ , or an abort.
  if (string_held_) hold(i);
  while (i < n) {
    char c = data[i];
    if (c == '\xc2') break;  // maybe a C1 string terminator: see scan_bytes
    if (!string_held_ && string_len_ >= kMaxString) {
      // Too long: cancel it here and withhold the rest, terminator included
      // (a withheld string's terminator is withheld with it).
      out.push_back({i, std::string(1, CAN)});
      string_held_ = true;
      hold(i);
    }
    ++i;
    ++string_len_;
    if (c == BEL || c == CAN || c == SUB) {
      state_ = State::Ground;
      release(i, out);
      return;
    }
    if (c == ESC) {
      state_ = State::StringEsc;
      return;
    }
  }
  if (i < n && data[i] == '\xc2') {
    // Handled at the top of the loop; an ordinary 0xC2 is skipped here.
    if (i + 1 < n && !(static_cast<unsigned char>(data[i + 1]) >= 0x80 &&
                       static_cast<unsigned char>(data[i + 1]) <= 0x9F)) {
      ++i;
      ++string_len_;
    }
  }
}

void ModeScanner::scan_bytes(std::string_view bytes, std::vector<Injection>& out) {
  const char* data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // A C1 control written in UTF-8 (C2 80..C2 9F) goes to libvterm as its
  // 7-bit form, ESC and a letter, and is read here the same way.
  auto c1 = [&](std::size_t at, std::size_t skip, unsigned char code) {
    release(at, out);
    out.push_back({at, std::string{ESC, char(code - 0x40)}, Injection::Kind::Replace, 0, skip});
    state_ = State::Esc;
    esc_byte(char(code - 0x40));
  };
  if (pending_c2_ && n > 0) {
    pending_c2_ = false;
    auto next = static_cast<unsigned char>(data[0]);
    if (next >= 0x80 && next <= 0x9F) {
      c1(0, 1, next);
      i = 1;
    } else if (!(state_ == State::String && string_held_)) {
      out.push_back({0, "\xc2", Injection::Kind::Plain, 0, 0});  // not a C1: give the lead byte back
    }
  }
  while (i < n) {
    if (data[i] == '\xc2') {
      if (i + 1 == n) {  // split: decide when the next byte comes
        release(i, out);
        out.push_back({i, {}, Injection::Kind::Replace, 0, 1});
        pending_c2_ = true;
        return;
      }
      auto next = static_cast<unsigned char>(data[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        c1(i, 2, next);
        i += 2;
        continue;
      }
    }
    switch (state_) {
      case State::Ground: {
        // Skip to the next ESC or 0xC2.
        std::size_t k = i;
        while (k < n && data[k] != ESC && data[k] != '\xc2') ++k;
        if (k == n) return;
        if (data[k] == ESC) {
          state_ = State::Esc;
          i = k + 1;
        } else if (k == i) {
          ++i;  // a 0xC2 that leads an ordinary character
        } else {
          i = k;
        }
        break;
      }
      case State::Esc:
        esc_byte(data[i++]);
        break;
      case State::EscIntermediate: {
        char c = data[i++];
        if (c == ESC) state_ = State::Esc;
        else if (c == CAN || c == SUB) state_ = State::Ground;
        else if (static_cast<unsigned char>(c) >= 0x30) state_ = State::Ground;
        break;
      }
      case State::Csi: {
        const std::size_t at = i++;
        if (csi_byte(data[at], i, out)) release(at, out);
        else hold(at);
        break;
      }
      case State::String:
        string_body(data, n, i, out);
        break;
      case State::StringEsc: {
        const auto u = static_cast<unsigned char>(data[i]);
        if (u < 0x20 && data[i] != ESC && data[i] != CAN && data[i] != SUB) {
          // libvterm 0.1.4 reads past its input on a control between a
          // string's ESC and what follows it; the control is dropped.
          hold(i);
          ++i;
        } else if (data[i] == '\\') {
          if (string_held_) hold(i);
          ++i;
          state_ = State::Ground;
          release(i, out);
        } else {
          // ESC starts a new sequence; read this byte as its next. The ESC of
          // a withheld string was withheld with it: hand it over here.
          release(i, out);
          if (string_held_) out.push_back({i, std::string(1, ESC)});
          state_ = State::Esc;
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
  } else if (leader_ == 0 && intermediate_ == 0 && final_byte == 'b') {
    std::uint32_t n = nparams_ > 0 && params_[0] != kMissing && params_[0] != 0 ? params_[0] : 1;
    out.push_back({end - 1, {}, Injection::Kind::Repeat, n});
  }
}

void ModeScanner::set_private_modes(bool on, std::size_t end, std::vector<Injection>& out) {
  std::string again;
  for (int k = 0; k < nparams_; ++k) {
    if (sub_[k] || params_[k] == kMissing) continue;
    if (params_[k] == 1) app_cursor_ = on;
    else if (params_[k] == 2004) bracketed_paste_ = on;
    else if (params_[k] == 69) lr_margins_ = on;
    if (k > 0) again += "\x1b[?" + std::to_string(params_[k]) + (on ? "h" : "l");
  }
  if (!again.empty()) out.push_back({end, std::move(again)});
}

void ModeScanner::sgr(std::size_t end, std::vector<Injection>& out) {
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
      if (form == 5) k += 2;
      else if (form == 2) k += 4;
    }
  }
  if (effect == On) out.push_back({end, "\x1b[11m"});
  else if (effect == Off) out.push_back({end, "\x1b[10m"});
}

}  // namespace term::reference
