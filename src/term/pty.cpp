#include "term/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "term/process.hpp"

namespace term {

struct Pty::Io {
  int master = -1;
  int kick = -1;    // eventfd: stop, or new input to write
  int pidfd = -1;   // readable once the program has ended (-1 where unsupported)
  pid_t pid = -1;
  base::Waker wake;
  OutputHook on_output;
  ByteQueue queue;
  std::atomic<bool> stop{false};
  std::atomic<bool> reaped{false};
  std::atomic<int> exit_code{INT_MIN};

  std::mutex input_mu;
  std::string input;  // bytes the program has not taken yet
  std::atomic<bool> input_waiting{false};

  explicit Io(std::size_t queue_bytes) : queue(queue_bytes) {}

  void poke() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(kick, &one, sizeof one);
  }

  // Writes as much of the waiting input as the terminal takes now. Caller holds input_mu.
  void flush_input_locked() {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(master, input.data() + done, input.size() - done);
      if (n > 0) {
        done += std::size_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        break;
      } else {
        done = input.size();  // the terminal is gone: drop the rest
      }
    }
    input.erase(0, done);
    input_waiting = !input.empty();
  }

  // Takes input for the program, up to kPendingInputCap waiting, and writes
  // what the terminal takes now. Caller holds input_mu.
  void send_locked(std::string_view bytes) {
    const std::size_t room = kPendingInputCap > input.size() ? kPendingInputCap - input.size() : 0;
    input.append(bytes.data(), std::min(room, bytes.size()));
    flush_input_locked();
  }

  // Hands a chunk over: to the hook (whose answers go to the program
  // before the chunk waits in the queue), then to the queue. False once the
  // queue is closed.
  bool deliver(Bytes chunk) {
    if (on_output) {
      const std::string answer = on_output(chunk);
      if (!answer.empty()) {
        std::lock_guard lock(input_mu);
        send_locked(answer);  // what the terminal cannot take yet goes when the reader sees room
      }
    }
    if (!queue.push(std::move(chunk))) return false;
    wake();
    return true;
  }

  void reader_loop();
  void drain_after_exit();
};

namespace {

struct ErrorReport {
  int stage;  // 0 folder, 1 exec
  int err;
};

pid_t open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    return int(fd);
  }
#endif
  (void)pid;
  return -1;
}

// PATH lookup done before the fork: the child may only make async-signal-safe calls.
std::string resolve_program(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& e : env)
    if (e.starts_with("PATH=")) path = e.substr(5);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

[[noreturn]] void child_fail(int fd, int stage) {
  ErrorReport r{stage, errno};
  [[maybe_unused]] auto n = ::write(fd, &r, sizeof r);
  ::_exit(127);
}

}  // namespace

void Pty::Io::drain_after_exit() {
  // The program has ended; take what it wrote before it went. A grandchild
  // that keeps writing is cut off after a bounded amount.
  std::size_t taken = 0;
  while (taken < (1u << 20)) {
    Bytes chunk(kReadChunk);
    ssize_t n = ::read(master, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    taken += std::size_t(n);
    chunk.resize(std::size_t(n));
    if (!deliver(std::move(chunk))) break;
  }
}

void Pty::Io::reader_loop() {
  bool eof = false;
  Bytes chunk;
  while (!stop) {
    pollfd fds[3] = {};
    fds[0] = {kick, POLLIN, 0};
    short want = 0;
    if (!eof) want = POLLIN;
    if (!eof && input_waiting) want |= POLLOUT;
    fds[1] = {want ? master : -1, want, 0};
    fds[2] = {pidfd, POLLIN, 0};
    int r = ::poll(fds, 3, pidfd >= 0 ? -1 : 100);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t v;
      [[maybe_unused]] auto n = ::read(kick, &v, sizeof v);
      if (stop) break;
    }
    if (fds[1].revents & POLLOUT) {
      std::lock_guard lock(input_mu);
      flush_input_locked();
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      // The terminal hands out at most a few KiB per read: gather what is
      // there into one chunk, so a busy program costs one hand-over per 64 KiB.
      chunk.resize(kReadChunk);
      std::size_t got = 0;
      while (got < chunk.size()) {
        ssize_t n = ::read(master, chunk.data() + got, chunk.size() - got);
        if (n > 0) {
          got += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          // EIO (or 0): every slave side is closed. Keep waiting for the exit status.
          if (n == 0 || errno != EAGAIN) eof = true;
          break;
        }
      }
      if (got > 0) {
        chunk.resize(got);
        if (!deliver(std::exchange(chunk, {}))) break;
      }
    }
    bool check_exit = pidfd >= 0 ? (fds[2].revents & POLLIN) != 0 : true;
    if (check_exit) {
      if (auto code = try_reap(pid)) {
        if (!eof) drain_after_exit();
        exit_code = *code;
        reaped = true;
        break;
      }
    }
  }
  queue.close();
  wake();
}

