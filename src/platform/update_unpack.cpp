/*
 * Streams a zip through two libarchive handles: a reader yields entries, and each one is checked
 * and rewritten before a disk writer creates it below the canonical destination. An entry's header
 * must pass every test before anything of that entry reaches the disk; its data is then copied in
 * 64 KiB blocks against a byte count shared by all entries. The first failure returns at once and
 * leaves earlier entries in place, while the two handles free themselves.
 */
#include "platform/update_unpack.hpp"
#include "platform/update_sign.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace platform::update {
namespace fs = std::filesystem;

namespace {

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

base::Status bad(std::string why) { return base::fail(base::ErrorKind::Invalid, std::move(why)); }

// Plain relative components only; a folder entry may end in one "/".
bool clean_entry_path(std::string_view p, bool is_dir) {
  // One slash is taken off, so a name ending in "//" still reaches clean_relative with a slash at
  // its end.
  if (is_dir && p.ends_with('/')) p.remove_suffix(1);
  return clean_relative(p);
}

}  // namespace

base::Status unpack_zip(const fs::path& archive_path, const fs::path& dest_in, std::string_view top,
                        const UnpackLimits& limits) {
  std::error_code ec;
  // The error isn't read here: canonical() resets ec and fails itself if the folder doesn't exist.
  fs::create_directories(dest_in, ec);
  // The secure-symlink check refuses any link on the way, so the folder is
  // given by its resolved path.
  fs::path dest = fs::canonical(dest_in, ec);
  if (ec) return base::fail(base::ErrorKind::Io, "the unpack folder can't be made");
  // On an error is_empty returns false, so an unreadable folder is refused here too.
  if (!fs::is_empty(dest, ec) || ec) return bad("the unpack folder isn't empty");

  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return base::fail(base::ErrorKind::Other, "out of memory");
  archive_read_support_format_zip(in.get());
  // The option that forbids absolute paths is left out because the writer is given absolute ones,
  // built from dest further down.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    return bad("the archive can't be opened");

  std::string top_dir = std::string(top) + "/";
  std::uint64_t entries = 0, written = 0;
  std::vector<char> buf(1 << 16);
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings from the reader count as damage too.
    if (r != ARCHIVE_OK) return bad("the archive is damaged");
    if (++entries > limits.max_entries) return bad("the archive holds too many entries");

    const char* name = archive_entry_pathname(entry);
    if (!name) return bad("an entry has no name");
    std::string path(name);
    mode_t type = archive_entry_filetype(entry);
    bool is_dir = type == AE_IFDIR;
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return bad("an entry is not a file, folder or link");
    if (archive_entry_hardlink(entry)) return bad("an entry is a hard link");
    if (!clean_entry_path(path, is_dir)) return bad("an entry has an unsafe path");
    // The slash in top_dir matters: with top "A.app", "A.app/x" passes and "A.apple/x" doesn't.
    if (path != top_dir && !path.starts_with(top_dir)) return bad("an entry lies outside the expected folder");
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // The link's own path below the top folder, from which its target is judged. An empty rel
      // would put a link in place of the top folder itself.
      std::string rel = path.substr(top_dir.size());
      if (!target || rel.empty() || !link_target_confined(rel, target)) return bad("a link points outside the bundle");
    }
    // An entry may declare no size, or a false one, so this is an early refusal and the loop below
    // counts the real bytes. With 3 of 4 GiB written, an entry declaring 2 GiB stops here. The min
    // keeps the unsigned subtraction from wrapping.
    std::int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (declared < 0 || static_cast<std::uint64_t>(declared) > limits.max_bytes - std::min(written, limits.max_bytes))
      return bad("the archive unpacks to too much data");

    // Permission bits only; folders stay writable by their owner so that the
    // cache can always be emptied again.
    mode_t perm = archive_entry_perm(entry) & 0777;
    // For example, a folder stored as 0555 becomes 0755.
    if (is_dir) perm |= 0700;
    archive_entry_set_perm(entry, perm);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    archive_entry_copy_pathname(entry, (dest / path).c_str());

    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return bad("an entry can't be written");
    if (type == AE_IFREG) {
      for (;;) {
        la_ssize_t n = archive_read_data(in.get(), buf.data(), buf.size());
        if (n < 0) return bad("the archive is damaged");
        if (n == 0) break;
        written += static_cast<std::uint64_t>(n);
        if (written > limits.max_bytes) return bad("the archive unpacks to too much data");
        if (archive_write_data(out.get(), buf.data(), static_cast<std::size_t>(n)) != n)
          return base::fail(base::ErrorKind::Io, "an entry can't be written");
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return bad("an entry can't be written");
  }
  // Closing applies the folder permissions and times that libarchive holds back until their
  // contents are written, so its result counts as well.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return base::fail(base::ErrorKind::Io, "the unpacked files can't be finished");
  return {};
}

}  // namespace platform::update
