// The application's files: names, preferences, recent folders, resume
// records, canvas files and theme discovery, on temporary folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include "base/siphash.hpp"
#include "doc/json.hpp"
#include "ui/term/agents.hpp"
#include "ui/store/persist.hpp"
#include "ui/shell/startup.hpp"

namespace fs = std::filesystem;
namespace persist = ui::persist;

namespace {

// Each test gets a fresh folder as HOME, so functions that find their files through HOME work
// there and leave the user's own files alone. SetUp runs before each test body and TearDown after
// it. app() only builds a path: the folder exists once a test or the code under test has written
// into it.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer rather than a
    // literal.
    std::string tmpl = (fs::temp_directory_path() / "qm-persist-XXXXXX").string();
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with the real
    // HOME still set.
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    // The temporary folder may itself be reached through a link. Several checks compare whole
    // paths with ones whose links have been resolved, so home must be in resolved form from the
    // start.
    home = fs::canonical(tmpl);
    // The value is copied before setenv, which may invalidate the pointer getenv returned. nullopt
    // stands for an unset variable and differs from an empty value.
    old_home = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    setenv("HOME", home.c_str(), 1);
    // Expected paths are built from HOME alone, so variables of the developer's shell that could
    // lead elsewhere are cleared first.
    unsetenv("XDG_DATA_HOME");
    unsetenv("QUILLMESH_PROFILE");
  }
  void TearDown() override {
    if (old_home) setenv("HOME", old_home->c_str(), 1);
    // The overload with an error code keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  static void write(const fs::path& p, std::string_view text) {
    // An output stream does not create folders, so the parents are made first. This lets tests
    // name deep paths directly.
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is complete in the
    // file before the caller goes on. An existing file is cut to nothing first. Binary mode keeps
    // the bytes exactly as given.
    std::ofstream(p, std::ios::binary) << text;
  }
  // A file that cannot be opened gives an empty string, just as an empty file does. Check
  // fs::exists as well where the difference matters.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  fs::path app() const { return home / ".local/share/Quillmesh"; }
  fs::path home;
  std::optional<std::string> old_home;
};

}  // namespace

TEST(FileName, NamePartAndHash) {
  // The root folder has no last piece to take a name from, so a fixed word takes its place.
  EXPECT_TRUE(persist::file_name("/").starts_with("workspace-"));
  // The dot, the space and the parentheses are dropped and the letters are joined: "app.beta
  // (copy)" becomes "appbetacopy".
  EXPECT_TRUE(persist::file_name("/x/app.beta (copy)").starts_with("appbetacopy-"));
  // The bytes C3 A9 are one accented letter in UTF-8. Both are dropped, so only the plain "t"
  // between two such letters is left.
  EXPECT_TRUE(persist::file_name("/x/\xC3\xA9t\xC3\xA9").starts_with("t-"));
  // When no character of the last piece survives, the name part is empty and the file name starts
  // with the dash. The fixed word is for the root folder, not for this case.
  EXPECT_TRUE(persist::file_name("/x/\xC3\xA9\xC3\xA9").starts_with("-"));
  auto name = persist::file_name("/Users/ana/My Project");
  EXPECT_TRUE(name.starts_with("MyProject-"));
  // After the dash come 16 characters of hash and the 5 of ".json".
  EXPECT_EQ(name.size(), std::string("MyProject-").size() + 16 + 5);
  EXPECT_TRUE(name.ends_with(".json"));
  // The counter keeps /a/b and /ab apart; "." pieces and empty runs are ignored.
  EXPECT_NE(persist::path_hash("/a/b"), persist::path_hash("/ab"));
  // One folder can be written in several ways. The spellings here must share one hash, or the same
  // folder would get a second canvas file and its first one would seem lost.
  EXPECT_EQ(persist::path_hash("/a/./b"), persist::path_hash("/a/b"));
  EXPECT_EQ(persist::path_hash("/a//b"), persist::path_hash("/a/b"));
  EXPECT_EQ(persist::path_hash("/a/b/"), persist::path_hash("/a/b"));
  // The message is the pieces then the counter, little-endian.
  std::string m = persist::path_message("/ab/c");
  // The counter adds the length of each piece and then rotates right by 2. For "ab" and "c": 0 + 2
  // rotates to 0x8000000000000000, and adding 1 and rotating gives 0x6000000000000000. The letters
  // of /a/b and /ab are both "ab", but their counters are 0x5000000000000000 and
  // 0x8000000000000000, so the messages differ.
  std::uint64_t c = std::rotr(std::rotr(std::uint64_t(0) + 2, 2) + 1, 2);
  std::string want = "abc";
  // Shifting takes the low byte first whatever the byte order of the machine. Here that is seven
  // zero bytes and then 0x60, which makes a message of 11 bytes.
  for (int k = 0; k < 8; ++k) want.push_back(char((c >> (8 * k)) & 0xff));
  EXPECT_EQ(m, want);
  EXPECT_EQ(persist::path_hash("/ab/c"), base::fixed_hash(want));
}

// A text that fails as a whole gives the defaults for every setting, even for those that were well
// formed. A theme of the wrong type is milder: it costs only the theme. Unknown keys are ignored,
// and an array is read by position.
TEST(Prefs, LenientReading) {
  using appearance::Mode;
  // Rows that must be refused carry a value that differs from its default wherever that tells
  // something. In the "sepia" row the text says false for auto_updates and true is expected, which
  // shows that the whole text was dropped and not just the bad word.
  struct Case {
    const char* text;
    bool auto_updates;
    Mode mode;
    bool default_theme;
  } cases[] = {
      {"{}", true, Mode::Dark, true},
      {R"({"appearance":"light"})", true, Mode::Light, true},
      {R"({"auto_updates":false,"appearance":"system","theme":5})", false, Mode::System, true},
      {R"({"auto_updates":false,"appearance":"sepia"})", true, Mode::Dark, true},
      {R"({"auto_updates":false,"auto_updates":false})", true, Mode::Dark, true},
      {R"({"auto_updates":"yes"})", true, Mode::Dark, true},
      {R"([false,"light"])", false, Mode::Light, true},
      {R"({"appearance":"light"} x)", true, Mode::Dark, true},
      {"not json", true, Mode::Dark, true},
      {R"({"appearance":"light","extra":[1,2,{"a":null}]})", true, Mode::Light, true},
  };
  for (const auto& c : cases) {
    auto p = persist::parse_prefs(c.text);
    EXPECT_EQ(p.auto_updates, c.auto_updates) << c.text;
    EXPECT_EQ(p.appearance, c.mode) << c.text;
    // Comparing with a default-made Custom tells whether anything of the theme was taken from the
    // text.
    EXPECT_EQ(p.theme == appearance::custom::Custom{}, c.default_theme) << c.text;
  }
}

// The written text is checked for its form first and then by reading it back. Both are needed: a
// round trip alone would also pass if the writer and the reader changed the format together.
TEST(Prefs, WrittenFormReadsBack) {
  persist::Prefs p;
  p.auto_updates = false;
  p.appearance = appearance::Mode::Light;
  p.theme.dark.theme = "Nord";
  p.theme.dark.accent = appearance::Rgb::hex(0xABCDEF);
  p.theme.ui_font = appearance::custom::Font::Geist;
  std::string text = persist::prefs_json(p);
  // This fixes the key order, the two-space indent and the spelling of the mode, all of which a
  // reader that ignores layout would let slip.
  EXPECT_TRUE(text.starts_with("{\n  \"auto_updates\": false,\n  \"appearance\": \"light\",\n  \"theme\": {"));
  EXPECT_TRUE(text.ends_with("}"));
  // The colour was given as 0xABCDEF and is written with lower-case digits after a "#".
  EXPECT_NE(text.find("\"#abcdef\""), std::string::npos);
  // Equality of the whole record also covers the fields that were left at their defaults.
  EXPECT_EQ(persist::parse_prefs(text), p);
}

