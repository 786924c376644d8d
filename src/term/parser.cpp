/*
 * Decodes bytes as UTF-8 and runs the code points through an escape-sequence state machine that
 * reports text, controls and finished sequences to the handler. feed sends runs of plain ASCII
 * straight to the handler and everything else through code_point, which lets anywhere deal with
 * the controls that interrupt any state before it looks at the current one. Decoder and sequence
 * state live in members, so input may stop at any byte. The handler is called synchronously from
 * within feed.
 */
#include "term/parser.hpp"

#include "base/utf8.hpp"

namespace term {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::uint32_t kMaxValue = 65535;

bool is_final(char32_t c) { return c >= 0x40 && c <= 0x7E; }
bool is_inter(char32_t c) { return c >= 0x20 && c <= 0x2F; }

}  // namespace

// The sequence fields can stay as they are, since to_escape and begin_csi clear them before use. A
// half-read OSC is discarded without reaching the handler.
void Parser::reset() {
  state_ = State::Ground;
  need_ = 0;
  str_.clear();
}

void Parser::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // The common case: a run of printable ASCII on the ground.
    if (state_ == State::Ground && need_ == 0 && *p >= 0x20 && *p < 0x7F) {
      const auto* run = p;
      while (p < end && *p >= 0x20 && *p < 0x7F) ++p;
      h_->print_ascii(reinterpret_cast<const char*>(run), std::size_t(p - run));
      continue;
    }
    const unsigned char b = *p++;
    if (need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        cp_ = (cp_ << 6) | (b & 0x3F);
        if (--need_ == 0) {
          // Rejects overlong forms, values beyond Unicode and surrogates: E0 80 80 decodes to 0,
          // below the 0x800 minimum for three bytes, and becomes one U+FFFD.
          const bool bad = cp_ < min_ || cp_ > 0x10FFFF || (cp_ >= 0xD800 && cp_ <= 0xDFFF);
          code_point(bad ? kReplacement : cp_);
        }
        continue;
      }
      // A cut-off sequence: one replacement, and this byte starts afresh.
      need_ = 0;
      code_point(kReplacement);
    }
    if (b < 0x80) {
      code_point(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      // C0 and C1 are left out because they could only start overlong forms. C1 controls arrive
      // through this branch: C2 9B decodes to 0x9B, which opens a control sequence.
      cp_ = b & 0x1F, need_ = 1, min_ = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp_ = b & 0x0F, need_ = 2, min_ = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp_ = b & 0x07, need_ = 3, min_ = 0x10000;
    } else {
      code_point(kReplacement);  // a stray continuation byte, or never valid
    }
  }
}

void Parser::to_escape() {
  end_string();
  state_ = State::Escape;
  esc_ = Esc{};
  overflow_ = false;
}

void Parser::begin_csi() {
  end_string();
  state_ = State::CsiEntry;
  csi_ = Csi{};
  cur_ = -1;
  param_open_ = false;
  sep_pending_ = false;
  sub_next_ = false;
  overflow_ = false;
}

// Leaving a control string: an OSC is handed over; DCS and the others are dropped.
void Parser::end_string() {
  // The handler gets a view of str_, which is cleared right after the call, so it must copy any
  // text it wants to keep.
  if (state_ == State::Osc) h_->osc_dispatch(str_);
  if (state_ == State::Osc || state_ == State::IgnoreString) str_.clear();
  if (state_ == State::Osc || state_ == State::IgnoreString) state_ = State::Ground;
}

// Controls that act in every state.
void Parser::anywhere(char32_t c) {
  switch (c) {
    case 0x18:  // CAN
    case 0x1A:  // SUB: the sequence is cancelled
      // Cleared without going through end_string, so a cancelled OSC is never dispatched.
      if (state_ == State::Osc) str_.clear();
      state_ = State::Ground;
      return;
    case 0x1B: to_escape(); return;
    case 0x90:  // DCS
    case 0x98:  // SOS
    case 0x9E:  // PM
    case 0x9F:  // APC
      end_string();
      state_ = State::IgnoreString;
      return;
    case 0x9B: begin_csi(); return;
    case 0x9D:
      end_string();
      state_ = State::Osc;
      str_.clear();
      return;
    case 0x9C:  // ST
      end_string();
      state_ = State::Ground;
      return;
    default:  // any other C1 control ends what was being read and acts
      end_string();
      state_ = State::Ground;
      h_->execute(c);
      return;
  }
}

