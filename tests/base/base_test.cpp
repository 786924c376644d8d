/*
 * Exercises the low-level helpers on their own: hashing, hex, UTF-8 checks, passing values between
 * threads, file access and child processes. The hash tests take their expected values from CSV
 * files, which two helpers turn into rows and messages. The file tests share a fixture that gives
 * each test a fresh folder and removes it afterwards. The channel and reaper tests use real
 * threads and processes, so their checks are placed after points where the other side is known to
 * have finished.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "base/channel.hpp"
#include "base/file.hpp"
#include "base/hex.hpp"
#include "base/reaper.hpp"
#include "base/siphash.hpp"
#include "base/utf8.hpp"
#include "threads_named.hpp"

namespace fs = std::filesystem;

namespace {

// Blank lines and lines starting with # are skipped, and the first line left after that is dropped
// as the header. Fields are split at plain commas, with no support for quoting.
std::vector<std::vector<std::string>> read_csv(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) { header = false; continue; }
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, ',')) cols.push_back(col);
    // getline reports no empty field after a final comma, so it is added here: "0,," would
    // otherwise give two columns and not three.
    if (!line.empty() && line.back() == ',') cols.emplace_back();
    rows.push_back(cols);
  }
  return rows;
}

// The hex column is used when it decodes to exactly the stated length. Otherwise the message is
// the counting pattern 0, 1, 2 and so on, starting over after 255: a length of 300 without usable
// hex ends with the bytes 0 to 43.
std::vector<std::byte> message_from(const std::string& len_text, const std::string& hex) {
  std::size_t len = std::stoul(len_text);
  std::vector<std::byte> msg;
  if (auto bytes = base::from_hex(hex); bytes && bytes->size() == len) {
    for (auto b : *bytes) msg.push_back(std::byte(b));
  } else {
    for (std::size_t i = 0; i < len; ++i) msg.push_back(std::byte(i % 256));
  }
  return msg;
}

TEST(SipHash13, PublishedVectors) {
  auto rows = read_csv(std::string(QM_VECTORS_DIR) + "/siphash/siphash13_vectors.csv");
  // Without a fixed row count, a missing or shortened file would let the loop pass with little or
  // nothing compared.
  ASSERT_EQ(rows.size(), 64u);
  for (auto& r : rows) {
    auto msg = message_from(r[0], r[1]);
    EXPECT_EQ(base::hex16(base::siphash13(0, 0, msg)), r[2]) << "len " << r[0];
    // As little-endian words, these two halves are the key bytes 00 to 0f in order.
    EXPECT_EQ(base::hex16(base::siphash13(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, msg)), r[3])
        << "len " << r[0];
  }
}

TEST(SipHash13, KeyZeroExtraAndIncremental) {
  auto rows = read_csv(std::string(QM_VECTORS_DIR) + "/siphash/siphash13_key_zero_extra.csv");
  ASSERT_FALSE(rows.empty());
  for (auto& r : rows) {
    auto msg = message_from(r[0], r[1]);
    EXPECT_EQ(base::hex16(base::fixed_hash(msg)), r[2]) << "len " << r[0];
    // Fed in uneven pieces, the incremental form must agree.
    base::SipHasher13 h;
    std::size_t at = 0, step = 1;
    while (at < msg.size()) {
      std::size_t n = std::min(step, msg.size() - at);
      h.write(msg.data() + at, n);
      at += n;
      // Piece sizes run 1, 3, 5, 7, 9, 11, 2, 4, 6, 8, 10, 12 and then 3 again, so the cuts fall
      // at changing places within the eight-byte blocks of the hash.
      step = step % 11 + 2;
    }
    EXPECT_EQ(base::hex16(h.finish()), r[2]) << "len " << r[0];
  }
  EXPECT_EQ(base::hex16(base::fixed_hash(std::string_view("abc"))), "c03bc3a0042630f2");
}

TEST(Hex, RoundTripAndRejects) {
  std::vector<std::uint8_t> bytes{0x00, 0x7f, 0xab, 0xff};
  EXPECT_EQ(base::to_hex(bytes), "007fabff");
  // Input may mix upper and lower case, while to_hex writes lower case. Below, an odd number of
  // digits and a non-hex letter are refused.
  EXPECT_EQ(*base::from_hex("007FabfF"), bytes);
  EXPECT_FALSE(base::from_hex("abc"));
  EXPECT_FALSE(base::from_hex("zz"));
  EXPECT_EQ(base::hex16(0x1234), "0000000000001234");
}

TEST(Channel, BoundedSendWaitsAndCloseEndsStream) {
  base::Channel<int> ch(2);
  EXPECT_TRUE(ch.try_send(1));
  EXPECT_TRUE(ch.try_send(2));
  EXPECT_FALSE(ch.try_send(3));  // full
  // Declared after the channel it refers to, so the thread is joined before the channel is
  // destroyed.
  std::jthread producer([&] {
    // With room for two values, send has to wait for the reader again and again. If it dropped
    // values instead, the count of 100 below would fail.
    for (int i = 3; i <= 100; ++i) ch.send(i);
    ch.close();
  });
  std::vector<int> got;
  while (auto v = ch.recv()) got.push_back(*v);
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i + 1);
  // The receiving loop ends only once the channel is closed and drained, so these checks do not
  // race with the producer.
  EXPECT_FALSE(ch.send(5));
  EXPECT_TRUE(ch.finished());
  EXPECT_FALSE(ch.try_recv());
}

TEST(Slot, KeepsLatest) {
  base::Slot<int> s;
  EXPECT_FALSE(s.get());
  s.set(1);
  s.set(2);
  // get leaves the value in place and take removes it, so a second take finds nothing.
  EXPECT_EQ(*s.get(), 2);
  EXPECT_EQ(*s.take(), 2);
  EXPECT_FALSE(s.take());
}

// The process id in the folder name separates concurrent runs. Within one run the name is reused,
// which works because TearDown removes the folder after each test.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qm-base-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(FileTest, AtomicWriteReplacesAndLeavesNoTemp) {
  auto p = dir / "a.json";
  ASSERT_TRUE(base::write_file_atomic(p, "one"));
  ASSERT_TRUE(base::write_file_atomic(p, "two"));
  EXPECT_EQ(*base::read_file(p), "two");
  EXPECT_FALSE(fs::exists(dir / "a.json.tmp"));
}

TEST_F(FileTest, PrivateFileIs0600EvenWithLooseUmask) {
  // With a mask of 0 the system strips no permission bits, so 0600 can only come from
  // write_private_file itself.
  auto old = ::umask(0);
  auto p = dir / "secret";
  ASSERT_TRUE(base::write_private_file(p, "x"));
  ::umask(old);
  struct stat st{};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileTest, ReadRefusesNonRegularAndOversized) {
  auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(base::read_file(fifo));  // must not hang waiting for a writer
  EXPECT_FALSE(base::read_file(dir));
  // This device never reaches an end, so reading until end of file would not return.
  EXPECT_FALSE(base::read_file("/dev/zero"));
  ASSERT_TRUE(base::write_file_atomic(dir / "big", std::string(100, 'x')));
  // The limit is inclusive: 100 bytes are refused at 99 and accepted at 100.
  EXPECT_FALSE(base::read_file(dir / "big", 99));
  EXPECT_EQ(base::read_file(dir / "big", 100)->size(), 100u);
  auto missing = base::read_file(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, base::ErrorKind::NotFound);
}

}  // namespace

// Each sequence inside runs of ASCII long enough for the eight-byte skip,
// at every offset: the verdict never depends on where it falls.
TEST(Utf8, ValidityWherever) {
  // The refused sequences are overlong forms (C0 AF, E0 80 AF), an encoded surrogate (ED A0 80), a
  // value above U+10FFFF (F4 90 80 80), a stray continuation byte, sequences cut short, a byte
  // that UTF-8 never uses and a lead byte followed by ASCII.
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"\xC3\xA9", true},          {"\xE2\x82\xAC", true},     {"\xF0\x9F\x99\x82", true},
      {"\xC0\xAF", false},         {"\xE0\x80\xAF", false},    {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\x80", false},            {"\xC3", false},
      {"\xE2\x82", false},         {"\xFF", false},             {"\xC3\x28", false},
  };
  for (const auto& c : cases) {
    // 0 to 17 bytes in front cover each position within an eight-byte word, with up to two whole
    // words skipped first. With nothing behind, a cut sequence meets the end of the string.
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {std::size_t(0), std::size_t(3), std::size_t(16)}) {
        const std::string s = std::string(before, 'a') + c.bytes + std::string(after, 'b');
        EXPECT_EQ(base::valid_utf8(s), c.valid) << before << " " << after;
      }
    }
  }
  EXPECT_TRUE(base::valid_utf8(std::string(1000, 'x')));
}

namespace {

using test_support::threads_named;

}  // namespace

// A child handed to the reaper is reaped as it ends and reported with its
// status; dropping the reaper while it waits on a child still running
// returns at once, takes its thread along, and leaves that child to us.
TEST(Reaper, ReapsWhatEndsAndJoinsAtOnce) {
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t quick = ::fork();
  // _exit leaves without running exit handlers or flushing buffers copied from the parent, so the
  // child cannot repeat test output.
  if (quick == 0) ::_exit(7);
  const pid_t stuck = ::fork();
  // The child must close its own copy of the write end, or its read would never see the end of the
  // pipe. Once the parent closes its copy too, read returns 0 and so does the child.
  if (stuck == 0) {
    ::close(hold[1]);
    char c;
    ::_exit(static_cast<int>(::read(hold[0], &c, 1)));  // until the write end closes
  }
  ::close(hold[0]);
  ASSERT_GT(quick, 0);
  ASSERT_GT(stuck, 0);
  {
    base::Reaper reaper("qm-test-reaper");
    EXPECT_EQ(threads_named("qm-test-reaper"), 1u);
    std::promise<int> told;
    reaper.watch(quick, [&told](int status) { told.set_value(status); });
    reaper.watch(stuck);
    // Blocks until the callback has delivered the status, so the waitpid check below cannot run
    // too early.
    const int status = told.get_future().get();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(::waitpid(quick, nullptr, WNOHANG), -1);  // already reaped
  }
  EXPECT_EQ(threads_named("qm-test-reaper"), 0u);
  // 0 means the child exists and has not ended, whereas -1 above meant there was no such child
  // left to wait for.
  EXPECT_EQ(::waitpid(stuck, nullptr, WNOHANG), 0);  // still running, still ours
  ::close(hold[1]);
  int status = -1;
  // Closing the pipe lets the child finish, and this blocking wait collects it so that no zombie
  // outlives the test.
  EXPECT_EQ(::waitpid(stuck, &status, 0), stuck);
  EXPECT_TRUE(WIFEXITED(status));
}
