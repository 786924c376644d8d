/*
 * Builds zip archives with libarchive. One function walks a bundle folder and turns it into a list
 * of entries held in memory; the other writes such a list, in the order given, to a zip file. The
 * list is the only link between them, so a caller can also write entries that match nothing on
 * disk. File contents are loaded whole before writing starts, so memory use grows with the bundle.
 */
#include "platform/update_pack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "base/file.hpp"

namespace platform::update {
namespace fs = std::filesystem;

base::Status write_zip(const fs::path& out, const std::vector<ZipEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
  if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_open_filename(a.get(), out.c_str()) != ARCHIVE_OK)
    return base::fail(base::ErrorKind::Io, "can't create " + out.string());
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> ent(archive_entry_new(), &archive_entry_free);
    archive_entry_copy_pathname(ent.get(), e.path.c_str());
    archive_entry_set_perm(ent.get(), e.mode);
    // Each entry gets the same modification time, so timestamps on disk never reach the archive.
    archive_entry_set_mtime(ent.get(), 1700000000, 0);
    switch (e.type) {
      case ZipEntry::Type::File:
        archive_entry_set_filetype(ent.get(), AE_IFREG);
        archive_entry_set_size(ent.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case ZipEntry::Type::Dir:
        archive_entry_set_filetype(ent.get(), AE_IFDIR);
        archive_entry_set_size(ent.get(), 0);
        break;
      case ZipEntry::Type::Link:
        archive_entry_set_filetype(ent.get(), AE_IFLNK);
        archive_entry_copy_symlink(ent.get(), e.data.c_str());
        archive_entry_set_size(ent.get(), 0);
        break;
    }
    if (archive_write_header(a.get(), ent.get()) != ARCHIVE_OK)
      return base::fail(base::ErrorKind::Io, "can't write " + e.path);
    // An empty file needs no data after its header. A short write counts as a failure.
    if (e.type == ZipEntry::Type::File && !e.data.empty() &&
        archive_write_data(a.get(), e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size()))
      return base::fail(base::ErrorKind::Io, "can't write " + e.path);
  }
  // Closing writes the zip's central directory, so an error here means the archive is incomplete
  // even though each entry was accepted.
  if (archive_write_close(a.get()) != ARCHIVE_OK) return base::fail(base::ErrorKind::Io, "can't finish " + out.string());
  return {};
}

base::Result<std::vector<ZipEntry>> bundle_entries(const fs::path& bundle, std::string_view top) {
  std::vector<ZipEntry> out;
  std::string root(top);
  struct stat st {};
  if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return base::fail(base::ErrorKind::NotFound, bundle.string() + " isn't a folder");
  // The mask keeps only the rwx bits, so a folder whose st_mode is 040755 is stored as 0755.
  out.push_back({ZipEntry::Type::Dir, root + "/", st.st_mode & 0777u, {}});
  std::error_code ec;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(bundle, ec), end; !ec && it != end; it.increment(ec))
    paths.push_back(it->path());
  if (ec) return base::fail(base::ErrorKind::Io, "can't read " + bundle.string());
  // Directory iteration has no set order. Sorting makes the list repeatable and puts a folder
  // before its contents.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::string rel = root + "/" + p.lexically_relative(bundle).generic_string();
    if (::lstat(p.c_str(), &st) != 0) return base::fail(base::ErrorKind::Io, "can't read " + p.string());
    unsigned mode = st.st_mode & 0777u;
    if (S_ISDIR(st.st_mode)) {
      out.push_back({ZipEntry::Type::Dir, rel + "/", mode, {}});
    } else if (S_ISLNK(st.st_mode)) {
      out.push_back({ZipEntry::Type::Link, rel, 0777, fs::read_symlink(p, ec).native()});
    } else if (S_ISREG(st.st_mode)) {
      auto data = base::read_file(p, 1u << 30);
      if (!data) return base::fail(base::ErrorKind::Io, "can't read " + p.string());
      out.push_back({ZipEntry::Type::File, rel, mode, std::move(*data)});
    } else {
      // A socket, pipe or device stops the whole run instead of being left out silently.
      return base::fail(base::ErrorKind::Invalid, "special file " + p.string());
    }
  }
  return out;
}

}  // namespace platform::update
