// The application's own files on disk.
#include "ui/store/persist.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "account/service.hpp"
#include "base/file.hpp"
#include "base/siphash.hpp"
#include "base/utf8.hpp"
#include "platform/paths.hpp"
#include "ui/kit/text_rules.hpp"

namespace ui::persist {

namespace fs = std::filesystem;

namespace {

// Small files of ours are never large; a huge one is damaged or hostile.
constexpr std::size_t kMaxSmallFile = 1u << 20;

// Moves an unusable file of ours aside and says so.
void keep_unusable(const fs::path& path, std::string_view what, Notices* notices) {
  auto aside = set_aside(path);
  if (!notices) return;
  if (aside)
    notices->push_back(std::string(what) + " couldn't be read. It was kept as " + aside->filename().string() + ".");
  else
    notices->push_back(std::string(what) + " couldn't be read, and couldn't be set aside either.");
}

// Reads a small file of ours: its text; none when it is missing (or there
// is no path). A file that is there but cannot be read is set aside and told.
std::optional<std::string> read_small(const std::optional<fs::path>& path, std::string_view what,
                                      Notices* notices) {
  if (!path) return std::nullopt;
  auto r = base::read_file(*path, kMaxSmallFile);
  if (r) return std::move(*r);
  std::error_code ec;
  if (r.error().kind != base::ErrorKind::NotFound && fs::symlink_status(*path, ec).type() != fs::file_type::not_found)
    keep_unusable(*path, what, notices);
  return std::nullopt;
}

// The temporary file of a replace, unique to this process: two programs
// writing the same file never write into each other's temporary file.
base::WriteOptions replace_options() {
  base::WriteOptions o;
  o.temp_suffix = "." + std::to_string(::getpid()) + ".tmp";
  return o;
}

bool write_whole(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return bool(base::write_file_atomic(path, text, replace_options()));
}

}  // namespace

// ---- Folders and names ----

std::optional<fs::path> app_dir() { return platform::paths::app_dir(); }

std::optional<fs::path> account_dir() {
  // The account folder follows the profile; without HOME these files have no place.
  if (!platform::paths::home()) return std::nullopt;
  return account::service::account_location().folder;
}

std::optional<fs::path> prefs_path() {
  auto d = account_dir();
  if (!d) return std::nullopt;
  return *d / "prefs.json";
}

std::optional<fs::path> themes_dir() {
  auto d = account_dir();
  if (!d) return std::nullopt;
  return *d / "themes";
}

std::optional<fs::path> path_for(const fs::path& root) {
  auto d = app_dir();
  if (!d) return std::nullopt;
  return *d / "workspaces" / file_name(root);
}

std::optional<fs::path> legacy_path_for(const fs::path& root) {
  auto d = platform::paths::legacy_canvas_dir();
  if (!d) return std::nullopt;
  return *d / "workspaces" / file_name(root);
}

// ---- Preferences ----

constexpr std::string_view kPrefsWhat = "Your settings file";
constexpr std::string_view kRecentWhat = "The list of recent folders";
constexpr std::string_view kResumeWhat = "The record of the last sharing session";

Prefs load_prefs(Notices* notices) {
  auto path = prefs_path();
  auto text = read_small(path, kPrefsWhat, notices);
  if (!text) return Prefs{};
  auto prefs = read_prefs(*text);
  if (!prefs) {
    keep_unusable(*path, kPrefsWhat, notices);
    return Prefs{};
  }
  return *prefs;
}

bool save_prefs_file(const Prefs& prefs) {
  auto path = prefs_path();
  return path && write_whole(*path, prefs_json(prefs));
}

// ---- Recent folders and resume ----

namespace {

// A list file of the application folder: its entries; none for a missing
// file; an unusable one is set aside and told.
template <class Parse>
auto read_app_list(std::string_view name, std::string_view what, Notices* notices, Parse parse)
    -> std::remove_cvref_t<decltype(*parse(std::string_view()))> {
  auto d = app_dir();
  if (!d) return {};
  auto text = read_small(*d / name, what, notices);
  if (!text) return {};
  auto list = parse(*text);
  if (!list) {
    keep_unusable(*d / name, what, notices);
    return {};
  }
  return std::move(*list);
}

}  // namespace

std::vector<fs::path> recent_folders(Notices* notices) {
  auto list = read_app_list("recent.json", kRecentWhat, notices, read_recent);
  std::vector<fs::path> out;
  for (auto& p : list) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) out.push_back(std::move(p));
  }
  return out;
}

