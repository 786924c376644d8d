/*
 * Checks the small pure rules behind what a card shows: its text size, its status chip, and how
 * its path, folder and language are written. Most are tables of input and expected output, so a
 * new case is usually one more row.
 */
#include <gtest/gtest.h>

#include "ui/canvas/card.hpp"

using namespace ui::canvas;

namespace {

TEST(CardFacts, FontSizeRule) {
  // Sizes go to the nearest half and stay within 0.5 and 64: 14 * 0.37 = 5.18 becomes 5.0, and 13
  // * 6 = 78 is cut to 64.
  EXPECT_FLOAT_EQ(font_size(13 * 0.5f), 6.5f);
  EXPECT_FLOAT_EQ(font_size(13 * 6.0f), 64);
  EXPECT_FLOAT_EQ(font_size(0.1f), 0.5f);
  EXPECT_FLOAT_EQ(font_size(14 * 0.37f), 5.0f);
}

TEST(CardFacts, StatusChipTable) {
  using V = doc::Status::Variant;
  auto node = [](doc::Kind k, doc::Status s) {
    doc::Node n;
    n.kind = k;
    n.status = s;
    return n;
  };
  // The two flags matter for a running agent: not present gives Offline, and otherwise active
  // decides between Working and Idle. A running file card shows Running even when not present.
  struct Case {
    doc::Node n;
    bool present, active;
    // No value means no chip, as for an idle note; an idle file still says Saved.
    std::optional<Chip> want;
  } cases[] = {
      {node(doc::Kind::Agent, V::Running), false, true, Chip{"Offline", ChipTone::Faint}},
      {node(doc::Kind::Agent, V::Running), true, true, Chip{"Working", ChipTone::Accent}},
      {node(doc::Kind::Agent, V::Running), true, false, Chip{"Idle", ChipTone::Green}},
      {node(doc::Kind::File, V::Running), false, false, Chip{"Running", ChipTone::Green}},
      {node(doc::Kind::Terminal, doc::Status::exited(0)), true, false, Chip{"Done", ChipTone::Faint}},
      {node(doc::Kind::Terminal, doc::Status::exited(2)), true, false, Chip{"Exited", ChipTone::Red}},
      {node(doc::Kind::Note, V::Offline), true, false, Chip{"Offline", ChipTone::Faint}},
      {node(doc::Kind::File, V::Modified), true, false, Chip{"Unsaved", ChipTone::Amber}},
      {node(doc::Kind::File, V::Idle), true, false, Chip{"Saved", ChipTone::Faint}},
      {node(doc::Kind::Note, V::Idle), true, false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(status_chip(c.n, c.present, c.active), c.want);
}

TEST(CardFacts, PathsAndLanguages) {
  EXPECT_EQ(short_path("/home/ann/src/app", "/home/ann"), "~/src/app");
  // Another computer's home folder reads home-relative too (a guest seeing
  // the host's folder); other folders stay whole.
  const struct {
    // A home folder matches by whole names and at the start of the path. "/home/anna/x" must not
    // become "~a/x" because of "/home/ann", and "/home/" names no user, so it stays.
    const char* path;
    const char* home;
    const char* want;
  } homes[] = {
      {"/home/ann/src/app", "", "~/src/app"},
      {"/home/ann/src/app", "/home/bob", "~/src/app"},
      {"/Users/ann/src/app", "/home/bob", "~/src/app"},
      {"/root/app", nullptr, "~/app"},
      {"/home/ann", nullptr, "~"},
      {"/home/anna/x", "/home/ann", "~/x"},
      {"/srv/home/ann", "/home/ann", "/srv/home/ann"},
      {"/rootfs/app", nullptr, "/rootfs/app"},
      {"/home/", nullptr, "/home/"},
  };
  for (const auto& h : homes) EXPECT_EQ(short_path(h.path, h.home), h.want) << h.path;
  const std::string sixty = "/" + std::string(59, 'a');
  // Of 60 characters the last 40 are kept behind an ellipsis, written as its three UTF-8 bytes.
  // The 42-character path below is still short enough to stay whole.
  EXPECT_EQ(short_path(sixty, nullptr), "\xE2\x80\xA6" + std::string(40, 'a'));
  EXPECT_EQ(short_path(std::string(42, 'b'), nullptr), std::string(42, 'b'));
  EXPECT_EQ(file_folder("docs/guide.md"), "docs/");
  EXPECT_EQ(file_folder("README.md"), "");
  EXPECT_EQ(language_for("docs/guide.md"), "md");
  EXPECT_EQ(language_for("Makefile"), "txt");
  EXPECT_EQ(language_for("archive.longextension"), "txt");
  // A trailing dot gives an empty language, unlike a missing or overlong extension, which falls
  // back to "txt".
  EXPECT_EQ(language_for("notes."), "");
}

}  // namespace
