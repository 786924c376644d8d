#pragma once
// Follows the output stream for what libvterm 0.1.4 keeps to itself or drops:
// the cursor-key and bracketed-paste modes (it has no getter for them) and
// faint text (SGR 2, which it ignores). A small escape-sequence scanner of its
// own keeps its state between calls, so a sequence split across reads is
// still seen whole. Where libvterm would drop something, the scanner asks for
// an injection: faint text becomes alternate font 1 (libvterm keeps fonts per
// cell), and a private-mode sequence with several modes is repeated one mode
// at a time (libvterm only acts on the first), and a repeat request (REP)
// is handed to the emulator to check first (libvterm corrupts memory when it
// repeats a double-width character, and loops for as long as asked).
//
// It is also the guard between the bytes a program or a peer sends and the
// emulator: whatever they send, the emulator only sees sequences within
// bounds. libvterm 0.1.4 writes past its argument array on a CSI with more
// than 16 parameters, so the parameter bytes past the 16th are withheld (the
// sequence acts with its first 16), as are digits that would take one
// parameter past kMaxParamValue, and private-marker or intermediate bytes past
// a few. A string sequence (OSC, DCS, APC, PM, SOS) whose body grows past
// kMaxString is cancelled there (CAN) and the rest of it, terminator
// included, withheld: a cut string would be read as something it is not.
// The bodies of APC, PM and SOS, which libvterm would print, are withheld.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace term::reference {

// What the emulator does to the input around a sequence libvterm would
// mishandle. Plain: hand libvterm `bytes` right after the sequence that ends
// at byte offset `end`, so it does what it would otherwise skip. Repeat (REP,
// CSI n b): `end` is the offset of its final byte, which must be withheld;
// the emulator cancels the sequence there and repeats `count` times itself.
// Replace: input bytes [end, end + skip) are withheld and `bytes` go in their
// place (a C1 control written in UTF-8, which libvterm 0.1.4 mishandles, is
// handed over in its 7-bit form, ESC and a letter).
struct Injection {
  enum class Kind : std::uint8_t { Plain, Repeat, Replace };
  std::size_t end;
  std::string bytes;
  Kind kind = Kind::Plain;
  std::uint32_t count = 0;
  std::size_t skip = 0;
};

class ModeScanner {
 public:
  // Bounds on what reaches the emulator. libvterm 0.1.4 keeps 16 CSI
  // parameters; no real sequence needs a value above kMaxParamValue, more
  // than kMaxMarks private markers or intermediates, or a string longer than
  // kMaxString (titles, links, clipboard requests all fit).
  static constexpr int kMaxParams = 16;
  static constexpr std::uint32_t kMaxParamValue = 99999;
  static constexpr int kMaxMarks = 4;
  static constexpr std::size_t kMaxString = 64 * 1024;

  // Scans `bytes`; appends the injections libvterm needs: after each SGR that
  // turns faint text on or off explicitly (a plain reset, SGR 0, needs none),
  // and after each private-mode set or reset naming more than one mode.
  void scan(std::string_view bytes, std::vector<Injection>& out);

  bool app_cursor() const { return app_cursor_; }
  bool bracketed_paste() const { return bracketed_paste_; }
  // DECLRMM (mode 69): left and right margins are in force.
  bool lr_margins() const { return lr_margins_; }

 private:
  enum class State : std::uint8_t { Ground, Esc, EscIntermediate, Csi, String, StringEsc };
  static constexpr std::size_t kNotHeld = static_cast<std::size_t>(-1);

  void scan_bytes(std::string_view bytes, std::vector<Injection>& out);
  void begin_csi();
  // One byte inside a CSI sequence at `at`: false when it is to be withheld.
  bool csi_byte(char c, std::size_t at, std::vector<Injection>& out);
  void string_body(const char* data, std::size_t n, std::size_t& i, std::vector<Injection>& out);
  // Withholding: bytes from hold(at) up to release(at) do not reach the
  // emulator (one Replace with nothing in their place).
  void hold(std::size_t at) {
    if (held_from_ == kNotHeld) held_from_ = at;
  }
  void release(std::size_t at, std::vector<Injection>& out);
  void esc_byte(char c);
  void dispatch_csi(char final_byte, std::size_t end, std::vector<Injection>& out);
  void set_private_modes(bool on, std::size_t end, std::vector<Injection>& out);
  void sgr(std::size_t end, std::vector<Injection>& out);

  State state_ = State::Ground;
  bool pending_c2_ = false;  // a 0xC2 lead byte ended the last input and was withheld
  bool app_cursor_ = false;
  bool bracketed_paste_ = false;
  bool lr_margins_ = false;
  std::size_t held_from_ = kNotHeld;  // start of the withheld run in this input

  // The string sequence being read: body bytes so far, and whether the rest
  // of it is withheld (cancelled for its length, or one libvterm would print).
  std::size_t string_len_ = 0;
  bool string_held_ = false;

  // The CSI sequence being read.
  char leader_ = 0;
  char intermediate_ = 0;
  int nparams_ = 0;
  int marks_ = 0;               // private markers and intermediates so far
  bool too_many_ = false;       // a separator past the last parameter kept was seen
  std::uint32_t params_[kMaxParams] = {};
  bool sub_[kMaxParams] = {};   // this parameter follows a ':' (a sub-parameter)
  bool have_digit_ = false;     // the current parameter has digits
  bool next_is_sub_ = false;
};

}  // namespace term::reference