void remember(const fs::path& folder, Notices* notices) {
  auto list = recent_folders(notices);
  std::erase_if(list, [&](const fs::path& p) { return same_folder(p, folder); });
  list.insert(list.begin(), folder);
  if (list.size() > kRecentMax) list.resize(kRecentMax);
  auto d = app_dir();
  if (!d) return;
  write_whole(*d / "recent.json", recent_json(list));
}

std::optional<Resume> load_resume(Notices* notices) {
  auto d = app_dir();
  if (!d) return std::nullopt;
  auto text = read_small(*d / "session.json", kResumeWhat, notices);
  if (!text) return std::nullopt;
  auto resume = parse_resume(*text);
  if (!resume) keep_unusable(*d / "session.json", kResumeWhat, notices);
  return resume;
}

void save_resume(const std::optional<Resume>& resume) {
  auto d = app_dir();
  if (!d) return;
  if (!resume) {
    std::error_code ec;
    fs::remove(*d / "session.json", ec);
    return;
  }
  write_whole(*d / "session.json", resume_json(*resume));
}

// ---- Commands launched here ----

constexpr std::string_view kLaunchedWhat = "The list of commands you have run here";

std::vector<std::string> load_launched(Notices* notices) {
  return read_app_list("launched.json", kLaunchedWhat, notices, read_launched);
}

bool save_launched(const std::set<std::string>& commands) {
  auto d = app_dir();
  if (!d) return false;
  std::vector<std::string> kept;
  for (const auto& c : commands) {
    if (kept.size() == kLaunchedMax) break;
    if (c.size() <= kLaunchedMaxBytes) kept.push_back(c);
  }
  std::error_code ec;
  fs::create_directories(*d, ec);
  base::WriteOptions o = replace_options();
  o.mode = 0600;
  return bool(base::write_file_atomic(*d / "launched.json", launched_json(kept), o));
}

// ---- Canvas files ----

namespace {

// Makes the parts of a canvas text on a few threads of its own, while the
// caller writes the finished ones to the file in order (and makes the one
// it needs itself when no thread has begun it). At most a few parts
// wait in memory at once (a large canvas is never held twice), each in a
// buffer that is reused, and the caller never waits on the disk while a
// part is made nor on a part while the disk is free.
class PartMaker {
 public:
  PartMaker(const Saved& saved, std::span<const TextPart> parts, std::size_t threads)
      : saved_(saved), parts_(parts), slots_(2 * threads), ready_(2 * threads, false) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  PartMaker(const PartMaker&) = delete;
  PartMaker& operator=(const PartMaker&) = delete;
  ~PartMaker() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    freed_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // The text of the next part, once made; it stays until the next call.
  const std::string& next() {
    std::unique_lock lock(mu_);
    if (taken_ > 0) {
      // The caller is done with the part before: its buffer takes a new one.
      ready_[(taken_ - 1) % slots_.size()] = false;
      released_ = taken_;
      freed_.notify_all();
    }
    const std::size_t part = taken_++;
    // Nobody has begun the part needed now (the threads are slow to start
    // on a busy machine, or all busy further on): the caller makes it.
    if (claimed_ == part) make(claimed_++, lock);
    const std::size_t k = part % slots_.size();
    made_.wait(lock, [&] { return bool(ready_[k]); });
    return slots_[k];
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    while (claimed_ < parts_.size()) {
      const std::size_t part = claimed_++;
      // A buffer is free once the part that held it before has been handed
      // back (parts are taken in order).
      freed_.wait(lock, [&] { return stop_ || part < released_ + slots_.size(); });
      if (stop_) return;
      make(part, lock);
    }
  }

  // Makes a claimed part whose buffer is free, outside the lock.
  void make(std::size_t part, std::unique_lock<std::mutex>& lock) {
    std::string& out = slots_[part % slots_.size()];
    lock.unlock();
    out.clear();
    append_part(out, saved_, parts_[part]);
    lock.lock();
    ready_[part % slots_.size()] = true;
    made_.notify_all();
  }

