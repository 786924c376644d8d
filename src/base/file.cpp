#include "base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace base {
namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

Error io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return Error(ErrorKind::Io, fmt::format("Couldn't {} {}: {}", what, path.string(), std::strerror(err)));
}

}  // namespace

Result<AtomicWriter> AtomicWriter::open(const std::filesystem::path& path, const WriteOptions& options) {
  std::filesystem::path tmp = path;
  tmp += options.temp_suffix;
  // O_EXCL would refuse a leftover temporary file from a crash; remove it first.
  ::unlink(tmp.c_str());
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode));
  if (fd.fd < 0) return std::unexpected(io_error("write", path, errno));
  AtomicWriter w(path, std::move(tmp), fd.release(), options.sync);
  // The umask may have narrowed the mode; private files must be exactly as asked.
  if (::fchmod(w.fd_, options.mode) != 0) return std::unexpected(w.failed("write", errno).error());
  if (options.owner >= 0 || options.group >= 0) {
    // Best effort: only a privileged writer may give a file away. Set before
    // the mode is applied again, as a change of owner clears set-id bits.
    if (::fchown(w.fd_, static_cast<uid_t>(options.owner), static_cast<gid_t>(options.group)) == 0)
      (void)::fchmod(w.fd_, options.mode);
  }
  return w;
}

AtomicWriter::AtomicWriter(AtomicWriter&& o) noexcept
    : path_(std::move(o.path_)),
      tmp_(std::move(o.tmp_)),
      fd_(std::exchange(o.fd_, -1)),
      sync_(o.sync_),
      written_(o.written_),
      started_(o.started_) {}

AtomicWriter::~AtomicWriter() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(tmp_.c_str());
  }
}

Status AtomicWriter::failed(std::string_view what, int err) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(tmp_.c_str());
  }
  return std::unexpected(io_error(what, path_, err));
}

Status AtomicWriter::write(std::string_view piece) {
  if (fd_ < 0) return std::unexpected(io_error("write", path_, EBADF));
  const char* p = piece.data();
  std::size_t left = piece.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("write", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  written_ += off_t(piece.size());
  // Start the disk on what was written so far, so that it writes while the
  // caller makes the rest and little is left for the sync at commit; in runs
  // of a few MiB, since each start of a small run costs about as much as a
  // large one and blocks this thread while the disk is busy. Only a hint:
  // the sync at commit is what makes the file durable.
  constexpr off_t kStartDiskEvery = 4 << 20;
  if (sync_ && written_ - started_ >= kStartDiskEvery) {
    (void)::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
  return {};
}

Status AtomicWriter::commit() {
  if (fd_ < 0) return std::unexpected(io_error("write", path_, EBADF));
  if (sync_ && ::fsync(fd_) != 0) return failed("write", errno);
  if (::close(std::exchange(fd_, -1)) != 0) {
    int err = errno;
    ::unlink(tmp_.c_str());
    return std::unexpected(io_error("write", path_, err));
  }
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp_.c_str());
    return std::unexpected(io_error("write", path_, err));
  }
  if (sync_) {
    auto dir = path_.parent_path();
    Fd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.fd >= 0) ::fsync(dfd.fd);
  }
  return {};
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view data,
                         const WriteOptions& options) {
  auto w = AtomicWriter::open(path, options);
  if (!w) return std::unexpected(w.error());
  if (auto st = w->write(data); !st) return st;
  return w->commit();
}

Status write_private_file(const std::filesystem::path& path, std::string_view data) {
  WriteOptions o;
  o.mode = 0600;
  return write_file_atomic(path, data, o);
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK so that opening a FIFO never waits for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.fd < 0) {
    int err = errno;
    return std::unexpected(Error(err == ENOENT ? ErrorKind::NotFound : ErrorKind::Io,
                                 fmt::format("Couldn't read {}: {}", path.string(), std::strerror(err))));
  }
  struct stat st{};
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(io_error("read", path, errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(Error(ErrorKind::Invalid, fmt::format("{} is not a regular file", path.string())));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(Error(ErrorKind::Invalid, fmt::format("{} is too large", path.string())));
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (true) {
    if (got == out.size()) {
      if (out.size() >= max_bytes) break;
      out.resize(std::min(max_bytes, out.size() + 4096));  // the file may have grown
    }
    ssize_t n = ::read(fd.fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("read", path, errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace base