// The list is newest first, holds a folder once, drops folders that are gone and stops at 8
// entries. Each step below builds on the file left by the step before, so the order of the calls
// matters.
TEST_F(TempHome, RecentFoldersRules) {
  fs::path a = home / "a", b = home / "b", c = home / "c";
  for (auto& p : {a, b, c}) fs::create_directories(p);
  // A damaged list reads as empty, and the calls to remember that follow must still be able to
  // start a new one.
  write(app() / "recent.json", "not json");
  EXPECT_TRUE(persist::recent_folders().empty());
  persist::remember(c);
  persist::remember(a);
  persist::remember(b);
  persist::remember(a.string() + "/");  // the same folder, written differently
  // The calls were c, a, b and a again. The last one moves a to the front instead of adding a
  // fourth entry, which gives a, b, c.
  auto list = persist::recent_folders();
  ASSERT_EQ(list.size(), 3u);
  // same_folder is used here because a path with a trailing slash and one without are unequal as
  // fs::path values, although they name the same folder.
  EXPECT_TRUE(persist::same_folder(list[0], a));
  EXPECT_EQ(list[1], b);
  EXPECT_EQ(list[2], c);
  // A vanished folder drops out; the list never holds more than 8.
  fs::remove(c);
  // With c gone, a and b and these ten make twelve candidates. The newest eight, f9 down to f2,
  // stay, and a and b fall off the end.
  for (int i = 0; i < 10; ++i) {
    fs::create_directories(home / ("f" + std::to_string(i)));
    persist::remember(home / ("f" + std::to_string(i)));
  }
  list = persist::recent_folders();
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0], home / "f9");
  // A leading bracket and no space anywhere show that the list is written as a compact JSON array.
  EXPECT_EQ(read(app() / "recent.json").front(), '[');
  EXPECT_EQ(read(app() / "recent.json").find(' '), std::string::npos);
}

// A record is an object with exactly one key, which names the kind, and its value holds the
// fields. Reading gives a variant, so each check picks the alternative that the key should have
// chosen.
TEST(Resume, RecordsReadAndWrite) {
  auto host = persist::parse_resume(R"({"Host":{"root":"/w/p"}})");
  ASSERT_TRUE(host);
  EXPECT_EQ(std::get<persist::ResumeHost>(*host).root, "/w/p");
  auto join = persist::parse_resume(R"({"Join":{"addr":"192.168.1.20:47800"}})");
  ASSERT_TRUE(join);
  EXPECT_EQ(std::get<persist::ResumeJoin>(*join).addr, "192.168.1.20:47800");
  // A missing pin is accepted and stays unset; it does not turn into an empty string.
  EXPECT_FALSE(std::get<persist::ResumeJoin>(*join).pin);
  // An IPv6 address stands in brackets so that its own colons are not taken for the one before the
  // port. The "%3" names a network interface and must come back unchanged.
  auto v6 = persist::parse_resume(R"({"Join":{"addr":"[fe80::1%3]:9","pin":"abc"}})");
  ASSERT_TRUE(v6);
  EXPECT_EQ(std::get<persist::ResumeJoin>(*v6).addr, "[fe80::1%3]:9");
  EXPECT_EQ(std::get<persist::ResumeJoin>(*v6).pin, "abc");
  // Refused in turn: a kind without its fields, a missing root, an address without a port, a
  // repeated key, an unknown kind, an array and an empty text.
  for (const char* bad : {R"("Host")", R"({"Host":{}})", R"({"Join":{"addr":"nowhere"}})",
                          R"({"Join":{"addr":"1.2.3.4:1","addr":"1.2.3.4:2"}})", R"({"Other":{}})", "[]", ""})
    EXPECT_FALSE(persist::parse_resume(bad)) << bad;
  // An unset pin is written as an explicit null, so the key is present even though the reader
  // would accept its absence.
  EXPECT_EQ(persist::resume_json(persist::ResumeJoin{"1.2.3.4:5", std::nullopt}),
            std::string(R"({"Join":{"addr":"1.2.3.4:5","pin":null}})"));
  EXPECT_EQ(persist::resume_json(persist::ResumeHost{"/a"}), std::string(R"({"Host":{"root":"/a"}})"));
}

namespace {
// A zone with a note inside it, shared by the canvas tests. Callers rely on the order of the
// nodes: index 0 is the zone and index 1 the note.
doc::Page sample_page() {
  doc::Page p;
  p.id = 3;
  p.name = "Main";
  doc::Node zone;
  zone.id = 1;
  zone.kind = doc::Kind::Zone;
  zone.name = "Workspace";
  zone.rect = {{-40, -40}, {1480, 480}};
  doc::Node note;
  note.id = 2;
  // This is the id of the zone above, which makes the note its child.
  note.parent = 1;
  note.order = 0.5;
  note.kind = doc::Kind::Note;
  // The line break has to be escaped in JSON, so a writer that copied the text as it stands would
  // make an unreadable file.
  note.text = "hello\n";
  // Neither 0.1 nor 0.2 has an exact binary form, so a round trip succeeds only if enough digits
  // are written.
  note.rect = {{0.1f, 0.2f}, {100, 200}};
  // A negative exit code checks that the sign survives.
  note.status = doc::Status::exited(-1);
  p.nodes = {zone, note};
  return p;
}
}  // namespace

TEST(Canvas, SavedRoundTripAndRules) {
  persist::Saved s{1, "/w/p", 9, 0, {sample_page()}};
  auto text = std::optional(persist::saved_json(s));
  // The beginning is compared as text to fix the order of the keys and the absence of spaces.
  EXPECT_TRUE(text->starts_with(R"({"version":1,"root":"/w/p","next_id":9,"page":0,"pages":[)"));
  auto back = persist::parse_saved(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->pages, s.pages);
  EXPECT_EQ(back->next_id, 9u);
  // Missing keys, duplicate keys and trailing text fail.
  EXPECT_FALSE(persist::parse_saved(R"({"version":1,"root":"/","next_id":1,"page":0})"));
  // The version appears twice with the same value and the text is still refused: a repeated key is
  // an error even when nothing conflicts.
  EXPECT_FALSE(persist::parse_saved(R"({"version":1,"version":1,"root":"/","next_id":1,"page":0,"pages":[]})"));
  EXPECT_FALSE(persist::parse_saved(*text + "x"));
  // The same record as an array, with its fields by position. An empty list of pages is fine for
  // the parser, although load_saved treats such a file as unusable.
  EXPECT_TRUE(persist::parse_saved(R"([1,"/",1,0,[]])"));
  EXPECT_FALSE(persist::parse_saved(R"({"version":-1,"root":"/","next_id":1,"page":0,"pages":[]})"));
}

// The fingerprint stands for the content of the pages. Panning, zooming and a new page id must
// leave it as it was, while text, names and positions must change it. The index of the open page
// is not even passed in.
TEST(Canvas, FingerprintIgnoresCameraIdsAndIndex) {
  std::vector<doc::Page> a = {sample_page()};
  auto fp = persist::pages_fingerprint(a);
  auto b = a;
  b[0].cam.pos = {5, 5};
  b[0].cam.zoom = 2;
  b[0].id = 77;
  EXPECT_EQ(persist::pages_fingerprint(b), fp);
  b[0].nodes[1].text = "changed";
  EXPECT_NE(persist::pages_fingerprint(b), fp);
  // Starting again from a before each edit keeps the checks apart. Without it the earlier change
  // would already make the fingerprints differ, and a field that is not covered would go
  // unnoticed.
  b = a;
  b[0].name = "Other";
  EXPECT_NE(persist::pages_fingerprint(b), fp);
  b = a;
  b[0].nodes[1].rect.max.x += 1;
  EXPECT_NE(persist::pages_fingerprint(b), fp);
}

// A folder's canvas can lie in the current place or in a legacy one. The test goes from no file,
// to the legacy file alone, to both, and then damages the current one. The legacy file stays valid
// throughout, so any fallback to it would show up as Loaded.
TEST_F(TempHome, CanvasLoadFromCurrentLegacyAndDamagedFiles) {
  const fs::path root = home / "proj";
  fs::create_directories(root);
  EXPECT_EQ(persist::load_saved(root).kind, persist::LoadKind::Missing);
  // Only the legacy file: it is read.
  persist::Saved s{1, root, 5, 7, {sample_page(), sample_page()}};
  // The legacy file has the same name as the current one and differs only in its folder.
  auto legacy = home / ".local/share/Canvas/workspaces" / persist::file_name(root);
  write(legacy, persist::saved_json(s));
  auto l = persist::load_saved(root);
  // The record names page 7 but has only two pages, and the file still loads.
  ASSERT_EQ(l.kind, persist::LoadKind::Loaded);
  EXPECT_EQ(l.from, legacy);
  // A current file wins; one that cannot be used does not fall back.
  auto current = *persist::path_for(root);
  ASSERT_TRUE(persist::write_saved(current, s));
  // Writing goes through a temporary file whose name holds the process id. After a successful
  // write it must be gone.
  EXPECT_FALSE(fs::exists(current.string() + "." + std::to_string(::getpid()) + ".tmp"));
  EXPECT_EQ(persist::load_saved(root).from, current);
  write(current, "{\"version\":2}");
  // Falling back here would show the user an old canvas as if it were the latest, so a damaged
  // current file is reported instead.
  EXPECT_EQ(persist::load_saved(root).kind, persist::LoadKind::Unusable);
  s.version = 2;
  // This text is complete and well formed, so the version number alone makes it unusable.
  write(current, persist::saved_json(s));
  EXPECT_EQ(persist::load_saved(root).kind, persist::LoadKind::Unusable);
  s.version = 1;
  // A record without pages parses, but it gives the window nothing to show and counts as unusable
  // too.
  s.pages.clear();
  write(current, persist::saved_json(s));
  EXPECT_EQ(persist::load_saved(root).kind, persist::LoadKind::Unusable);
  // Set aside under a clear name, never overwritten.
  auto aside = persist::set_aside(current);
  ASSERT_TRUE(aside);
  // The number in the name is the first free one, 1 here, since nothing has been set aside before.
  EXPECT_TRUE(aside->filename().string().ends_with(".unreadable-1.json"));
  EXPECT_FALSE(fs::exists(current));
}