  const Saved& saved_;
  std::span<const TextPart> parts_;
  std::mutex mu_;
  std::condition_variable made_, freed_;
  std::vector<std::string> slots_;
  std::vector<bool> ready_;
  std::size_t claimed_ = 0, taken_ = 0, released_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;  // last: started once the rest is ready
};

// Threads that make a large canvas's text: a few, leaving cores to the
// interface and the writing thread.
std::size_t text_threads(std::size_t parts) {
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::min(parts, std::clamp<std::size_t>(cores / 2, 1, 4));
}

}  // namespace

base::Status write_saved(const fs::path& path, const Saved& saved) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // The temporary file is the canvas file's name followed by this process's
  // id and ".tmp", so that two programs never share one.
  auto file = base::AtomicWriter::open(path, replace_options());
  if (!file) return std::unexpected(file.error());
  // The text goes out in parts of about this size: a large canvas's parts
  // are made on several threads while this one writes the finished ones, in
  // order, each while it is still warm in the cache.
  constexpr std::size_t kPart = 256u << 10;
  const std::vector<TextPart> parts = saved_parts(saved, kPart);
  if (parts.size() == 1) {
    std::string text;
    append_part(text, saved, parts[0]);
    QM_TRY(file->write(text));
    return file->commit();
  }
  {
    PartMaker maker(saved, parts, text_threads(parts.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) QM_TRY(file->write(maker.next()));
  }
  return file->commit();
}

CanvasLock CanvasLock::acquire(const fs::path& canvas_file) {
  CanvasLock l;
  std::error_code ec;
  fs::create_directories(canvas_file.parent_path(), ec);
  fs::path lock_path = canvas_file;
  lock_path += ".lock";
  l.fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (l.fd_ < 0) {
    l.state_ = State::Unavailable;
    return l;
  }
  while (::flock(l.fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    l.state_ = errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
    ::close(l.fd_);
    l.fd_ = -1;
    return l;
  }
  l.state_ = State::Held;
  return l;
}

CanvasLock::CanvasLock(CanvasLock&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), state_(std::exchange(o.state_, State::None)) {}

CanvasLock& CanvasLock::operator=(CanvasLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    state_ = std::exchange(o.state_, State::None);
  }
  return *this;
}

CanvasLock::~CanvasLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the file ends the lock
}

Loaded load_saved(const fs::path& root) {
  Loaded out;
  auto path = path_for(root);
  if (!path) return out;
  auto read = base::read_file(*path, kMaxCanvasBytes);
  out.from = *path;
  if (!read) {
    std::error_code ec;
    if (fs::exists(*path, ec)) {
      // There but unreadable (too large, not a regular file, no permission):
      // it must not be overwritten by a starter page.
      out.kind = LoadKind::Unusable;
      return out;
    }
    auto legacy = legacy_path_for(root);
    if (!legacy) return out;
    read = base::read_file(*legacy, kMaxCanvasBytes);
    if (!read) return out;
    out.from = *legacy;
  }
  auto saved = parse_saved_file(*read);
  if (!saved || saved->version != 1 || saved->pages.empty()) {
    out.kind = LoadKind::Unusable;
    return out;
  }
  out.kind = LoadKind::Loaded;
  out.saved = std::move(*saved);
  return out;
}

std::optional<fs::path> set_aside(const fs::path& file) {
  std::string stem = file.stem().string();
  for (int n = 1; n < 1000; ++n) {
    fs::path to = file.parent_path() / (stem + ".unreadable-" + std::to_string(n) + ".json");
    std::error_code ec;
    if (fs::exists(to, ec) || ec) continue;
    fs::rename(file, to, ec);
    if (ec) return std::nullopt;
    return to;
  }
  return std::nullopt;
}

// ---- Theme files ----

std::vector<fs::path> theme_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end && out.size() < kMaxThemeFiles; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    auto dot = name.rfind('.');
    // The extension is after the last "."; a name whose only "." is its first character has none.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
    out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

