/*
 * Copies a chosen theme file into the themes folder under a theme name and a file name that are
 * both free. The chosen file is read and parsed before the folder is touched, then exported again
 * under its final name, so what is stored is a fresh export and not the chosen bytes.
 * import_theme_file offers numbered file names to create_exclusive until one is written or already
 * holds the same text. Only then is the folder reloaded to fill the result.
 */
#include "ui/settings/theme_import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ui/store/persist.hpp"

namespace ui::settings {
namespace fs = std::filesystem;

namespace {

base::Error save_error(std::string_view why) {
  return base::Error(base::ErrorKind::Io, "Couldn't save the theme: " + std::string(why) + ".");
}

enum class Create { Written, Exists };

// Creates `path` only if it does not exist yet and writes `text` into it
// whole. A file that was created but not written completely is removed, so
// no half theme is left behind.
base::Result<Create> create_exclusive(const fs::path& path, std::string_view text) {
  // O_EXCL makes the check and the creation one step: a file that appears at the last moment gives
  // EEXIST and is never overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return Create::Exists;
    return std::unexpected(save_error(std::strerror(errno)));
  }
  std::size_t off = 0;
  int err = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      // The interrupted call wrote nothing, so `off` stands and the same range is tried again.
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    off += std::size_t(n);
  }
  // Closing can report a late write error; an earlier error from write is kept in preference.
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(path.c_str());
    return std::unexpected(save_error(std::strerror(err)));
  }
  return Create::Written;
}

}  // namespace

base::Result<Imported> import_theme_file(const fs::path& chosen, const std::optional<fs::path>& themes,
                                         std::span<const ::appearance::custom::UserTheme> user_themes,
                                         bool shown_dark) {
  namespace ac = ::appearance::custom;
  if (!themes) return base::fail(base::ErrorKind::Unavailable, "There's nowhere to keep themes on this computer.");
  auto text = persist::read_theme_file(chosen);
  if (!text) return std::unexpected(text.error());
  auto parsed = ac::parse(*text);
  if (!parsed) return std::unexpected(parsed.error());
  const bool dark = parsed->theme.dark;
  const std::string given = parsed->name;
  const std::string name = ac::unique_name(given, dark, user_themes);
  const std::string file_text = ac::export_theme(name, parsed->theme);

  std::error_code ec;
  fs::create_directories(*themes, ec);
  if (ec) return std::unexpected(save_error(ec.message()));

  const std::string stem = ac::file_stem(name);
  std::optional<fs::path> stored;
  // For the stem "dusk" this tries dusk.json, dusk-2.json and so on to dusk-99.json. Only an
  // existing file moves on to the next number; other errors end the import.
  for (int i = 1; i <= kMaxThemeCopies && !stored; ++i) {
    fs::path candidate = *themes / (i == 1 ? stem + ".json" : stem + "-" + std::to_string(i) + ".json");
    auto made = create_exclusive(candidate, file_text);
    if (!made) return std::unexpected(made.error());
    if (*made == Create::Written) {
      stored = candidate;
    } else if (auto there = persist::read_theme_file(candidate); there && *there == file_text) {
      stored = candidate;  // already stored exactly so
    }
  }
  if (!stored) return std::unexpected(save_error("too many themes with that name"));

  Imported out;
  out.name = name;
  out.dark = dark;
  out.file = *stored;
  // Loaded after the write, so the list and the fingerprint both take in the new file.
  out.themes = persist::load_themes_at(*themes);
  out.fingerprint = persist::themes_fingerprint(*themes);
  out.message = "Added " + name;
  if (name != given) out.message += " (\"" + given + "\" was taken)";
  out.message += ".";
  if (dark != shown_dark)
    out.message += dark ? " It's a dark theme: you'll see it when quillmesh is dark."
                        : " It's a light theme: you'll see it when quillmesh is light.";
  return out;
}

}  // namespace ui::settings