// A file is read only if it lies inside the workspace after links and ".." are resolved, is a
// regular file of UTF-8 text and is no larger than kMaxFileCardBytes. The refusals say which of
// these rules was broken.
TEST_F(TempHome, WorkspaceFilesStayInsideAndWithinLimits) {
  const fs::path root = home / "proj";
  write(root / "a.md", "hello");
  // The bytes FF and FE cannot occur in UTF-8, so this file fails as text and not because of its
  // size.
  write(root / "bad.bin", "\xff\xfe");
  // One byte over the limit here and exactly the limit in the next file: the limit itself is still
  // allowed.
  write(root / "big.txt", std::string(persist::kMaxFileCardBytes + 1, 'x'));
  write(root / "exact.txt", std::string(persist::kMaxFileCardBytes, 'x'));
  write(home / "secret.txt", "secret");
  fs::create_symlink(home / "secret.txt", root / "link-out.txt");
  ::mkfifo((root / "fifo").c_str(), 0600);
  EXPECT_TRUE(persist::read_workspace_file(root, "a.md"));
  // An absolute path is accepted as long as it leads into the workspace.
  EXPECT_TRUE(persist::read_workspace_file(root, (root / "a.md").string()));
  EXPECT_TRUE(persist::read_workspace_file(root, "exact.txt"));
  // Opening a FIFO in the ordinary way waits until something writes to it, so its row also guards
  // against a hang. The last two rows reach the same outside file, once through ".." and once
  // through a link.
  struct Case {
    const char* rel;
    persist::FileRefusal why;
  } refused[] = {
      {"big.txt", persist::FileRefusal::TooLarge},
      {"bad.bin", persist::FileRefusal::Unreadable},
      {"missing.txt", persist::FileRefusal::Unreadable},
      {"fifo", persist::FileRefusal::Unreadable},
      {"../secret.txt", persist::FileRefusal::OutsideWorkspace},
      {"link-out.txt", persist::FileRefusal::OutsideWorkspace},
  };
  for (const auto& c : refused) {
    auto r = persist::read_workspace_file(root, c.rel);
    // The error may only be asked for after a refusal, so the test stops here if the file was
    // read.
    ASSERT_FALSE(r) << c.rel;
    EXPECT_EQ(r.error().why, c.why) << c.rel;
  }
  auto abs = persist::read_workspace_file(root, (home / "secret.txt").string());
  ASSERT_FALSE(abs);
  EXPECT_EQ(abs.error().why, persist::FileRefusal::OutsideWorkspace);
}

TEST_F(TempHome, FileListSkipsToolFolders) {
  const fs::path root = home / "proj";
  write(root / "B.md", "");
  write(root / "a.md", "");
  write(root / "node_modules/x.js", "");
  write(root / ".git/HEAD", "");
  write(root / ".DS_Store", "");
  write(root / "Build/out.txt", "");
  write(root / ".env", "");
  write(root / "sub/deep/f.txt", "");
  fs::create_directories(home / "elsewhere");
  write(home / "elsewhere/z.txt", "");
  // A link to a folder is not entered, so z.txt must not appear. Following such links could also
  // lead out of the workspace or round in circles.
  fs::create_symlink(home / "elsewhere", root / "linked-dir");
  fs::create_symlink(root / "a.md", root / "link.md");
  // The list is in byte order, which puts "." before capitals and capitals before small letters.
  // Dot files such as .env are shown, while .git, .DS_Store and node_modules are left out. A link
  // to a file is listed under its own name.
  EXPECT_EQ(persist::list_files(root),
            (std::vector<std::string>{".env", "B.md", "Build/out.txt", "a.md", "link.md", "sub/deep/f.txt"}));
}

// Discovery goes by name alone, and the content is judged when a file is read. That is why the
// list still holds an oversized file, a file that is not UTF-8 and even a folder, each of which is
// refused later with its own message.
TEST_F(TempHome, ThemeDiscoveryLimits) {
  const fs::path dir = home / "themes";
  fs::create_directories(dir / "x.json");
  // The extension is compared with its case, so this file is not listed.
  write(dir / "Nord.JSON", "{}");
  write(dir / "notes.txt", "{}");
  // For std::filesystem a name that only starts with a dot has no extension: ".json" is all stem.
  // It is therefore not found.
  write(dir / ".json", "{}");
  write(dir / "big.json", std::string(persist::kMaxThemeBytes + 1, ' '));
  write(dir / "exact.json", std::string(persist::kMaxThemeBytes, ' '));
  write(dir / "bad.json", "\xff");
  auto files = persist::theme_files(dir);
  std::vector<std::string> names;
  for (auto& f : files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"bad.json", "big.json", "exact.json", "x.json"}));
  EXPECT_EQ(persist::read_theme_file(dir / "x.json").error().message, "That isn't a theme file.");
  EXPECT_EQ(persist::read_theme_file(dir / "big.json").error().message, "That theme file is too large.");
  // Exactly kMaxThemeBytes is still read, while one byte more was refused above. The content is
  // only spaces, so reading does not mean that the theme is valid.
  EXPECT_TRUE(persist::read_theme_file(dir / "exact.json"));
  EXPECT_EQ(persist::read_theme_file(dir / "bad.json").error().message, "Couldn't read that file.");
  EXPECT_EQ(persist::read_theme_file(dir / "none.json").error().message, "Couldn't read that file.");
  auto fp = persist::themes_fingerprint(dir);
  // Asking twice without a change must give the same value, or themes would look changed at every
  // check.
  EXPECT_EQ(persist::themes_fingerprint(dir), fp);
  // The file shrinks to two bytes under the same name, so a fingerprint made from names alone
  // would miss it.
  write(dir / "exact.json", "{}");
  EXPECT_NE(persist::themes_fingerprint(dir), fp);
  EXPECT_TRUE(persist::load_themes_at(home / "missing").empty());
}

// Without HOME there is no place for any file. The path functions return nothing, and the
// functions built on them must fall back to empty lists and defaults rather than use a relative
// path.
TEST_F(TempHome, NoHomeMeansNoFiles) {
  unsetenv("HOME");
  EXPECT_FALSE(persist::app_dir());
  EXPECT_FALSE(persist::prefs_path());
  EXPECT_FALSE(persist::themes_dir());
  EXPECT_FALSE(persist::path_for("/x"));
  EXPECT_TRUE(persist::recent_folders().empty());
  persist::remember("/tmp");  // nothing to write to, nothing happens
  EXPECT_EQ(persist::load_prefs(), persist::Prefs{});
}

// A profile has its own preferences and themes, while canvases stay in the common folder. The same
// workspace therefore shows the same canvas under every profile.
TEST_F(TempHome, ProfileMovesPrefsAndThemesOnly) {
  setenv("QUILLMESH_PROFILE", "work", 1);
  EXPECT_EQ(*persist::prefs_path(), app() / "profiles/work/prefs.json");
  EXPECT_EQ(*persist::themes_dir(), app() / "profiles/work/themes");
  EXPECT_EQ(persist::path_for("/x")->parent_path(), app() / "workspaces");
  unsetenv("QUILLMESH_PROFILE");
}