base::Result<std::string> read_theme_file(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec) return base::fail(base::ErrorKind::Io, "Couldn't read that file.");
  if (!fs::is_regular_file(st)) return base::fail(base::ErrorKind::Invalid, "That isn't a theme file.");
  auto text = base::read_file(path, kMaxThemeBytes + 1);
  if (!text) {
    // read_file refuses a larger file outright; tell that case apart.
    std::error_code ec2;
    auto size = fs::file_size(path, ec2);
    if (!ec2 && size > kMaxThemeBytes) return base::fail(base::ErrorKind::Invalid, "That theme file is too large.");
    return base::fail(base::ErrorKind::Io, "Couldn't read that file.");
  }
  if (text->size() > kMaxThemeBytes) return base::fail(base::ErrorKind::Invalid, "That theme file is too large.");
  if (!base::valid_utf8(*text)) return base::fail(base::ErrorKind::Invalid, "Couldn't read that file.");
  return std::move(*text);
}

std::vector<appearance::custom::UserTheme> load_themes_at(const fs::path& folder) {
  std::vector<appearance::custom::UserTheme> out;
  for (const auto& p : theme_files(folder)) {
    auto text = read_theme_file(p);
    if (!text) continue;
    auto theme = appearance::custom::parse(*text);
    if (!theme) continue;
    theme->name = appearance::custom::unique_name(theme->name, theme->theme.dark, out);
    out.push_back(std::move(*theme));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return widgets::lower(a.name) < widgets::lower(b.name);
  });
  return out;
}

std::uint64_t themes_fingerprint(const fs::path& folder) {
  std::string msg;
  for (const auto& p : theme_files(folder)) {
    msg += path_message(p.native());
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) {
      std::int64_t v[3] = {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
      msg.push_back('\1');
      msg.append(reinterpret_cast<const char*>(v), sizeof v);
    } else {
      msg.push_back('\0');
    }
  }
  return base::fixed_hash(msg);
}

// ---- Files of the workspace ----

std::vector<std::string> list_files(const fs::path& root) {
  static constexpr std::string_view kSkipped[] = {".git", "dist", "build", ".next", ".venv",
                                                  "target", ".DS_Store", "__pycache__", "node_modules"};
  std::vector<std::string> out;
  std::vector<fs::path> stack{root};
  std::size_t read = 0;
  while (!stack.empty() && out.size() < kMaxListedFiles) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    ++read;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      std::string name = p.filename().string();
      if (std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped)) continue;
      std::error_code tec;
      auto lst = it->symlink_status(tec);
      if (tec) continue;
      bool file = false;
      if (fs::is_symlink(lst)) {
        std::error_code sec;
        file = fs::is_regular_file(fs::status(p, sec));  // followed once; linked folders are never entered
      } else if (fs::is_regular_file(lst)) {
        file = true;
      } else if (fs::is_directory(lst)) {
        if (stack.size() + read < kMaxListedFiles) stack.push_back(p);
        continue;
      }
      if (!file) continue;
      out.push_back(p.lexically_relative(root).generic_string());
      if (out.size() >= kMaxListedFiles) break;
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<FileRead, FileError> read_workspace_file(const fs::path& root, std::string_view rel) {
  fs::path relp(rel);
  fs::path joined = relp.is_absolute() ? relp : root / relp;
  auto outside = [&] {
    return std::unexpected(FileError{FileRefusal::OutsideWorkspace, "it isn't inside the workspace folder"});
  };
  for (const auto& part : relp)
    if (part == "..") return outside();
  // Links may point anywhere: the file actually read must lie under the
  // workspace folder as the file system resolves both.
  std::error_code ec;
  fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) real_root = root.lexically_normal();
  fs::path real = fs::weakly_canonical(joined, ec);
  if (ec) real = joined.lexically_normal();
  auto [r, f] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end(),
                              [](const fs::path& a, const fs::path& b) { return a == b || a.empty(); });
  if (r != real_root.end() || real == real_root) return outside();
  (void)f;
  auto st = fs::status(real, ec);
  if (!ec && fs::is_regular_file(st) && fs::file_size(real, ec) > kMaxFileCardBytes && !ec)
    return std::unexpected(FileError{FileRefusal::TooLarge, "larger than 4 MB"});
  auto text = base::read_file(real, kMaxFileCardBytes);
  if (!text) return std::unexpected(FileError{FileRefusal::Unreadable, text.error().message});
  if (!base::valid_utf8(*text)) return std::unexpected(FileError{FileRefusal::Unreadable, "it isn't UTF-8 text"});
  return FileRead{std::move(*text), joined};
}

}  // namespace ui::persist
