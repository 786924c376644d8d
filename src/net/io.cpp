/*
 * Moves bytes through descriptors and the abstract streams, building complete transfers out of
 * partial ones. The lowest helpers repeat a system call that a signal interrupted; the loops above
 * them advance an offset until the buffer is done or an error ends them. A read of zero bytes
 * counts as the end of the stream, and a write of zero bytes as an error, since repeating it might
 * never make progress. Reported system failures go through sys_error, so callers can act on an
 * error kind instead of errno.
 */
#include "net/io.hpp"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "net/error.hpp"

namespace net {

base::Error sys_error(int err) {
  std::string text = std::strerror(err);
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two numbers differ; equal ones would be duplicate case labels, which
    // do not compile.
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT:
      return {base::ErrorKind::TimedOut, std::move(text)};
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case ESHUTDOWN:
      return aborted(std::move(text));
    default:
      return {base::ErrorKind::Io, std::move(text)};
  }
}

// The old descriptor is closed before the new one is stored, so passing the number already held
// would leave a closed descriptor here.
void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

base::Result<Fd> dup_fd(int fd) {
  int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (d < 0) return std::unexpected(sys_error(errno));
  return Fd(d);
}

// The descriptor stays open afterwards, so its number cannot be reused until reset closes it.
void Fd::shutdown_both() const {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// An empty buffer also yields 0, which looks like the end of the stream; read_exact avoids this by
// calling only while bytes are missing.
base::Result<std::size_t> read_some(int fd, std::span<std::uint8_t> buf) {
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(sys_error(errno));
  }
}

base::Status read_exact(int fd, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    auto n = read_some(fd, buf.subspan(got));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(unexpected_eof());
    // With 10 bytes wanted and reads of 4 and 6, got goes from 0 to 4 to 10 and the loop ends.
    got += *n;
  }
  return {};
}

namespace {

// One write; sockets through send() so a closed peer gives EPIPE, not SIGPIPE.
base::Result<std::size_t> write_some(int fd, std::span<const std::uint8_t> bytes) {
  for (;;) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Pipes and files refuse send() with ENOTSOCK and take a plain write instead; errno below then
    // belongs to whichever call ran last.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(sys_error(errno));
  }
}

}  // namespace

base::Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    auto n = write_some(fd, bytes.subspan(put));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(base::Error(base::ErrorKind::Io, "write zero"));
    put += *n;
  }
  return {};
}

base::Status write_all_until(int fd, std::span<const std::uint8_t> bytes,
                             std::chrono::steady_clock::time_point deadline) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    // MSG_DONTWAIT makes just this call non-blocking, so the waiting happens in poll, where it can
    // be bounded.
    ssize_t n = ::send(fd, bytes.data() + put, bytes.size() - put, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      put += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return std::unexpected(base::Error(base::ErrorKind::Io, "write zero"));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(sys_error(errno));
    // Rounding up keeps the last fraction usable: 0.4 ms left becomes a 1 ms wait, where
    // truncation would give 0 and time out early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(sys_error(ETIMEDOUT));
    pollfd p{fd, POLLOUT, 0};
    // Readiness, a time-out and an interruption all lead back to send, and the time left is
    // computed afresh if the socket is still full.
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return std::unexpected(sys_error(errno));
  }
  return {};
}

base::Result<std::size_t> FdStream::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 0;
  return write_some(fd_, bytes);
}

base::Status read_exact(Reader& r, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    auto n = r.read(buf.subspan(got));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(unexpected_eof());
    got += *n;
  }
  return {};
}

// On failure the vector keeps its enlarged size, so its tail must not be taken for received data.
base::Status Reader::read_append(std::vector<std::uint8_t>& out, std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + n);
  return read_exact(*this, std::span(out).subspan(at));
}

// This default ignores want and appends nothing; read_frame then fetches the whole payload through
// read_append.
base::Result<std::size_t> Reader::read_head(std::span<std::uint8_t> head,
                                            const std::function<std::size_t(std::span<const std::uint8_t>)>&,
                                            std::vector<std::uint8_t>&) {
  QM_TRY(read_exact(*this, head));
  return 0;
}

// Goes through the virtual method, so a sink with its own way of taking large buffers gets the
// whole span at once.
base::Status write_all(Writer& w, std::span<const std::uint8_t> bytes) { return w.write_all(bytes); }

base::Status Writer::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    auto n = write(bytes.subspan(put));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(base::Error(base::ErrorKind::Io, "write zero"));
    put += *n;
  }
  return {};
}

}  // namespace net
