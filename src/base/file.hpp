#pragma once
// Files written so that a crash at any moment leaves either the old or the new
// contents, whole: write a temporary file beside the target, flush it to disk,
// then rename it over the target.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

struct WriteOptions {
  // File mode of a newly created file; applied before any byte is written.
  unsigned mode = 0644;
  // Suffix of the temporary file written beside the target (target + suffix).
  std::string temp_suffix = ".tmp";
  // fsync the file and its folder (off only in tests or for throwaway files).
  bool sync = true;
  // Owner and group to give the new file (-1: as created). Where the system
  // does not permit it, the file keeps the writer's own.
  long owner = -1;
  long group = -1;
};

// Writes a file in pieces with the same guarantee as write_file_atomic: a
// temporary file beside the target, flushed to disk, then renamed over it.
// The whole text never has to be in memory at once. Dropped before commit,
// it removes the temporary.
class AtomicWriter {
 public:
  static Result<AtomicWriter> open(const std::filesystem::path& path, const WriteOptions& options = {});
  AtomicWriter(AtomicWriter&& o) noexcept;
  AtomicWriter& operator=(AtomicWriter&&) = delete;
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  ~AtomicWriter();

  // Appends the bytes; after a failure every later call fails.
  Status write(std::string_view piece);
  // Flushes, closes and renames the temporary over the target.
  Status commit();

 private:
  AtomicWriter(std::filesystem::path path, std::filesystem::path tmp, int fd, bool sync)
      : path_(std::move(path)), tmp_(std::move(tmp)), fd_(fd), sync_(sync) {}
  Status failed(std::string_view what, int err);

  std::filesystem::path path_, tmp_;
  int fd_ = -1;
  bool sync_ = true;
  off_t written_ = 0;
  off_t started_ = 0;  // the disk was started on [0, started_)
};

// Replaces the file at `path` with `data` atomically.
Status write_file_atomic(const std::filesystem::path& path, std::string_view data,
                         const WriteOptions& options = {});

// Same, with mode 0600: only this user can read the file.
Status write_private_file(const std::filesystem::path& path, std::string_view data);

// Reads a regular file of at most max_bytes. Fails on a folder, a FIFO, a
// device or a larger file, without blocking on any of them.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_bytes = 64u << 20);

}  // namespace base
