#include "net/secure/channel.hpp"

#include <cstring>

#include "net/error.hpp"

namespace net::secure {

base::Error bad(std::string reason) { return invalid_data(std::move(reason)); }

SecureWriter::SecureWriter(Fd fd, const Key32& send_key) : fd_(std::move(fd)), cipher_(send_key) {}

base::Result<std::size_t> SecureWriter::write(std::span<const std::uint8_t> bytes) { return send_records(bytes, 1); }

base::Status SecureWriter::write_all(std::span<const std::uint8_t> bytes) {
  // Up to kBatch records are sealed one after the other into one buffer and
  // sent with one call: a 64 KiB frame (two records) costs one system call
  // and one segment push, not two. The records are cut exactly where one call
  // per record would cut them, so the bytes on the wire are the same.
  while (!bytes.empty()) {
    auto n = send_records(bytes, kBatch);
    if (!n) return std::unexpected(n.error());
    bytes = bytes.subspan(*n);
  }
  return {};
}

base::Result<std::size_t> SecureWriter::send_records(std::span<const std::uint8_t> bytes, std::size_t most) {
  if (broken_) return std::unexpected(bad("the secure channel failed earlier"));
  if (bytes.empty()) return 0;
  const std::size_t records = std::min(most, (bytes.size() + MAX_RECORD_PLAINTEXT - 1) / MAX_RECORD_PLAINTEXT);
  // Grown to what the largest write needed; never shrunk, so never cleared again.
  if (buf_.size() < records * (2 + MAX_RECORD)) buf_.resize(records * (2 + MAX_RECORD));
  std::size_t taken = 0, out = 0;
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t c = std::min(bytes.size() - taken, MAX_RECORD_PLAINTEXT);
    const std::size_t len = c + TAG_LEN;
    if (auto st = cipher_.seal(bytes.subspan(taken, c), buf_.data() + out + 2); !st) {
      if (i > 0) break;  // send what was sealed; the next call fails here again
      broken_ = true;
      return std::unexpected(st.error());
    }
    buf_[out] = static_cast<std::uint8_t>(len);
    buf_[out + 1] = static_cast<std::uint8_t>(len >> 8);
    out += 2 + len;
    taken += c;
  }
  auto sealed = std::span(buf_).first(out);
  if (auto st = deadline_ ? write_all_until(fd_.get(), sealed, *deadline_) : net::write_all(fd_.get(), sealed); !st) {
    broken_ = true;  // a record cut short leaves the stream unusable
    return std::unexpected(st.error());
  }
  return taken;
}

namespace {
// Room for four whole records: a busy stream is taken several records per
// call (each read also costs an acknowledgement through the sender's
// stack), and a record begun at any point fits once the unread bytes are
// moved to the front, which happens at most once per three records.
constexpr std::size_t kReadBuffer = 4 * (2 + MAX_RECORD);
constexpr std::size_t kFirstBuffer = 4096;
}  // namespace

SecureReader::SecureReader(Fd fd, const Key32& recv_key) : fd_(std::move(fd)), cipher_(recv_key) {}

