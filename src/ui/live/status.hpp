#pragma once
// The git summary of a terminal's folder and the reading of
// `git status --porcelain=v1 -b` into it. Paths and names stay the bytes git
// printed (a file name need not be UTF-8); they are made into text only where
// they are shown.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ui::live {

// At most this many changed files are kept from one status.
inline constexpr std::size_t kMaxChangedFiles = 200;

struct ChangedFile {
  char letter = 'M';  // 'A', 'D', 'R' or 'M'
  std::string path;   // relative to the repository's top-level folder
  friend bool operator==(const ChangedFile&, const ChangedFile&) = default;
};

struct Changes {
  std::string root;    // the repository's top-level folder, as git printed it, trimmed
  std::string branch;  // the current branch
  std::string ahead;   // the upstream note ("ahead 1, behind 2"), or empty
  std::vector<ChangedFile> files;  // in git's order, at most kMaxChangedFiles
  // Roots compare as paths, component by component.
  friend bool operator==(const Changes& a, const Changes& b);
};

// Branch, upstream note and changed files of a status listing.
struct StatusLines {
  std::string branch;
  std::string ahead;
  std::vector<ChangedFile> files;
};
StatusLines parse_status(std::string_view text);

// The letter of a file entry from its two status columns X and Y.
char change_letter(char x, char y);

// Text without the white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trim_space(std::string_view s);

}  // namespace ui::live
