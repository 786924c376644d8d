#pragma once
// Raw byte I/O on descriptors: an owning descriptor, exact reads and complete
// writes that retry interrupted calls, and the two small stream interfaces
// that frames are written to and read from.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace net {

// Owns one file descriptor and closes it when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);
  // Ends the connection in both directions for every holder of the socket;
  // errors are ignored (the socket may already be gone).
  void shutdown_both() const;

 private:
  int fd_ = -1;
};

// A new descriptor (close-on-exec) for the same open socket or file.
base::Result<Fd> dup_fd(int fd);

// Reads some bytes (at least one unless at end of stream, where it returns 0).
base::Result<std::size_t> read_some(int fd, std::span<std::uint8_t> buf);
// Reads exactly buf.size() bytes; end of stream before that is unexpected_eof().
base::Status read_exact(int fd, std::span<std::uint8_t> buf);
// Writes every byte. Sockets are written without raising SIGPIPE.
base::Status write_all(int fd, std::span<const std::uint8_t> bytes);
// The same, giving up with a time-out error once the deadline passes, however
// slowly the other side keeps reading (the descriptor's own flags stay as
// they are: other holders may read it in blocking mode).
base::Status write_all_until(int fd, std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point deadline);

// A byte source: returns at least one byte, or 0 at the end of the stream.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual base::Result<std::size_t> read(std::span<std::uint8_t> buf) = 0;
  // Appends exactly n bytes to `out`, as read_exact would read them; end of
  // stream before that is unexpected_eof(). A source that can fill the
  // vector without clearing the room first says so by overriding this.
  virtual base::Status read_append(std::vector<std::uint8_t>& out, std::size_t n);
  // Reads exactly head.size() bytes into head, as read_exact would, and may
  // append to `out` some of the bytes that follow, never more than
  // want(head) says (with room reserved for that many); returns how many it
  // appended. A source that holds the following bytes anyway (an encrypted
  // record the head opens) hands them over here without a second copy. want
  // may see bytes that are not yet authenticated and must only size the
  // hand-over.
  virtual base::Result<std::size_t> read_head(std::span<std::uint8_t> head,
                                              const std::function<std::size_t(std::span<const std::uint8_t>)>& want,
                                              std::vector<std::uint8_t>& out);
};

// A byte sink: takes at least one byte of a non-empty buffer and says how many.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual base::Result<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
  // Calls write until every byte is taken; a sink that can take a large
  // buffer in fewer steps says so by overriding this.
  virtual base::Status write_all(std::span<const std::uint8_t> bytes);
};

base::Status read_exact(Reader& r, std::span<std::uint8_t> buf);
// Calls write until every byte is taken; a write taking nothing is an error.
base::Status write_all(Writer& w, std::span<const std::uint8_t> bytes);

// A plain descriptor as a stream (tests, and the raw side of benchmarks).
class FdStream final : public Reader, public Writer {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  base::Result<std::size_t> read(std::span<std::uint8_t> buf) override { return read_some(fd_, buf); }
  base::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

}  // namespace net
