#pragma once
// The forms of the application's own files: preferences, recent folders, the
// resume record and the workspace canvas file, with the canvas file's name
// and the pages fingerprint. Pure text and hashing, no disk and no GUI, so the
// readers can be fuzzed: every reader takes whatever bytes a file holds and
// gives a value or the documented defaults, never a crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "appearance/custom.hpp"
#include "appearance/theme.hpp"
#include "base/error.hpp"
#include "doc/lib.hpp"

namespace ui::persist {

// ---- Preferences (prefs.json) ----

struct Prefs {
  bool auto_updates = true;
  appearance::Mode appearance = appearance::Mode::Dark;
  appearance::custom::Custom theme;
  friend bool operator==(const Prefs&, const Prefs&) = default;
};

// Any failure gives all defaults; a damaged "theme" alone gives the default
// theme with the other two values kept.
Prefs parse_prefs(std::string_view text);
// The same, telling a file that cannot be used at all (none) from one that
// reads as the defaults.
std::optional<Prefs> read_prefs(std::string_view text);
// Pretty-printed, two spaces, no final line break.
std::string prefs_json(const Prefs& prefs);

// ---- Recent folders (recent.json) ----

inline constexpr std::size_t kRecentMax = 8;
// The paths as stored; an unusable file gives an empty list.
std::vector<std::filesystem::path> parse_recent(std::string_view text);
// None when the text is not a list of paths.
std::optional<std::vector<std::filesystem::path>> read_recent(std::string_view text);
// Compact; a path that is not UTF-8 is kept in the bytes form.
std::string recent_json(std::span<const std::filesystem::path> folders);

// launched.json: a JSON array of command strings.
std::optional<std::vector<std::string>> read_launched(std::string_view text);
std::string launched_json(std::span<const std::string> commands);

// ---- Resume record (session.json) ----

struct ResumeHost {
  std::filesystem::path root;
  friend bool operator==(const ResumeHost&, const ResumeHost&) = default;
};
struct ResumeJoin {
  std::string addr;  // a socket address in its standard text form
  std::optional<std::string> pin;
  friend bool operator==(const ResumeJoin&, const ResumeJoin&) = default;
};
using Resume = std::variant<ResumeHost, ResumeJoin>;

std::optional<Resume> parse_resume(std::string_view text);
// Compact; a root that is not UTF-8 is kept in the bytes form.
std::string resume_json(const Resume& resume);

// A socket address ("1.2.3.4:80", "[::1]:80", "[fe80::1%2]:80") in its
// standard text form, or none.
std::optional<std::string> socket_addr_text(std::string_view text);

// ---- Workspace canvas file ----

struct Saved {
  std::uint32_t version = 1;
  std::filesystem::path root;
  std::uint64_t next_id = 1;
  std::uint64_t page = 0;
  std::vector<doc::Page> pages;
};

// Reads a canvas file: simdjson's parse, then the records filled in from
// its tape.
base::Result<Saved> parse_saved(std::string_view text);
// The same for the text of a file just read, which it may pad in place so
// that the parser needs no copy of it.
base::Result<Saved> parse_saved_file(std::string& text);
// The same reading filled in from nlohmann's parser events, without building
// the JSON value of the whole file: several times slower; the reference that
// parse_saved must agree with on every text, kept for the tests and the fuzz
// target (and taken for the rare file simdjson cannot read: integers past
// 64 bits).
base::Result<Saved> parse_saved_events(std::string_view text);
// The same reading through the whole JSON value and the document's own
// per-record readers: slower and hungrier still; the older reference.
base::Result<Saved> parse_saved_whole(std::string_view text);
// Compact, written straight into the text; text that is not UTF-8 is kept
// in the bytes form.
std::string saved_json(const Saved& saved);

// The same text cut into parts that can be made apart (on several threads)
// and joined in order: a part is a run of one page's cards with the fixed
// text around them. Parts are cut before the card that takes a part to
// about `bytes`; every part holds at least one card (or an empty page).
struct TextPart {
  std::size_t page = 0, first = 0, last = 0;  // cards [first, last) of pages[page]
};
std::vector<TextPart> saved_parts(const Saved& saved, std::size_t bytes);
void append_part(std::string& out, const Saved& saved, const TextPart& part);

// The canvas file name of a workspace folder: name part, "-", 16 hex digits
// of the path hash, ".json".
std::string file_name(const std::filesystem::path& root);
// The fixed hash of a path's parts (separators, "." parts and empty runs
// left out) followed by the rotating length counter.
std::uint64_t path_hash(std::string_view path_bytes);
// The message that path_hash hashes, for fingerprints built of many paths.
std::string path_message(std::string_view path_bytes);

// The fingerprint of all pages: names and every field of every card, in
// order; ids, cameras, the page index and next_id are left out.
std::uint64_t pages_fingerprint(std::span<const doc::Page> pages);

// Whether two page lists hold the same content for the fingerprint (names
// and cards; ids, cameras ignored): a cheap exact pre-check, much faster than
// hashing, so an unchanged large workspace costs little per frame.
bool same_content(std::span<const doc::Page> a, std::span<const doc::Page> b);

// Two paths name the same folder when their components are equal
// ("/a/b/" and "/a//b" equal "/a/b").
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace ui::persist