// The choice goes down a fixed order: the first --dir, the first plain argument that is a folder,
// the current folder, the newest recent folder, the home folder. Each check removes or spoils the
// earlier candidates to reach the next one.
TEST_F(TempHome, WorkspaceFolderChoice) {
  namespace st = ui::startup;
  const fs::path a = home / "a", b = home / "b", link = home / "link";
  fs::create_directories(a);
  fs::create_directories(b);
  fs::create_symlink(a, link);
  write(home / "file.txt", "");
  // The recent folders are passed as a function, not as a list, so the caller hands over a way to
  // get them.
  auto recent = [&] { return std::vector<fs::path>{b}; };
  auto no_recent = [] { return std::vector<fs::path>{}; };
  // A folder named with --dir is taken as given, even though it does not exist. It does not give
  // way to the current folder.
  EXPECT_EQ(st::choose_root({"--dir", "/does/not/exist"}, a, recent, home), "/does/not/exist");
  // With two --dir options the first one decides.
  EXPECT_EQ(st::choose_root({"--dir", a.string(), "--dir", b.string()}, std::nullopt, recent, home), a);
  // A plain argument that names a file is passed over, and the next argument is tried.
  EXPECT_EQ(st::choose_root({(home / "file.txt").string(), b.string()}, a, recent, home), b);
  EXPECT_EQ(st::choose_root({}, link, recent, home), a);  // links resolved
  // The root of the file system is not accepted as the current folder, so the recent folder is
  // used instead.
  EXPECT_EQ(st::choose_root({}, fs::path("/"), recent, home), b);
  EXPECT_EQ(st::choose_root({}, fs::path("/"), no_recent, home), home);
  // With every candidate gone, the folder the process really runs in is the last resort.
  EXPECT_EQ(st::choose_root({}, std::nullopt, no_recent, std::nullopt), fs::canonical("."));
  EXPECT_EQ(st::choose_root({"--dir"}, a, recent, home), a);  // "--dir" last gives no candidate
}

// The file holds a user id on its first line and a key of 64 characters on the second.
TEST(DeviceOwner, FileForm) {
  std::string key(64, 'a');
  // Spaces around the id and the line break at the end are trimmed before the two parts are
  // checked.
  auto r = ui::startup::parse_device_owner("  user-1\n" + key + "\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->user_id, "user-1");
  // Dropping one character leaves a key of 63, which is refused.
  EXPECT_FALSE(ui::startup::parse_device_owner("user\n" + key.substr(1)));
  // An id of 65 characters is too long, even though the key beside it is well formed.
  EXPECT_FALSE(ui::startup::parse_device_owner(std::string(65, 'u') + "\n" + key));
  EXPECT_FALSE(ui::startup::parse_device_owner(key));
}

// Each folder of the search path is looked through for known command names. A file or a link to a
// file counts, a folder does not.
TEST_F(TempHome, AgentDetectionOnAPath) {
  const fs::path bin1 = home / "bin1", bin2 = home / "bin2";
  write(bin1 / "codex", "");
  write(bin2 / "aider", "");
  fs::create_directories(bin1 / "claude");  // a folder does not count
  fs::create_symlink(bin2 / "aider", bin1 / "gemini-link");
  const std::string path = bin1.string() + ":" + bin2.string();
  // The result pairs a display name with its command. The folder in bin1 that has the name of a
  // known command is absent from it.
  EXPECT_EQ(ui::app::detect_agents(path), (ui::app::AgentList{{"Codex", "codex"}, {"Aider", "aider"}}));
  // An empty search path gives the default list rather than an empty one.
  EXPECT_EQ(ui::app::detect_agents(""), ui::app::default_agents());
  fs::create_symlink(bin2 / "aider", bin1 / "qwen");  // a link to a file counts
  EXPECT_TRUE(ui::app::on_path_in(path, "qwen"));
  // An empty entry means the current folder.
  auto cwd = fs::current_path();
  // The current folder belongs to the whole process. It is put back at the end, before TearDown
  // removes this folder and before later tests depend on where they run.
  fs::current_path(bin2);
  EXPECT_TRUE(ui::app::on_path_in("/nowhere::", "aider"));
  // The same search without the empty entries finds nothing, so the hit above came from the
  // current folder.
  EXPECT_FALSE(ui::app::on_path_in("/nowhere", "aider"));
  fs::current_path(cwd);
}

namespace {

// The canvas file as the tree writer produced it: the reference the direct
// writer must match byte for byte.
std::string tree_json(const persist::Saved& s) {
  // The keys are added in the order of the file, because the comparison is made byte by byte.
  doc::Json j = doc::Json::object();
  j["version"] = s.version;
  // A path need not be valid UTF-8, so it goes through json_text and is not passed as a plain JSON
  // string.
  j["root"] = doc::json_text(s.root.native());
  j["next_id"] = s.next_id;
  j["page"] = s.page;
  doc::Json pages = doc::Json::array();
  for (const auto& p : s.pages) pages.push_back(doc::to_json(p));
  j["pages"] = std::move(pages);
  return j.dump();
}

// Makes 1 to 3 pages with the given number of cards on each. The values come straight from the
// generator without the library's distributions, whose results differ between implementations. The
// seed printed by a failing test therefore brings back the same pages. Adding or removing a call
// to rng changes everything drawn after it.
std::vector<doc::Page> random_pages(std::uint32_t seed, std::size_t cards) {
  std::mt19937_64 rng(seed);
  auto bits_float = [&] {
    // The bits are drawn before the case is chosen, so every call uses up at least two numbers.
    std::uint32_t b = std::uint32_t(rng());
    switch (rng() % 6) {
      case 0: return std::bit_cast<float>(b);  // any pattern: NaN, infinities, subnormals
      case 1: return float(std::int32_t(b % 4000) - 2000);
      case 2: return float(b % 100000) / 10.0f;
      case 3: return -0.0f;
      case 4: return std::numeric_limits<float>::max();
      default: return std::ldexp(float(b % 1000), int(rng() % 60) - 30);
    }
  };
  auto text = [&] {
    // Each piece touches a different rule of JSON strings: characters that must be escaped,
    // control characters with and without a short form, DEL, UTF-8 of two, three and four bytes,
    // and text that itself looks like JSON.
    static const std::string_view pieces[] = {"a",  "\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f", "\xC3\xA9",
                                              "\xF0\x9F\x98\x80", "/", "\b\f\r", " ", "{\"x\":1}", "\xE2\x80\xA8"};
    std::string s;
    // Up to seven pieces are joined; none at all gives an empty string.
    for (std::size_t n = rng() % 8; n > 0; --n) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  std::vector<doc::Page> pages(1 + rng() % 3);
  std::uint64_t id = 1;
  for (auto& p : pages) {
    p.id = rng();
    p.name = text();
    p.cam = {{bits_float(), bits_float()}, bits_float()};
    for (std::size_t i = 0; i < cards; ++i) {
      doc::Node n;
      n.id = id++;
      // The parent is a random number and will hardly ever name a real card. That is enough here,
      // since the writers only have to print it.
      if (rng() % 2) n.parent = rng();
      switch (rng() % 4) {
        case 0: n.order = std::bit_cast<double>(rng()); break;
        // Whole numbers from -2000000000000000 up to just under 2000000000000000. A double holds
        // all of them exactly, as they lie well below 2 to the power of 53.
        case 1: n.order = double(std::int64_t(rng() % 4000000000000000ull) - 2000000000000000); break;  // whole
        // Sevenths mostly have no exact binary form and need many digits.
        default: n.order = double(rng() % 1000) / 7.0;
      }
      n.name = text();
      n.kind = doc::Kind(rng() % doc::kKindCount);
      n.rect = {{bits_float(), bits_float()}, {bits_float(), bits_float()}};
      n.text = text();
      n.path = text();
      n.command = text();
      // The cast keeps the low 32 bits, so the whole range of the field can occur, and the same
      // goes for the narrower casts below.
      n.owner = std::uint32_t(rng());
      n.shared_input = rng() % 2;
      n.cols = std::uint16_t(rng());
      n.rows = std::uint16_t(rng());
      // Half of the cards have exited with any 32-bit code, and the rest take one of the first
      // three variants.
      n.status = rng() % 2 ? doc::Status::exited(std::int32_t(rng())) : doc::Status(doc::Status::Variant(rng() % 3));
      n.color = std::uint8_t(rng());
      n.visible = rng() % 2;
      n.locked = rng() % 2;
      p.nodes.push_back(std::move(n));
    }
  }
  return pages;
}

}  // namespace

TEST(Canvas, DirectWriterMatchesTheTreeWriterByteForByte) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    // Odd seeds use a folder with quotes and a space in its name, so the root needs escaping too.
    // The number of cards runs from 0 to 39.
    persist::Saved s{1, seed % 2 ? "/home/ana/My \"Project\"" : "/", seed * 977u, seed % 5,
                     random_pages(seed, seed % 40)};
    const std::string direct = persist::saved_json(s);
    ASSERT_EQ(direct, tree_json(s)) << "seed " << seed;
    auto back = persist::parse_saved(direct);
    // Only the success of the reading is checked. The pages may hold NaN, which is unequal to
    // itself, so comparing records would fail on correct results.
    ASSERT_TRUE(back) << back.error().message;
  }
  persist::Saved empty{1, "/", 1, 0, {}};
  EXPECT_EQ(persist::saved_json(empty), tree_json(empty));
}

