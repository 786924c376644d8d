#pragma once
// The application's own files on disk: where they live and how they are read
// and written. Readers are tolerant (a missing or damaged file gives the
// defaults); writers replace a file whole through a temporary file and a
// rename, so a crash at any moment leaves the old or the new file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appearance/custom.hpp"
#include "base/error.hpp"
#include "ui/store/file_save.hpp"
#include "ui/store/persist_format.hpp"

namespace ui::persist {

// ---- Folders and names ----

// The application folder; none without HOME.
std::optional<std::filesystem::path> app_dir();
// The account folder (the application folder, or the profile's folder in
// its "profiles" sub-folder); none without HOME.
std::optional<std::filesystem::path> account_dir();
std::optional<std::filesystem::path> prefs_path();
std::optional<std::filesystem::path> themes_dir();
// The canvas file of a workspace folder; none without HOME.
std::optional<std::filesystem::path> path_for(const std::filesystem::path& root);
// The same name in the folder of earlier versions ("Canvas"/workspaces).
std::optional<std::filesystem::path> legacy_path_for(const std::filesystem::path& root);

// ---- Preferences ----

// A file of ours that exists but cannot be used (damaged, nested too deeply,
// too large, not a regular file) is moved aside under
// "<name>.unreadable-<n>.json" before anything replaces it, and a sentence
// saying so is added to `notices` (when given) for the user.
using Notices = std::vector<std::string>;

Prefs load_prefs(Notices* notices = nullptr);
// False when nothing could be written (no folder, a write error).
bool save_prefs_file(const Prefs& prefs);

// ---- Recent folders and the resume record ----

// The stored folders that exist, in file order.
std::vector<std::filesystem::path> recent_folders(Notices* notices = nullptr);
void remember(const std::filesystem::path& folder, Notices* notices = nullptr);
std::optional<Resume> load_resume(Notices* notices = nullptr);
// Writes session.json, or deletes it given none.
void save_resume(const std::optional<Resume>& resume);

// ---- Commands the user launched on this computer ----

// The commands this user launched or confirmed here, kept in a private file
// of the application folder ("launched.json", readable by this user alone).
// Neither a peer nor a canvas file can add to it: it is what tells a command
// the user chose from one that merely came back with a restored canvas.
std::vector<std::string> load_launched(Notices* notices = nullptr);
// Keeps at most kLaunchedMax commands of at most kLaunchedMaxBytes each (a
// longer one is trusted for this run only). False when nothing was written.
inline constexpr std::size_t kLaunchedMax = 2000;
inline constexpr std::size_t kLaunchedMaxBytes = 16384;
bool save_launched(const std::set<std::string>& commands);

// ---- Canvas files ----

// The largest canvas file read (a larger one counts as unusable).
inline constexpr std::size_t kMaxCanvasBytes = 512u << 20;
// The error's message is a finished sentence naming what failed.
base::Status write_saved(const std::filesystem::path& path, const Saved& saved);

// One writer per canvas file: an exclusive lock on "<canvas file>.lock"
// beside it, held while a window has the folder open. A second window on the
// same folder finds it busy and must not write the canvas. The lock file is
// opened close-on-exec so that programs started from terminal cards never
// hold it, and the lock ends with the process however it ends.
class CanvasLock {
 public:
  enum class State { None, Held, Busy, Unavailable };
  CanvasLock() = default;
  // Never waits: a lock held elsewhere gives Busy at once.
  static CanvasLock acquire(const std::filesystem::path& canvas_file);
  CanvasLock(CanvasLock&& o) noexcept;
  CanvasLock& operator=(CanvasLock&& o) noexcept;
  CanvasLock(const CanvasLock&) = delete;
  CanvasLock& operator=(const CanvasLock&) = delete;
  ~CanvasLock();
  State state() const { return state_; }
  // Busy: another window writes this canvas.
  bool busy() const { return state_ == State::Busy; }

 private:
  int fd_ = -1;
  State state_ = State::None;
};

enum class LoadKind { Missing, Unusable, Loaded };
struct Loaded {
  LoadKind kind = LoadKind::Missing;
  Saved saved;
  std::filesystem::path from;  // the file that was read
};
// The canvas of a folder: the current file, else the legacy one. A current
// file that exists but cannot be used does not fall back.
Loaded load_saved(const std::filesystem::path& root);
// Moves an unusable canvas file aside ("<name>.unreadable-<n>.json") so the
// next save does not overwrite it; the new path, or none.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& file);

// ---- Theme files ----

inline constexpr std::size_t kMaxThemeFiles = 256;
inline constexpr std::size_t kMaxThemeBytes = 65536;
std::vector<std::filesystem::path> theme_files(const std::filesystem::path& folder);
base::Result<std::string> read_theme_file(const std::filesystem::path& path);
std::vector<appearance::custom::UserTheme> load_themes_at(const std::filesystem::path& folder);
std::uint64_t themes_fingerprint(const std::filesystem::path& folder);

// ---- Files of the workspace ----

inline constexpr std::uint64_t kMaxFileCardBytes = 4194304;
inline constexpr std::size_t kMaxListedFiles = 20000;
// The workspace's files, relative, sorted byte-wise; skips the usual build
// and tool folders and never enters linked folders.
std::vector<std::string> list_files(const std::filesystem::path& root);

struct FileRead {
  std::string text;
  std::filesystem::path path;  // the file read
};
enum class FileRefusal { OutsideWorkspace, TooLarge, Unreadable };
struct FileError {
  FileRefusal why;
  std::string message;  // the error's text for "Can't open {}: {}"
};
// Reads a file of the workspace for a card: `rel` resolved against the root,
// which must stay inside it (no "..", no absolute path leading out, no link
// leading out), a regular file of at most kMaxFileCardBytes, valid UTF-8.
std::expected<FileRead, FileError> read_workspace_file(const std::filesystem::path& root, std::string_view rel);

}  // namespace ui::persist
