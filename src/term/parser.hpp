#pragma once
// The escape-sequence parser of the terminal: the DEC ANSI state machine
// (ground, escape, control sequence, control strings) over code points
// decoded from UTF-8. Every buffer it keeps is bounded: at most kMaxParams
// parameters (values capped at 65535), two intermediates and kMaxString bytes
// of an operating-system command; whatever lies beyond is dropped, never
// stored. A sequence may be split anywhere across calls to feed().
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace term {

// A control sequence as dispatched: CSI [leader] params [intermediates] final.
struct Csi {
  static constexpr int kMaxParams = 32;
  char leader = 0;        // private marker '?', '>', '<' or '=' (0 for none)
  char inter[2] = {};     // intermediate bytes, in order
  int ninter = 0;
  char final = 0;
  int count = 0;          // parameters received (at most kMaxParams)
  std::uint16_t value[kMaxParams] = {};
  bool given[kMaxParams] = {};  // digits were given for this parameter
  bool sub[kMaxParams] = {};    // this parameter follows a ':' (a sub-parameter)

  // Parameter i, or `def` when it is missing or zero (the usual rule for
  // counts and positions).
  int arg(int i, int def) const { return i < count && value[i] != 0 ? value[i] : def; }
  // Parameter i as given, 0 when missing.
  int raw(int i) const { return i < count ? value[i] : 0; }
};

// An escape sequence: ESC [intermediates] final.
struct Esc {
  char inter[2] = {};
  int ninter = 0;
  char final = 0;
};

class ParserHandler {
 public:
  // A run of printable ASCII (0x20..0x7E) in the ground state.
  virtual void print_ascii(const char* s, std::size_t n) = 0;
  // Any other printable code point (U+FFFD for bytes that are not UTF-8).
  virtual void print(char32_t cp) = 0;
  // A C0 control (0x00..0x1F) or a C1 control (0x80..0x9F) that is not the
  // start of a sequence.
  virtual void execute(char32_t c) = 0;
  virtual void esc_dispatch(const Esc& e) = 0;
  virtual void csi_dispatch(const Csi& c) = 0;
  // An operating-system command's text (UTF-8), cut at kMaxString bytes.
  virtual void osc_dispatch(std::string_view text) = 0;

 protected:
  ~ParserHandler() = default;
};

class Parser {
 public:
  static constexpr std::size_t kMaxString = 4096;

  explicit Parser(ParserHandler& handler) : h_(&handler) {}
  void feed(std::string_view bytes);
  // Back to the ground state, any partial sequence or character dropped.
  void reset();

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeInter,
    CsiEntry,
    CsiParam,
    CsiInter,
    CsiIgnore,
    Osc,
    IgnoreString,  // DCS, SOS, PM, APC: consumed up to their terminator
  };

  void code_point(char32_t c);
  void anywhere(char32_t c);
  void to_escape();
  void begin_csi();
  void csi_byte(char32_t c);
  void open_param();
  void end_string();

  ParserHandler* h_;
  State state_ = State::Ground;

  // UTF-8 decoding between calls.
  char32_t cp_ = 0;
  char32_t min_ = 0;  // smallest value the sequence may encode (no overlong forms)
  int need_ = 0;

  Esc esc_;
  Csi csi_;
  int cur_ = -1;             // the parameter digits go to (-1: dropped)
  bool param_open_ = false;  // a parameter slot has been started
  bool sep_pending_ = false; // the last byte was a separator
  bool sub_next_ = false;    // the next parameter follows a ':'
  bool overflow_ = false;    // more intermediates than kept: ignore the sequence
  bool osc_ = false;         // the string being read is an OSC (else ignored)
  std::string str_;
};

}  // namespace term