// The parts a large canvas is made in, joined in order, are the reference
// text for every cut: each card its own part, a few cards, whole pages; with
// empty pages, no pages, and long texts (some not UTF-8) between short ones.
TEST(Canvas, PartsJoinedAreTheTreeWritersText) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    // Every fourth seed has pages without cards, and every fifth loses its pages altogether on the
    // next line.
    persist::Saved s{1, "/home/ana/p", seed, seed % 3, random_pages(seed, seed % 4 == 0 ? 0 : seed % 25)};
    if (seed % 5 == 0) s.pages.clear();
    // One card of 3000 bytes is larger than both middle part sizes below, so a single card has to
    // overshoot the size asked for. The byte E9 repeated is not UTF-8 and takes the other way of
    // writing text.
    if (seed % 7 == 0 && !s.pages.empty() && !s.pages[0].nodes.empty())
      s.pages[0].nodes[0].text = std::string(3000, seed % 2 ? 'q' : '\xE9');
    const std::string reference = tree_json(s);
    // Size 0 puts each card in its own part, and SIZE_MAX never cuts within a page.
    for (std::size_t bytes : {std::size_t(0), std::size_t(500), std::size_t(2500), SIZE_MAX}) {
      const auto parts = persist::saved_parts(s, bytes);
      std::string joined;
      std::size_t cards = 0;
      for (const auto& part : parts) {
        // A part covers the cards from first up to but not including last. An empty range is right
        // only when there are no pages or the page has no cards, since the text around the cards
        // must still come from some part. The test for no pages comes first because
        // pages[part.page] would be out of range then.
        ASSERT_TRUE(part.last > part.first || s.pages.empty() || s.pages[part.page].nodes.empty()) << "empty part";
        cards += part.last - part.first;
        persist::append_part(joined, s, part);
      }
      std::size_t all = 0;
      for (const auto& p : s.pages) all += p.nodes.size();
      // The count finds a card that was lost or made twice, and says so more clearly than two long
      // texts that differ.
      EXPECT_EQ(cards, all) << "seed " << seed << ", " << bytes << " bytes";
      ASSERT_EQ(joined, reference) << "seed " << seed << ", " << bytes << " bytes";
    }
  }
}

// Coordinates written without the float conversion (whole numbers, eighths)
// and their neighbours past each limit match the tree writer's bytes.
TEST(Canvas, WholeAndEighthCoordinatesMatchTheTreeWriter) {
  std::vector<float> values;
  // The values run from -75000 to 75000 and so pass 65536 on both sides. Because 37 is odd, the
  // steps go through all eight remainders, from whole numbers to seven eighths.
  for (std::int32_t k = -600000; k <= 600000; k += 37) values.push_back(float(k) / 8);
  // Each limit is tried together with the float just below and just above it, with both signs and
  // with small fractions. From 16777216 on, a float can no longer hold every whole number.
  for (float edge : {65536.0f, 16777216.0f, 1e15f})
    for (float f : {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, 2 * edge)})
      for (float g : {f, -f, f + 0.5f, f - 0.125f, f * 0.5f + 0.375f}) values.push_back(g);
  for (float f : {0.0f, -0.0f, 0.125f, -0.875f, 1e-3f, 0.1f, 3.0e7f, 123456792.0f}) values.push_back(f);
  doc::Page p;
  p.id = 1;
  // Four values in a row fill the corners of one card, so many coordinates are checked with one
  // written canvas.
  for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
    doc::Node n;
    n.id = i + 1;
    // The first value is also used as a double, so the order field is tested with the same
    // numbers.
    n.order = double(values[i]);
    n.rect = {{values[i], values[i + 1]}, {values[i + 2], values[i + 3]}};
    p.nodes.push_back(std::move(n));
  }
  persist::Saved s{1, "/", 1, 0, {p}};
  ASSERT_EQ(persist::saved_json(s), tree_json(s));
}

// A canvas of many pieces goes to the disk on a writer thread while the rest
// is made: the file holds exactly the text made in one go.
TEST_F(TempHome, LargeCanvasIsWrittenAsTheSameText) {
  const fs::path root = home / "proj";
  persist::Saved s{1, root, 1, 0, random_pages(7, 3000)};
  // Long texts too, some of them not UTF-8, so pieces end inside every kind.
  for (std::size_t i = 0; i < s.pages[0].nodes.size(); i += 97)
    s.pages[0].nodes[i].text = std::string(40000 + i, i % 2 ? 'q' : '\xE9');
  const std::string text = persist::saved_json(s);
  // Guards the test itself: a text of 1 MiB or less might be written in one piece, and the writer
  // thread would go untested.
  ASSERT_GT(text.size(), 1u << 20) << "several pieces";
  const fs::path file = *persist::path_for(root);
  ASSERT_TRUE(persist::write_saved(file, s));
  // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of several megabytes.
  EXPECT_TRUE(read(file) == text);
  // Written again over it, as autosave does.
  s.pages[0].nodes[1].name = "renamed";
  // The second write has to replace a file that exists, which the first one did not.
  ASSERT_TRUE(persist::write_saved(file, s));
  EXPECT_TRUE(read(file) == persist::saved_json(s));
  // The folder should hold the canvas file and nothing else.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++files;
  EXPECT_EQ(files, 1u) << "a temporary file was left behind";
}

namespace {

// The canvas readers on one text: the same verdict and, when read, the same
// record (compared through the written bytes, where NaN equals itself). The
// event reader is the reference; the reader on load and the older reader
// through the whole JSON value are held to it.
testing::AssertionResult readers_agree(std::string_view text) {
  // The result is worked out once and then used for all three comparisons.
  auto events = persist::parse_saved_events(text);
  auto check = [&](const char* name, const base::Result<persist::Saved>& other) {
    // The verdicts are compared first. After this check both readers have a record or neither has
    // one, so the code below may look into both once it has tested one.
    if (bool(events) != bool(other))
      return testing::AssertionFailure() << "event reader " << (events ? "reads" : "refuses: " + events.error().message)
                                         << ", " << name << " " << (other ? "reads" : "refuses: " + other.error().message);
    if (events && persist::saved_json(*events) != persist::saved_json(*other))
      return testing::AssertionFailure() << "different records: " << persist::saved_json(*events) << " vs " << name
                                         << " " << persist::saved_json(*other);
    return testing::AssertionSuccess();
  };
  // The first disagreement is returned at once, with the name of the reader that caused it.
  if (auto r = check("whole reader", persist::parse_saved_whole(text)); !r) return r;
  if (auto r = check("reader on load", persist::parse_saved(text)); !r) return r;
  std::string file(text);
  return check("reader of a file's text", persist::parse_saved_file(file));
}

}  // namespace