void Parser::code_point(char32_t c) {
  if (c == 0x18 || c == 0x1A || c == 0x1B || (c >= 0x80 && c <= 0x9F)) {
    anywhere(c);
    return;
  }
  switch (state_) {
    case State::Ground:
      if (c < 0x20) {
        h_->execute(c);
      } else if (c < 0x7F) {
        const char ch = char(c);
        h_->print_ascii(&ch, 1);
      } else if (c > 0x7F) {
        h_->print(c);
      }
      return;
    case State::Escape:
    case State::EscapeInter:
      if (c < 0x20) {
        h_->execute(c);
      } else if (is_inter(c)) {
        // A third intermediate does not end the sequence: it is still read up to its final byte,
        // so its tail is not printed as text, but it is not dispatched.
        if (esc_.ninter < 2) esc_.inter[esc_.ninter++] = char(c);
        else overflow_ = true;
        state_ = State::EscapeInter;
      } else if (state_ == State::Escape && c == '[') {
        // Only directly after ESC does '[' open a control sequence; after an intermediate it is a
        // final byte like any other.
        begin_csi();
      } else if (state_ == State::Escape && c == ']') {
        state_ = State::Osc;
        str_.clear();
      } else if (state_ == State::Escape && (c == 'P' || c == 'X' || c == '^' || c == '_')) {
        state_ = State::IgnoreString;
      } else if (c >= 0x30 && c <= 0x7E) {
        state_ = State::Ground;
        esc_.final = char(c);
        if (!overflow_) h_->esc_dispatch(esc_);
      } else if (c > 0x7F) {
        // A non-ASCII character abandons the escape and is printed rather than lost.
        state_ = State::Ground;
        h_->print(c);
      }
      return;
    case State::CsiEntry:
    case State::CsiParam:
    case State::CsiInter:
    case State::CsiIgnore:
      // Controls such as a line feed take effect in the middle of a sequence, which then carries
      // on; DEL is ignored.
      if (c < 0x20) h_->execute(c);
      else if (c != 0x7F) csi_byte(c);
      return;
    case State::Osc:
      if (c == 0x07) {
        // Four bytes is the longest UTF-8 encoding, so the text stays within kMaxString and no
        // character is cut in half. Past that point input is still consumed up to the terminator.
        end_string();
      } else if (c >= 0x20 && str_.size() + 4 <= kMaxString) {
        base::append_utf8(str_, c);
      }
      return;
    case State::IgnoreString:
      return;
  }
}

// Starts the next parameter slot, either for a digit or for an empty parameter. The slot takes its
// sub-parameter flag from the separator read just before it.
void Parser::open_param() {
  if (csi_.count < Csi::kMaxParams) {
    cur_ = csi_.count++;
    csi_.sub[cur_] = sub_next_;
  } else {
    cur_ = -1;  // beyond what is kept: read and dropped
  }
  param_open_ = true;
  sep_pending_ = false;
}

void Parser::csi_byte(char32_t c) {
  // A malformed sequence is swallowed up to its final byte and never dispatched.
  if (state_ == State::CsiIgnore) {
    if (is_final(c)) state_ = State::Ground;
    return;
  }
  const bool params_allowed = state_ == State::CsiEntry || state_ == State::CsiParam;
  if (params_allowed && c >= '0' && c <= '9') {
    if (!param_open_) open_param();
    if (cur_ >= 0) {
      // The stored value is at most 65535, so v is at most 655359 and fits before it is clamped to
      // what the 16-bit slot holds.
      const std::uint32_t v = std::uint32_t(csi_.value[cur_]) * 10 + std::uint32_t(c - '0');
      csi_.value[cur_] = std::uint16_t(v > kMaxValue ? kMaxValue : v);
      csi_.given[cur_] = true;
    }
    state_ = State::CsiParam;
  } else if (params_allowed && (c == ';' || c == ':')) {
    // A separator with no open parameter stands for an empty one: in "1;;5H" the second ';' opens
    // and closes slot 1, so 5 goes to slot 2 and the count is 3.
    if (!param_open_) open_param();
    param_open_ = false;
    sep_pending_ = true;
    sub_next_ = c == ':';
    state_ = State::CsiParam;
  } else if (c >= 0x3C && c <= 0x3F) {
    // A leader is valid only as the first byte; after a parameter, an intermediate or another
    // leader it spoils the whole sequence.
    if (state_ == State::CsiEntry) {
      csi_.leader = char(c);
      state_ = State::CsiParam;
    } else {
      state_ = State::CsiIgnore;
    }
  } else if (is_inter(c)) {
    if (csi_.ninter < 2) csi_.inter[csi_.ninter++] = char(c);
    else overflow_ = true;
    state_ = State::CsiInter;
  } else if (is_final(c)) {
    state_ = State::Ground;
    if (sep_pending_) open_param();  // "1;" ends with an empty parameter
    csi_.final = char(c);
    if (!overflow_) h_->csi_dispatch(csi_);
  } else {
    state_ = State::CsiIgnore;  // a digit after an intermediate, or a non-ASCII character
  }
}

}  // namespace term
