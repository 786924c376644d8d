// Theme import into a themes folder: names that are taken, copies of the
// same file, a file already stored, the other mode's note, the limit of
// numbered names, and a write that fails part-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "appearance/custom.hpp"
#include "base/file.hpp"
#include "ui/store/persist.hpp"
#include "ui/settings/theme_import.hpp"

namespace {

namespace fs = std::filesystem;
using ui::settings::import_theme_file;

class ThemeImport : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qm-theme-import-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "downloads");
    themes_ = root_ / "account" / "themes";  // missing: the import creates it
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path chosen(const std::string& file, const std::string& name, bool dark) {
    fs::path p = root_ / "downloads" / file;
    std::ofstream(p) << R"({"name": ")" << name << R"(", "dark": )" << (dark ? "true" : "false")
                     << R"(, "background": ")" << (dark ? "#2e3440" : "#fafafa")
                     << R"(", "foreground": ")" << (dark ? "#d8dee9" : "#222222") << R"(", "accent": "#88c0d0"})";
    return p;
  }
  // Imports with the themes the folder holds now, as the window would.
  base::Result<ui::settings::Imported> run(const fs::path& file, bool shown_dark = true) {
    auto loaded = fs::exists(themes_) ? ui::persist::load_themes_at(themes_)
                                      : std::vector<appearance::custom::UserTheme>{};
    return import_theme_file(file, themes_, loaded, shown_dark);
  }
  std::size_t files() const {
    if (!fs::exists(themes_)) return 0;
    return std::size_t(std::distance(fs::directory_iterator(themes_), fs::directory_iterator()));
  }

  fs::path root_, themes_;
};

TEST_F(ThemeImport, ADarkThemeNamedLikeABuiltInOneGetsTheNextFreeName) {
  auto r = run(chosen("nord.json", "Nord", true));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "Nord 2");
  EXPECT_TRUE(r->dark);
  EXPECT_EQ(r->file, themes_ / "nord-2.json");
  EXPECT_EQ(r->message, "Added Nord 2 (\"Nord\" was taken).");
  // The stored copy carries the listed name, and the reload lists it.
  auto stored = appearance::custom::parse(*base::read_file(r->file, 65536));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, "Nord 2");
  ASSERT_EQ(r->themes.size(), 1u);
  EXPECT_EQ(r->themes[0].name, "Nord 2");
  EXPECT_EQ(r->fingerprint, ui::persist::themes_fingerprint(themes_));
}

TEST_F(ThemeImport, TheSameFileTwiceGivesTwoCopies) {
  const fs::path f = chosen("ocean.json", "Ocean", true);
  auto a = run(f);
  auto b = run(f);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, "Ocean");
  EXPECT_EQ(a->message, "Added Ocean.");
  EXPECT_EQ(b->name, "Ocean 2");
  EXPECT_NE(a->file, b->file);
  EXPECT_EQ(files(), 2u);
  EXPECT_EQ(b->themes.size(), 2u);
}

TEST_F(ThemeImport, AnIdenticalStoredFileIsNotWrittenAgain) {
  const fs::path f = chosen("ocean.json", "Ocean", true);
  // The exact text an import would write is already there, but not loaded
  // (as when the folder changed since the last look at it).
  fs::create_directories(themes_);
  auto parsed = appearance::custom::parse(*base::read_file(f, 65536));
  const std::string text = appearance::custom::export_theme("Ocean", parsed->theme);
  std::ofstream(themes_ / "ocean.json") << text;
  struct stat before{};
  ASSERT_EQ(::stat((themes_ / "ocean.json").c_str(), &before), 0);
  auto r = import_theme_file(f, themes_, {}, true);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "Ocean");
  EXPECT_EQ(r->file, themes_ / "ocean.json");
  EXPECT_EQ(files(), 1u);
  struct stat after{};
  ASSERT_EQ(::stat((themes_ / "ocean.json").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(ThemeImport, AFileOfOtherContentUnderTheStemSendsTheThemeToTheNextNumber) {
  fs::create_directories(themes_);
  std::ofstream(themes_ / "ocean.json") << "not a theme";
  auto r = import_theme_file(chosen("ocean.json", "Ocean", true), themes_, {}, true);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "Ocean");  // the name is free: the file there is no theme
  EXPECT_EQ(r->file, themes_ / "ocean-2.json");
  EXPECT_EQ(*base::read_file(themes_ / "ocean.json", 100), "not a theme");
}

TEST_F(ThemeImport, ALightThemeWhileDarkIsShownSaysWhenItShows) {
  auto r = run(chosen("paper.json", "Paper", false), /*shown_dark=*/true);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->dark);  // the light slot chooses it
  EXPECT_EQ(r->message, "Added Paper. It's a light theme: you'll see it when quillmesh is light.");
  auto d = run(chosen("ink.json", "Ink", true), /*shown_dark=*/false);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->message, "Added Ink. It's a dark theme: you'll see it when quillmesh is dark.");
}

TEST_F(ThemeImport, WhenEveryNumberedNameHoldsAnotherThemeNothingIsWritten) {
  fs::create_directories(themes_);
  for (int i = 1; i <= 99; ++i)
    std::ofstream(themes_ / (i == 1 ? std::string("ocean.json") : "ocean-" + std::to_string(i) + ".json")) << "x";
  auto r = import_theme_file(chosen("ocean.json", "Ocean", true), themes_, {}, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Couldn't save the theme: too many themes with that name.");
  EXPECT_EQ(files(), 99u);
}

TEST_F(ThemeImport, FilesThatAreNoThemesAndNowhereToKeepThem) {
  std::ofstream(root_ / "downloads" / "junk.json") << "{";
  auto bad = run(root_ / "downloads" / "junk.json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("That isn't a theme file")) << bad.error().message;
  auto big = root_ / "downloads" / "big.json";
  std::ofstream(big) << std::string(70000, ' ');
  EXPECT_EQ(run(big).error().message, "That theme file is too large.");
  auto nowhere = import_theme_file(chosen("ocean.json", "Ocean", true), std::nullopt, {}, true);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message, "There's nowhere to keep themes on this computer.");
  EXPECT_EQ(files(), 0u);
}

TEST_F(ThemeImport, AWriteThatFailsPartWayLeavesNoFileBehind) {
  const fs::path f = chosen("ocean.json", "Ocean", true);
  fs::create_directories(themes_);
  // Files may grow to 16 bytes only: the write of the theme's text fails
  // after its first bytes are on disk.
  struct rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = import_theme_file(f, themes_, {}, true);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Couldn't save the theme: ")) << r.error().message;
  EXPECT_EQ(files(), 0u);
}

}  // namespace