// The reader on load and the reader through the whole JSON value take exactly
// the texts the event reader takes, and make the same record of them:
// hand-made edge cases of every field and of the parsers beneath, then random
// damage to written canvases.
TEST(Canvas, ReadersAgreeWithTheEventReader) {
  // The two corners are written in different forms, min as an object and max as an array, so every
  // case built on this card covers both.
  const std::string card =
      R"({"id":1,"parent":null,"order":0.5,"name":"n","kind":"Note","rect":{"min":{"x":0,"y":0},"max":[1,2]},)"
      R"("text":"","path":"","command":"","owner":0,"shared_input":false,"cols":0,"rows":0,"status":"Idle",)"
      R"("color":0,"visible":true,"locked":false})";
  // The card with one field's value replaced (or the field dropped when the
  // value is empty).
  auto with = [&](std::string_view key, std::string_view value) {
    // Works on a copy of the card. For the key "cols" and the value 65535 it finds "cols":, runs
    // from there to the next comma and replaces the 0 between them. The key must be one the card
    // has, since a failed search is not handled.
    std::string c = card;
    const std::string k = "\"" + std::string(key) + "\":";
    std::size_t at = c.find(k), from = at + k.size(), depth = 0, end = from;
    for (; end < c.size(); ++end) {
      char ch = c[end];
      // Commas inside a nested object or array do not end the value. The scan knows nothing of
      // strings, which is enough because the card has no brackets or commas inside its texts.
      if (ch == '{' || ch == '[') ++depth;
      if (ch == '}' || ch == ']') {
        // A closing bracket at depth 0 belongs to the card itself, which is how the value of the
        // last field ends.
        if (depth == 0) break;
        --depth;
      }
      if (ch == ',' && depth == 0) break;
    }
    // The key goes together with the comma after it. The last field has none after it and would
    // leave the one before it behind, so only earlier fields can be dropped this way.
    if (value.empty()) return c.erase(at, end - at + (c[end] == ',' ? 1 : 0));
    // The value is put in unquoted and unchecked. A case can therefore add more keys after it, as
    // in false,"x":1 for the last field.
    return c.replace(from, end - from, value);
  };
  auto file = [](std::string_view cards, std::string_view root = "\"/w\"") {
    return R"({"version":1,"root":)" + std::string(root) + R"(,"next_id":1,"page":0,"pages":[{"id":1,"name":"P","nodes":[)" +
           std::string(cards) + R"(],"cam":{"pos":{"x":0,"y":0},"zoom":1}}]})";
  };
  std::string many_keys, many_keys_twice;
  // Forty keys make an object far larger than any real card, so finding a repeated key is also
  // tried on a long list. The second text repeats k7.
  for (int i = 0; i < 40; ++i) many_keys += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  many_keys_twice = many_keys + ",\"k7\":0";
  // The expected verdict is kept with each text. Agreement alone would also hold if every reader
  // were wrong in the same way.
  struct Case {
    std::string text;
    bool reads;
  };
  // Limits come in pairs, the last value that fits and the first that does not: 4294967295 and
  // 4294967296, 65535 and 65536, 255 and 256. For nesting, five levels surround the extra value:
  // the file, its pages, the page, its nodes and the card. With kMaxJsonDepth - 5 brackets the
  // text has kMaxJsonDepth levels and reads; one more bracket and it is refused.
  const std::vector<Case> cases = {
      // The whole file.
      {file(card), true},
      {R"([1,"/",1,0,[]])", true},
      {R"([1,"/",1,0,[],5])", false},
      {R"([1,"/",1,0])", false},
      {" \n" + file(card) + "\t ", true},
      {file(card) + "[]", false},
      {"5", false},
      {"[]", false},
      {"", false},
      {R"({"version":4294967295,"root":"/","next_id":18446744073709551615,"page":0,"pages":[]})", true},
      {R"({"version":4294967296,"root":"/","next_id":1,"page":0,"pages":[]})", false},
      {R"({"version":1.0,"root":"/","next_id":1,"page":0,"pages":[]})", false},
      {R"({"version":-0,"root":"/","next_id":1,"page":0,"pages":[]})", true},
      {R"({"version":1,"root":"/","next_id":-1,"page":0,"pages":[]})", false},
      {R"({"version":1,"root":"/","next_id":1,"page":0,"pages":{}})", false},
      {R"({"version":1,"root":"/","next_id":1,"page":0,"pages":[],"later":{"a":[1,{"b":null}]}})", true},
      {R"({"version":1,"root":"/","next_id":1,"page":0,"pages":[],"later":{"a":1,"a":2}})", false},
      {R"({"version":1,"root":"/","next_id":1,"page":0,"pages":[],"later":1,"later":1})", false},
      {R"({"version":1,"root":"/","next_id":1,"page":0,"pages":[[1,"P",[],[[0,0],2]]]})", true},
      {R"({"version":1,"root":"/","next_id":1,"page":0,"pages":[[1,"P",{},[[0,0],2]]]})", false},
      {R"({"version":1,"root":"/","next_id":1,"page":0,"pages":[[1,"P",[],[[0,0],"NaN"]]]})", true},
      {R"({"version":1,"root":"/","next_id":1,"page":0,"pages":[[1,"P",[]]]})", false},
      // The root folder's text forms.
      {file(card, R"({"bytes":"2fff"})"), true},
      {file(card, R"({"bytes":"2FfF"})"), true},
      {file(card, R"({"bytes":"2ff"})"), false},
      {file(card, R"({"bytes":"zz"})"), false},
      {file(card, R"({"bytes":5})"), false},
      {file(card, R"({"bytes":"2f","x":"2f"})"), false},
      {file(card, R"({"byte":"2f"})"), false},
      {file(card, R"({})"), false},
      {file(card, R"(["/"])"), false},
      {file(card, "null"), false},
      // A card's fields.
      {file(with("parent", "")), true},
      {file(with("parent", "7")), true},
      {file(with("parent", "-1")), false},
      {file(with("parent", "\"1\"")), false},
      {file(with("id", "")), false},
      {file(with("id", "1.5")), false},
      {file(with("order", "\"NaN\"")), true},
      {file(with("order", "\"-Infinity\"")), true},
      {file(with("order", "\"nan\"")), false},
      {file(with("order", "null")), true},
      {file(with("order", "-12")), true},
      {file(with("order", "18446744073709551615")), true},
      {file(with("order", "1e400")), false},
      {file(with("order", "true")), false},
      {file(with("kind", R"({"Zone":null})")), true},
      {file(with("kind", R"({"Zone":1})")), false},
      {file(with("kind", R"({"Zone":null,"Note":null})")), false},
      {file(with("kind", R"({})")), false},
      {file(with("kind", R"("Zon")")), false},
      {file(with("kind", R"(["Zone"])")), false},
      {file(with("kind", R"("File")")), true},
      {file(with("status", R"({"Exited":-3})")), true},
      {file(with("status", R"({"Exited":-2147483648})")), true},
      {file(with("status", R"({"Exited":2147483648})")), false},
      {file(with("status", R"({"Exited":1.0})")), false},
      {file(with("status", R"({"Exited":null})")), false},
      {file(with("status", R"("Exited")")), false},
      {file(with("status", R"({"Running":null})")), true},
      {file(with("status", R"({"Running":{}})")), false},
      {file(with("status", R"({"Walking":null})")), false},
      {file(with("status", R"("Modified")")), true},
      {file(with("owner", "4294967295")), true},
      {file(with("owner", "4294967296")), false},
      {file(with("cols", "65535")), true},
      {file(with("rows", "65536")), false},
      {file(with("color", "255")), true},
      {file(with("color", "256")), false},
      {file(with("shared_input", "0")), false},
      {file(with("locked", "null")), false},
      {file(with("name", "5")), false},
      {file(with("text", R"({"bytes":"ff00"})")), true},
      {file(with("rect", "[[0,0],[1,2]]")), true},
      {file(with("rect", "[[0,0]]")), false},
      {file(with("rect", "[[0,0],[1,2],[3,4]]")), false},
      {file(with("rect", R"({"min":[0,0],"max":[1,2],"extra":[[[{}]]]})")), true},
      {file(with("rect", R"({"min":[0,0],"max":[1,2],"min":[0,0]})")), false},
      {file(with("rect", R"({"min":[0,0]})")), false},
      {file(with("rect", R"([[3.5e38,-3.5e38],["Infinity",null]])")), true},
      {file(with("rect", R"([[1e39,0],[0,0]])")), true},
      {file(with("rect", R"([{"x":0,"y":0,"z":0},[0,0]])")), true},
      {file(with("rect", R"([{"x":0},[0,0]])")), false},
      {file(with("locked", "false" + many_keys)), true},
      {file(with("locked", "false" + many_keys_twice)), false},
      {file(with("id", "1,\"id\":1")), false},
      {file(card + "," + card), true},
      {file(card + ",5"), false},
      {file("[1,null,0.5,\"n\",\"Note\",[[0,0],[1,2]],\"\",\"\",\"\",0,false,0,0,\"Idle\",0,true,false]"), true},
      {file("[1,null,0.5,\"n\",\"Note\",[[0,0],[1,2]],\"\",\"\",\"\",0,false,0,0,\"Idle\",0,true]"), false},
      {file("[1,null,0.5,\"n\",\"Note\",[[0,0],[1,2]],\"\",\"\",\"\",0,false,0,0,\"Idle\",0,true,false,1]"), false},
      // Where the two parsers beneath the readers differ by themselves:
      // integers past 64 bits are floats to one and refused by the other,
      // a byte order mark, escapes of surrogates, raw control characters,
      // numbers at the edges of a double.
      {file(with("order", "18446744073709551616")), true},
      {file(with("order", "-9223372036854775809")), true},
      {file(with("order", "123456789012345678901234567890")), true},
      {file(with("id", "18446744073709551616")), false},
      {file(with("order", "01")), false},
      {file(with("order", "1e-400")), true},
      {file(with("order", "-1e-400")), true},
      {file(with("order", "4.9e-324")), true},
      {file(with("order", "1.7976931348623157e308")), true},
      {file(with("order", "-0")), true},
      {file(with("order", "-0.0")), true},
      {file(with("id", "-0")), true},
      {file(with("order", "0.1000000000000000055511151231257827021181583404541015625")), true},
      {"\xEF\xBB\xBF" + file(card), true},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + file(card), false},
      {"\xEF\xBB" + file(card), false},
      {file(with("name", R"("\ud83d\ude00")")), true},
      {file(with("name", R"("\ud83d")")), false},
      {file(with("name", R"("\ude00")")), false},
      {file(with("name", R"("\ud83d\u0041")")), false},
      {file(with("name", R"("\u0000")")), true},
      {file(with("name", "\"a\tb\"")), false},
      {file(with("name", "\"a\x7f\"")), true},
      {file(with("name", "\"\xC3\x28\"")), false},
      {file(with("name", "\"\xED\xA0\x80\"")), false},
      {file(card) + std::string(1, '\0'), true},
      {file(card) + std::string(1, '\0') + "]]", true},
      {file(with("name", std::string("\"a\0\"", 4))), false},
      {std::string("[1,\"/\",1,0,[]\0]", 15), false},
      {file(with("locked", "false,\"\":1,\"\":2")), false},
      {file(with("locked", "false,\"a\\u0062\":1,\"ab\":2")), false},
      {file(with("locked", "false,\"x\":[{\"a\":1,\"b\":[{\"c\":1,\"c\":1}]}]")), false},
      {file(with("locked", "tru")), false},
      {file(with("kind", R"({"Zone":null,"Zone":null})")), false},
      {file(with("status", R"({"Exited":9223372036854775808})")), false},
      {file(with("status", R"({"Exited":-2147483649})")), false},
      // Nesting: just under the cap reads, at the cap nothing does.
      {file(with("locked", "false,\"x\":" + std::string(doc::kMaxJsonDepth - 5, '[') +
                               std::string(doc::kMaxJsonDepth - 5, ']'))),
       true},
      {file(with("locked", "false,\"x\":" + std::string(doc::kMaxJsonDepth - 4, '[') +
                               std::string(doc::kMaxJsonDepth - 4, ']'))),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(readers_agree(c.text));
    EXPECT_EQ(bool(persist::parse_saved(c.text)), c.reads);
  }

  // Random damage to written canvases: cut short, bytes dropped, bytes
  // replaced by JSON's own characters, stretches doubled.
  static const std::string_view kBits[] = {"{", "}", "[", "]", ",", ":", "\"", "0", "-", ".", "e",
                                           "null", "\"NaN\"", "1e999", "\\u0000", "\xff", " ", "{\"a\":1}"};
  // A fixed seed makes the test repeatable from run to run.
  std::mt19937_64 rng(7);
  int read = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    persist::Saved s{1, seed % 2 ? "/w/\xE9" : "/", seed, seed % 3, random_pages(seed, 1 + seed % 4)};
    const std::string good = persist::saved_json(s);
    // The undamaged text is checked first, so a failure below is due to the damage.
    ASSERT_TRUE(readers_agree(good));
    for (int round = 0; round < 60; ++round) {
      std::string t = good;
      // One to three edits per text. A cut can leave nothing, and the loop must stop then, since
      // the remainder by a size of 0 is undefined.
      for (int edits = 1 + int(rng() % 3); edits > 0 && !t.empty(); --edits) {
        std::size_t at = rng() % t.size();
        switch (rng() % 4) {
          case 0: t.resize(at); break;
          case 1: t.erase(at, 1 + rng() % 8); break;
          // Zero to two bytes are replaced. With zero the piece is inserted and nothing is lost.
          case 2: t.replace(at, rng() % 3, kBits[rng() % std::size(kBits)]); break;
          default: t.insert(at, t.substr(at, rng() % 40)); break;
        }
      }
      ASSERT_TRUE(readers_agree(t)) << "seed " << seed << " round " << round << ": " << t;
      // Counts the damaged texts that still read. If none did, the comparison of records would not
      // have been tested on damage at all.
      read += bool(persist::parse_saved(t));
    }
  }
  // The damage is not all fatal: some damaged files still read.
  EXPECT_GT(read, 0);
}