base::Status SecureReader::fill(std::size_t need) {
  if (end_ - start_ >= need) return {};
  if (buf_.size() - start_ < need) {
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  // The buffer starts small and takes its full size only once a record
  // needs more, so a connection of small messages holds little.
  if (buf_.size() < need) buf_.resize(kReadBuffer);
  while (end_ - start_ < need) {
    // Whatever the socket has, up to the end of the buffer.
    auto n = read_some(fd_.get(), std::span(buf_).subspan(end_));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(unexpected_eof());
    end_ += *n;
  }
  return {};
}

base::Result<std::size_t> SecureReader::next_plain_len() {
  if (start_ == end_) {
    if (buf_.size() < kFirstBuffer) buf_.resize(kFirstBuffer);
    start_ = end_ = 0;
  }
  QM_TRY(fill(2));
  std::size_t len = buf_[start_] | std::size_t(buf_[start_ + 1]) << 8;
  if (len <= TAG_LEN) return std::unexpected(bad("empty record"));
  return len - TAG_LEN;
}

base::Result<std::size_t> SecureReader::next_record(std::span<std::uint8_t> direct) {
  const std::size_t len = QM_TRY_VALUE(next_plain_len()) + TAG_LEN;
  QM_TRY(fill(2 + len));
  std::uint8_t* body = buf_.data() + start_ + 2;
  std::size_t plain_len = len - TAG_LEN;
  start_ += 2 + len;
  if (direct.size() >= plain_len) {
    // The caller takes the whole record: open it straight into its buffer.
    QM_TRY(cipher_.open({body, len}, direct.data()));
    return plain_len;
  }
  QM_TRY(cipher_.open({body, len}, body));
  plain_ = static_cast<std::size_t>(body - buf_.data());
  plain_end_ = plain_ + plain_len;
  return 0;
}

base::Result<bool> SecureReader::refill() {
  if (start_ != end_) return true;
  if (buf_.size() < kFirstBuffer) buf_.resize(kFirstBuffer);
  start_ = end_ = 0;
  auto n = read_some(fd_.get(), buf_);
  if (!n) {
    broken_ = n.error();
    return std::unexpected(n.error());
  }
  end_ = *n;
  return *n > 0;
}

base::Result<std::size_t> SecureReader::read(std::span<std::uint8_t> buf) {
  if (broken_) return std::unexpected(*broken_);
  if (buf.empty()) return 0;
  if (plain_ == plain_end_) {
    // A clean end of stream between records is the end of the channel.
    auto more = refill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return 0;
    auto direct = next_record(buf);
    if (!direct) {
      broken_ = direct.error();
      return std::unexpected(direct.error());
    }
    if (*direct > 0) return *direct;
  }
  std::size_t c = std::min(buf.size(), plain_end_ - plain_);
  std::memcpy(buf.data(), buf_.data() + plain_, c);
  plain_ += c;
  return c;
}

base::Status SecureReader::read_append(std::vector<std::uint8_t>& out, std::size_t n) {
  if (broken_) return std::unexpected(*broken_);
  auto fail = [&](base::Error e) {
    broken_ = e;
    return std::unexpected(std::move(e));
  };
  while (n > 0) {
    if (plain_ < plain_end_) {
      const std::size_t c = std::min(n, plain_end_ - plain_);
      out.insert(out.end(), buf_.data() + plain_, buf_.data() + plain_ + c);
      plain_ += c;
      n -= c;
      continue;
    }
    auto plain_len = next_plain_len();
    if (!plain_len) return fail(plain_len.error());
    // A record that fits whole is opened straight into the room past the
    // end; a longer one is opened in place here and taken in part.
    std::span<std::uint8_t> direct;
    if (*plain_len <= n) {
      out.resize(out.size() + *plain_len);
      direct = std::span(out).last(*plain_len);
    }
    auto opened = next_record(direct);
    if (!opened) return fail(opened.error());
    n -= *opened;
  }
  return {};
}

base::Result<std::size_t> SecureReader::read_head(
    std::span<std::uint8_t> head, const std::function<std::size_t(std::span<const std::uint8_t>)>& want,
    std::vector<std::uint8_t>& out) {
  if (broken_) return std::unexpected(*broken_);
  auto plain_way = [&]() -> base::Result<std::size_t> {
    QM_TRY(read_exact(*this, head));
    return 0;
  };
  if (plain_ < plain_end_ || head.empty()) return plain_way();
  auto more = refill();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(unexpected_eof());
  auto fail = [&](base::Error e) {
    broken_ = e;
    return std::unexpected(std::move(e));
  };
  auto plain_len = next_plain_len();
  if (!plain_len) return fail(plain_len.error());
  if (*plain_len <= head.size()) return plain_way();
  const std::size_t len = *plain_len + TAG_LEN;
  if (auto st = fill(2 + len); !st) return fail(st.error());
  const std::size_t body = start_ + 2;
  start_ += 2 + len;
  // The record is opened in one pass: the head, then the bytes the caller
  // takes straight into its vector, then the rest in place. The vector's
  // room is sized before the tag is checked, and given back if it fails.
  const std::size_t before = out.size();
  auto opened = cipher_.open_split(std::span(buf_).subspan(body, len), head, [&](std::span<const std::uint8_t> h) {
    const std::size_t wanted = want(h);
    out.reserve(before + wanted);
    out.resize(before + std::min(wanted, *plain_len - head.size()));
    return std::span(out).subspan(before);
  });
  if (!opened) {
    out.resize(before);
    return fail(opened.error());
  }
  const std::size_t taken = out.size() - before;
  plain_ = body + head.size() + taken;
  plain_end_ = body + *plain_len;
  return taken;
}

base::Status write_handshake_message(int sock, ByteView msg) {
  if (msg.size() > MAX_HANDSHAKE_MESSAGE) return std::unexpected(bad("handshake message too large"));
  Bytes out(2 + msg.size());
  out[0] = static_cast<std::uint8_t>(msg.size());
  out[1] = static_cast<std::uint8_t>(msg.size() >> 8);
  std::memcpy(out.data() + 2, msg.data(), msg.size());
  return write_all(sock, out);
}

base::Result<Bytes> read_handshake_message(int sock) {
  std::uint8_t len_bytes[2];
  QM_TRY(read_exact(sock, len_bytes));
  std::size_t len = len_bytes[0] | std::size_t(len_bytes[1]) << 8;
  if (len > MAX_HANDSHAKE_MESSAGE) return std::unexpected(bad("handshake message too large"));
  Bytes msg(len);
  QM_TRY(read_exact(sock, msg));
  return msg;
}

base::Result<Channel> noise_with(int sock, HandshakeState& hs) {
  while (!hs.finished()) {
    if (hs.my_turn()) {
      auto msg = hs.write_message({});
      if (!msg) return std::unexpected(msg.error());
      QM_TRY(write_handshake_message(sock, *msg));
    } else {
      auto msg = read_handshake_message(sock);
      if (!msg) return std::unexpected(msg.error());
      auto payload = hs.read_message(*msg);
      if (!payload) return std::unexpected(payload.error());
    }
  }
  if (!hs.remote_static()) return std::unexpected(bad("no remote key"));
  const Key32& remote = *hs.remote_static();
  if (!is_canonical_key(remote)) return std::unexpected(bad("non-canonical key"));
  Hash32 hash = hs.handshake_hash();
  auto keys = hs.split();
  if (!keys) return std::unexpected(keys.error());
  // The first duplicate goes to the reader, the second to the writer; the
  // caller keeps its own descriptor.
  auto rfd = dup_fd(sock);
  if (!rfd) return std::unexpected(rfd.error());
  auto wfd = dup_fd(sock);
  if (!wfd) return std::unexpected(wfd.error());
  return Channel{SecureReader(std::move(*rfd), keys->recv), SecureWriter(std::move(*wfd), keys->send), remote, hash};
}

base::Result<Channel> noise(int sock, const Key32& private_key, bool initiator, ByteView prologue) {
  // The key's public half is derived here once, not again by the handshake.
  auto key = X25519Key::from_private(private_key);
  if (!key) return std::unexpected(bad("unexpected key size"));
  return noise(sock, *key, initiator, prologue);
}

base::Result<Channel> noise(int sock, const X25519Key& static_key, bool initiator, ByteView prologue) {
  HandshakeState hs(initiator, static_key, prologue);
  return noise_with(sock, hs);
}

}  // namespace net::secure