base::Result<Pty> Pty::open(const ProgramSpec& spec, std::uint16_t cols, std::uint16_t rows,
                            base::Waker wake, std::size_t queue_bytes, OutputHook on_output) {
  // Everything the child needs is built before the fork.
  std::string program = resolve_program(spec.program, spec.env);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* cwd = spec.cwd.empty() ? nullptr : spec.cwd.c_str();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return base::fail(base::ErrorKind::Io, fmt::format("couldn't open a terminal: {}", std::strerror(errno)));

  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return base::fail(base::ErrorKind::Io, fmt::format("couldn't open a terminal: {}", std::strerror(err)));
  }
  if (pid == 0) {
    // Child: async-signal-safe calls only.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // No descriptor of the application (sockets, files) leaks into the shell.
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
      rlimit rl{};
      int top = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 65536 ? int(rl.rlim_cur) : 65536;
      for (int fd = 3; fd < top; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (cwd && ::chdir(cwd) != 0) child_fail(report[1], 0);
    ::execve(program.c_str(), argv.data(), envp.data());
    child_fail(report[1], 1);
  }

  ::close(report[1]);
  ErrorReport failure{};
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == ssize_t(sizeof failure)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    if (failure.stage == 0)
      return base::fail(base::ErrorKind::NotFound,
                        fmt::format("folder {}: {}", spec.cwd, std::strerror(failure.err)));
    return base::fail(base::ErrorKind::NotFound,
                      fmt::format("{}: {}", spec.program, std::strerror(failure.err)));
  }

  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  auto io = std::make_shared<Io>(queue_bytes);
  io->master = master;
  io->pid = pid;
  io->pidfd = open_pidfd(pid);
  io->kick = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  io->wake = std::move(wake);
  io->on_output = std::move(on_output);
  if (io->kick < 0) {
    int err = errno;
    end_session(pid, master, false);
    ::close(master);
    if (io->pidfd >= 0) ::close(io->pidfd);
    return base::fail(base::ErrorKind::Io, fmt::format("couldn't watch the terminal: {}", std::strerror(err)));
  }
  Pty pty(io);
  pty.reader_ = std::thread([io] { io->reader_loop(); });
  return pty;
}

Pty::Pty(std::shared_ptr<Io> io) : io_(std::move(io)) {}

Pty::Pty(Pty&& other) noexcept : io_(std::move(other.io_)), reader_(std::move(other.reader_)) {}

Pty& Pty::operator=(Pty&& other) noexcept {
  if (this != &other) {
    close();
    io_ = std::move(other.io_);
    reader_ = std::move(other.reader_);
  }
  return *this;
}

Pty::~Pty() { close(); }

void Pty::close() {
  if (!io_) return;
  io_->stop = true;
  io_->queue.close();  // a reader waiting for room gives up
  io_->poke();         // a reader waiting in poll wakes
  if (reader_.joinable()) reader_.join();
  end_session(io_->pid, io_->master, io_->reaped);
  ::close(io_->master);
  ::close(io_->kick);
  if (io_->pidfd >= 0) ::close(io_->pidfd);
  io_.reset();
}

void Pty::write(std::span<const std::uint8_t> bytes) {
  if (!io_ || bytes.empty()) return;
  std::lock_guard lock(io_->input_mu);
  io_->send_locked(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (io_->input_waiting) io_->poke();
}

base::Status Pty::resize(std::uint16_t cols, std::uint16_t rows) {
  if (!io_) return {};
  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  if (::ioctl(io_->master, TIOCSWINSZ, &ws) != 0)
    return base::fail(base::ErrorKind::Io, fmt::format("couldn't resize the terminal: {}", std::strerror(errno)));
  return {};
}

std::optional<Bytes> Pty::try_recv() {
  if (!io_) return std::nullopt;
  return io_->queue.try_pop();
}

std::optional<int> Pty::exit_code() const {
  if (!io_ || !io_->queue.finished()) return std::nullopt;
  int code = io_->exit_code.load();
  if (code == INT_MIN) return std::nullopt;
  return code;
}

bool Pty::finished() const { return !io_ || io_->queue.finished(); }

pid_t Pty::pid() const { return io_ ? io_->pid : -1; }

std::size_t Pty::queued_bytes() const { return io_ ? io_->queue.bytes() : 0; }
std::size_t Pty::capacity() const { return io_ ? io_->queue.capacity() : 0; }

}  // namespace term