TEST(Canvas, TextThatIsNotUtf8RoundTrips) {
  // A file card named in another encoding, in a folder named in another
  // encoding: saved, and read back to the same bytes.
  doc::Page p = sample_page();
  p.nodes[1].kind = doc::Kind::File;
  // E9 is an accented letter in Latin-1, but before a dot it is not valid UTF-8. Linux allows such
  // names, so they must survive being written as JSON.
  p.nodes[1].name = "caf\xE9.txt";
  p.nodes[1].path = "docs/caf\xE9.txt";
  p.name = "\xFF page";
  persist::Saved s{1, "/home/ana/r\xE9sum\xE9", 3, 0, {p}};
  const std::string text = persist::saved_json(s);
  auto back = persist::parse_saved(text);
  ASSERT_TRUE(back) << back.error().message;
  // The native text is compared byte for byte, whereas comparing paths would overlook differences
  // such as doubled slashes.
  EXPECT_EQ(back->root.native(), s.root.native());
  EXPECT_EQ(back->pages, s.pages);
  // The other files keep such paths too.
  std::vector<fs::path> folders = {"/a/r\xE9sum\xE9", "/b"};
  EXPECT_EQ(persist::parse_recent(persist::recent_json(folders)), folders);
  persist::Resume host = persist::ResumeHost{"/a/r\xE9sum\xE9"};
  EXPECT_EQ(persist::parse_resume(persist::resume_json(host)), std::optional(host));
}

namespace {

// nested(3) gives "[[[]]]", which is valid JSON exactly three levels deep.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// What a reader of one of our files made of a bad file.
struct Outcome {
  bool usable;     // the file was read as a value (not the defaults)
  bool told;       // a sentence for the user was given
};

// Beside bad text these are things that may lie where a file is expected: a FIFO, which can block
// on opening, a link to a device that never ends, a folder, and a file too large to read whole.
enum class Bad { Text, Fifo, LinkToZero, Folder, Huge };

struct BadCase {
  const char* what;
  Bad kind;
  std::string text;  // for Bad::Text
  bool usable;       // whether the file is still read
};

}  // namespace

// Every reader of our own files, every kind of bad file: no crash, the file
// kept aside byte for byte, the user told, the defaults in use. Nesting just
// under the cap still reads.
TEST_F(TempHome, BadFilesAreKeptAsideAndTold) {
  // The texts for each reader are built around this number: "under" has exactly cap levels
  // counting the objects around the nested value, and "over" has one more. For the preferences
  // that is 1 + (cap - 1) and 1 + cap.
  const std::size_t cap = doc::kMaxJsonDepth;
  const fs::path root = home / "proj";
  fs::create_directories(root);
  persist::Saved saved{1, root, 5, 0, {sample_page()}};
  std::string canvas = persist::saved_json(saved);
  canvas.pop_back();  // reopen the object for an extra key
  // One entry for each kind of file, with a way to read it and texts in its own format. An empty
  // "under" leaves that case out, as for the recent list, which holds only folder names and has no
  // place for an extra nested value.
  struct Reader {
    const char* name;
    fs::path file;
    std::function<Outcome()> read;
    std::string under, over, wrong_type, good;
  };
  const std::vector<Reader> readers = {
      {"prefs", app() / "prefs.json",
       [] {
         persist::Notices n;
         auto p = persist::load_prefs(&n);
         // The good text asks for the light mode while the default is dark, so seeing light proves
         // that the file was used.
         return Outcome{p.appearance == appearance::Mode::Light, !n.empty()};
       },
       R"({"appearance":"light","x":)" + nested(cap - 1) + "}", R"({"appearance":"light","x":)" + nested(cap) + "}",
       R"({"appearance":"light","auto_updates":"yes"})", R"({"appearance":"light"})"},
      {"recent", app() / "recent.json",
       [this] {
         persist::Notices n;
         auto list = persist::recent_folders(&n);
         // The good text names the temporary home because a folder that does not exist would be
         // dropped from the list, and the file would look unusable.
         return Outcome{!list.empty(), !n.empty()};
       },
       "", "[" + nested(cap) + "]", R"({"a":1})", "[\"" + home.string() + "\"]"},
      {"session", app() / "session.json",
       [] {
         persist::Notices n;
         auto r = persist::load_resume(&n);
         return Outcome{r.has_value(), !n.empty()};
       },
       R"({"Host":{"root":"/x","x":)" + nested(cap - 2) + "}}", R"({"Host":{"root":"/x","x":)" + nested(cap - 1) + "}}",
       R"({"Host":{"root":5}})", R"({"Host":{"root":"/x"}})"},
      {"canvas", *persist::path_for(root),
       [&root] {
         auto l = persist::load_saved(root);
         // The window moves an unusable canvas aside and tells (App::restore).
         bool told = false;
         // load_saved only reports the state, so the reader does the moving itself here. A
         // successful move stands for telling the user.
         if (l.kind == persist::LoadKind::Unusable) told = persist::set_aside(l.from).has_value();
         return Outcome{l.kind == persist::LoadKind::Loaded, told};
       },
       canvas + ",\"x\":" + nested(cap - 1) + "}", canvas + ",\"x\":" + nested(cap) + "}",
       R"({"version":"1","root":"/","next_id":1,"page":0,"pages":[]})", persist::saved_json(saved)},
  };
  for (const auto& r : readers) {
    // The far too deep text would exhaust the stack of a recursive parser that did not count its
    // levels. The garbage begins with a zero byte, so its length of 14 is given explicitly.
    std::vector<BadCase> cases = {
        {"good", Bad::Text, r.good, true},
        {"deep over the cap", Bad::Text, r.over, false},
        {"far too deep", Bad::Text, std::string(100000, '[') + r.good, false},
        {"truncated", Bad::Text, r.good.substr(0, r.good.size() / 2), false},
        {"garbage", Bad::Text, std::string("\x00\xff{[\"\x80 garbage", 14), false},
        {"wrong types", Bad::Text, r.wrong_type, false},
        {"fifo", Bad::Fifo, "", false},
        {"link to /dev/zero", Bad::LinkToZero, "", false},
        {"folder", Bad::Folder, "", false},
        {"100 MB", Bad::Huge, "", false},
    };
    if (!r.under.empty()) cases.push_back({"deep just under the cap", Bad::Text, r.under, true});
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ": " + c.what);
      std::error_code ec;
      // Clearing the whole folder removes what the case before set aside. Without this the next
      // file would be given number 2 and the name checked below would be wrong.
      fs::remove_all(r.file.parent_path(), ec);
      fs::create_directories(r.file.parent_path());
      switch (c.kind) {
        case Bad::Text: write(r.file, c.text); break;
        case Bad::Fifo: ASSERT_EQ(::mkfifo(r.file.c_str(), 0644), 0); break;
        case Bad::LinkToZero: fs::create_symlink("/dev/zero", r.file); break;
        // Something inside the folder lets the test see later that it was moved with its content.
        case Bad::Folder: fs::create_directories(r.file / "inside"); break;
        case Bad::Huge: {
          std::ofstream(r.file, std::ios::binary) << "[";
          // Only the length is set, so the file counts as 100 MiB without that much being written.
          fs::resize_file(r.file, 100u << 20);
          break;
        }
      }
      Outcome o = r.read();
      EXPECT_EQ(o.usable, c.usable);
      // Notices must match the outcome both ways: one for each bad file and none for a good one.
      EXPECT_EQ(o.told, !c.usable);
      if (c.usable) {
        EXPECT_TRUE(fs::exists(r.file));
        continue;
      }
      // The user's bytes are kept under the name told, and nothing is in the way
      // of the next save.
      EXPECT_FALSE(fs::exists(fs::symlink_status(r.file)));
      fs::path aside = r.file.parent_path() / (r.file.stem().string() + ".unreadable-1.json");
      auto st = fs::symlink_status(aside);
      ASSERT_TRUE(fs::exists(st));
      if (c.kind == Bad::Text) {
        EXPECT_EQ(read(aside), c.text);
      }
      if (c.kind == Bad::LinkToZero) {
        // The link itself was moved; its target was neither copied nor read.
        EXPECT_TRUE(fs::is_symlink(st));
      }
      if (c.kind == Bad::Folder) {
        EXPECT_TRUE(fs::exists(aside / "inside"));
      }
      if (c.kind == Bad::Huge) {
        EXPECT_EQ(fs::file_size(aside), 100u << 20);
      }
    }
  }
}

// The lock is held as long as its CanvasLock object holds it. A second attempt must fail at once
// instead of waiting, so that another window can say that the canvas is in use.
TEST_F(TempHome, OneWriterPerCanvasFile) {
  auto file = *persist::path_for(home / "proj");
  auto first = persist::CanvasLock::acquire(file);
  EXPECT_EQ(first.state(), persist::CanvasLock::State::Held);
  // flock locks belong to the open file: a second open, as another program
  // makes it, finds the lock taken.
  auto second = persist::CanvasLock::acquire(file);
  EXPECT_TRUE(second.busy());
  // A program started meanwhile does not inherit the lock file.
  int fd = -1;
  // On Linux this folder has a link for each open descriptor of the process, named by its number
  // and pointing to the open file. The lock file is found by the end of its name.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    auto target = fs::read_symlink(e.path());
    if (target.string().ends_with(".lock")) fd = std::stoi(e.path().filename().string());
  }
  // Makes sure that a descriptor was found, since asking fcntl about -1 would tell nothing about
  // the lock.
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  // Assigning an empty lock gives up the one held. The next attempt succeeds although "second"
  // still exists, because that one never got the lock.
  first = persist::CanvasLock();
  EXPECT_EQ(persist::CanvasLock::acquire(file).state(), persist::CanvasLock::State::Held);
}

TEST_F(TempHome, FailedCanvasWriteSaysWhy) {
  const fs::path root = home / "proj";
  persist::Saved s{1, root, 1, 0, {sample_page()}};
  // A file where the folder of canvas files should be.
  write(app() / "workspaces", "in the way");
  auto st = persist::write_saved(*persist::path_for(root), s);
  ASSERT_FALSE(st);
  // The words are the system's text for ENOTDIR, so the message must carry the cause from the
  // failing call and not just say that saving failed.
  EXPECT_NE(st.error().message.find("Not a directory"), std::string::npos) << st.error().message;
}

TEST_F(TempHome, FileCardSavesKeepModeAndFollowLinksInside) {
  const fs::path root = home / "proj";
  fs::create_directories(root / "sub");
  // Only the permission bits are compared. fs::status follows links, so for a link this would be
  // the mode of its target.
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
  using P = fs::perms;
  // The modes are 0600 and 0755. A save that simply made a new file would usually end with 0644
  // and fail both.
  for (P m : {P::owner_read | P::owner_write, P::owner_all | P::group_read | P::group_exec | P::others_read |
                                                   P::others_exec}) {
    write(root / "f.sh", "old");
    fs::permissions(root / "f.sh", m);
    ASSERT_TRUE(persist::save_workspace_file(root, root / "f.sh", "new"));
    EXPECT_EQ(read(root / "f.sh"), "new");
    EXPECT_EQ(mode(root / "f.sh"), m);
  }
  // A link inside the workspace: the file it names is written, the link stays.
  write(root / "sub/target.txt", "old");
  // A relative target is resolved from the folder of the link, which here is the workspace root.
  fs::create_symlink("sub/target.txt", root / "link.txt");
  ASSERT_TRUE(persist::save_workspace_file(root, root / "link.txt", "through"));
  // Replacing a file by renaming a new one over it would destroy the link if the save did not
  // resolve it first.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root / "link.txt")));
  EXPECT_EQ(read(root / "sub/target.txt"), "through");
  // A link leading out of the workspace is refused, and nothing is written.
  write(home / "outside.txt", "mine");
  fs::create_symlink(home / "outside.txt", root / "out.txt");
  auto refused = persist::save_workspace_file(root, root / "out.txt", "overwritten");
  ASSERT_FALSE(refused);
  // The message must name the reason, because the user sees an ordinary file name and not where
  // the link leads.
  EXPECT_NE(refused.error().message.find("outside the workspace"), std::string::npos);
  EXPECT_EQ(read(home / "outside.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root / "out.txt")));
  // A new file is made with the usual mode.
  ASSERT_TRUE(persist::save_workspace_file(root, root / "new.txt", "x"));
  EXPECT_EQ(read(root / "new.txt"), "x");
}

// The same bytes as in the in-memory test, but now through real folders and files: the file name
// made from the path, the canvas written and loaded, and the list of recent folders.
TEST_F(TempHome, CanvasOfAFolderWhosePathIsNotUtf8IsSavedAndRestored) {
  const fs::path root = home / "r\xE9sum\xE9";
  fs::create_directories(root);
  doc::Page p = sample_page();
  p.nodes[1].kind = doc::Kind::File;
  p.nodes[1].path = "caf\xE9.txt";
  p.nodes[1].name = "caf\xE9.txt";
  persist::Saved s{1, root, 3, 0, {p}};
  ASSERT_TRUE(persist::write_saved(*persist::path_for(root), s));
  auto l = persist::load_saved(root);
  ASSERT_EQ(l.kind, persist::LoadKind::Loaded);
  // The root is compared by its raw bytes, so a replacement character put in for E9 would be
  // noticed.
  EXPECT_EQ(l.saved.root.native(), root.native());
  EXPECT_EQ(l.saved.pages, s.pages);
  persist::remember(root);
  auto list = persist::recent_folders();
  ASSERT_EQ(list.size(), 1u);
  // The folder is still in the list, which also shows that its stored name leads back to the
  // folder on disk, since folders that are not found are dropped.
  EXPECT_EQ(list[0].native(), root.native());
}
