// Terminals running real programs (/bin/sh, bash) in pseudo-terminals.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "screen_text.hpp"
#include "term/keys.hpp"
#include "term/launch.hpp"
#include "term/process.hpp"
#include "term/term.hpp"
#include "threads_named.hpp"

extern char** environ;

namespace term {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string text(Term& t) { return testing::screen_text(t.parser.screen()); }

// Pumps every few milliseconds until `done` holds or time runs out.
bool pump_until(Term& t, const std::function<bool()>& done, std::chrono::milliseconds limit = 20000ms) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    t.pump();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool shows(Term& t, const std::string& s, std::chrono::milliseconds limit = 20000ms) {
  return pump_until(t, [&] { return text(t).find(s) != std::string::npos; }, limit);
}

std::optional<int> wait_exit(Term& t, std::chrono::milliseconds limit = 20000ms) {
  std::optional<int> code;
  pump_until(t, [&] { return (code = t.exit_code()).has_value(); }, limit);
  return code;
}

// Running: present in /proc and not a zombie.
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return false;
  std::string all((std::istreambuf_iterator<char>(in)), {});
  auto p = all.rfind(')');
  return p != std::string::npos && p + 2 < all.size() && all[p + 2] != 'Z';
}

bool ends_soon(pid_t pid) {
  for (int i = 0; i < 6000 && running(pid); ++i) std::this_thread::sleep_for(5ms);
  return !running(pid);
}

ProgramSpec sh(const std::string& script) {
  return {"/bin/sh", {"-c", script}, launch_env(environ), ""};
}

Term start(const ProgramSpec& spec, std::uint16_t cols = 80, std::uint16_t rows = 24,
           std::size_t queue = kQueueBytes, base::Waker wake = {}) {
  auto t = Term::spawn_program(spec, std::nullopt, cols, rows, std::move(wake), queue);
  if (!t) ADD_FAILURE() << t.error().message;
  return std::move(*t);
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qm-term-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Sets an environment variable for one test.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(std::string n, const char* value) : name(std::move(n)) {
    if (const char* o = std::getenv(name.c_str())) old = o;
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  ~EnvVar() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

std::string read_pid_file(const fs::path& p) {
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(p);
    std::string s;
    if (in >> s) return s;
    std::this_thread::sleep_for(5ms);
  }
  return "";
}

TEST(Pty, OutputReachesTheScreenAndWakesTheGui) {
  std::atomic<int> wakes{0};
  Term t = start(sh("printf 'hello \\033[31mred\\033[0m\\n'; sleep 5"), 80, 24, kQueueBytes,
                 base::Waker([&] { ++wakes; }));
  ASSERT_TRUE(shows(t, "hello red"));
  EXPECT_GT(wakes.load(), 0);
  EXPECT_EQ(t.parser.screen().at(0, 6).fg, Color::indexed(1));
  ASSERT_TRUE(t.last_output.has_value());
  // Nothing waiting: empty, more_pending cleared, last_output kept.
  auto stamp = t.last_output;
  t.more_pending = true;
  EXPECT_TRUE(t.pump().empty());
  EXPECT_FALSE(t.more_pending);
  EXPECT_EQ(t.last_output, stamp);
}

// A program's queries are answered as the reader parses them, in order,
// with no pump (no frame) running: programs wait for the answers with
// short timeouts.
TEST(Pty, QueriesAreAnsweredWithoutAFrame) {
  Term t = start({"/bin/bash",
                  {"-c", "stty raw -echo; printf '\\033[c\\033[5n\\033[3;4H\\033[6n'; IFS= read -r -d R a; "
                         "printf '\\033[5;1Hanswers %s.' \"${a//$'\\e'/E}\"; sleep 5"},
                  launch_env(environ), ""});
  const auto deadline = Clock::now() + 20s;
  while (text(t).find("answers") == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(testing::row_text(t.parser.screen(), 4), "answers E[?62;22cE[0nE[3;4.");
}

TEST(Pty, LoginShellRunsTheCommandInTheFolderThenStaysLive) {
  TempDir dir;
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    SCOPED_TRACE(shell);
    EnvVar s("SHELL", shell);
    auto t = Term::spawn("pwd; echo ran-$((6*7))", dir.path.string(), 80, 24, {});
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->launch, (Launch{"pwd; echo ran-$((6*7))", dir.path.string()}));
    EXPECT_TRUE(shows(*t, "ran-42"));
    EXPECT_NE(text(*t).find(dir.path.string()), std::string::npos);
    // The command's shell replaced itself with a login shell: still running.
    std::this_thread::sleep_for(50ms);
    t->pump();
    EXPECT_FALSE(t->exit_code().has_value());
    t->write("exit 4\r");
    EXPECT_EQ(wait_exit(*t), 4);
  }
}

TEST(Pty, EnvironmentOfTerminalPrograms) {
  EnvVar s("SHELL", "/bin/sh");
  const std::string cmd = "echo \"T=$TERM C=$COLORTERM L=$LANG\"";
  {
    EnvVar lang("LANG", "C.UTF-8");
    auto t = Term::spawn(cmd, "", 80, 24, {});
    ASSERT_TRUE(t);
    EXPECT_TRUE(shows(*t, "T=xterm-256color C=truecolor L=C.UTF-8"));
  }
  {
    EnvVar lang("LANG", nullptr);
    auto t = Term::spawn(cmd, "", 80, 24, {});
    ASSERT_TRUE(t);
    EXPECT_TRUE(shows(*t, "L=en_US.UTF-8"));
  }
}

TEST(Pty, ExitCodesAndSignalDeaths) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"printf last; exit 9", 9},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Term t = start(sh(c.script));
    EXPECT_EQ(wait_exit(t), c.code);
    EXPECT_TRUE(t.pump().empty());
  }
  // Output written just before the end is on the screen when the code arrives.
  Term t = start(sh("printf 'final words'; exit 2"));
  ASSERT_EQ(wait_exit(t), 2);
  EXPECT_NE(text(t).find("final words"), std::string::npos);
}

TEST(Pty, TypedKeysReachTheProgram) {
  Term t = start(sh("read line; echo \"got:$line\"; exec sleep 30"));
  t.write("abc");
  t.write(encode_key_press(Key::Enter, 0, false).bytes);
  EXPECT_TRUE(shows(t, "got:abc"));
  // Ctrl+C interrupts the foreground program (pressed again, as a person
  // would, should it land before the program has started).
  std::optional<int> code;
  pump_until(t, [&] {
    t.write(encode_key_press(Key::C, kModCtrl, false).bytes);
    std::this_thread::sleep_for(20ms);
    return (code = t.exit_code()).has_value();
  });
  EXPECT_EQ(code, 128 + SIGINT) << text(t);
}

TEST(Pty, BracketedPasteWithBash) {
  TempDir home;
  ProgramSpec bash{"/bin/bash", {"--norc", "--noprofile", "-i"}, launch_env(environ), ""};
  bash.env.push_back("INPUTRC=/dev/null");
  bash.env.push_back("PS1=$ ");
  bash.env.push_back("HOME=" + home.path.string());
  Term t = start(bash);
  // Readline switches bracketed paste on when it waits for a line.
  ASSERT_TRUE(pump_until(t, [&] { return t.parser.modes().bracketed_paste; }));
  // A paste holding the paste-end sequence must not end the paste early and
  // run what follows: it is inserted whole and runs only on Enter.
  t.write(encode_paste("echo pasted-\x1b[201~\nexit 42\n", true));
  // Readline echoes the whole paste on the prompt's line; had the paste ended
  // early, "echo pasted-" would have run first and printed its line instead.
  ASSERT_TRUE(shows(t, "exit 42"));
  EXPECT_EQ(text(t).find("\npasted-\n"), std::string::npos);
  EXPECT_FALSE(t.exit_code().has_value());
  t.write(encode_key_press(Key::Enter, 0, false).bytes);
  EXPECT_EQ(wait_exit(t), 42);
  EXPECT_NE(text(t).find("\npasted-\n"), std::string::npos);
}

TEST(Pty, ResizeReachesTheProgram) {
  Term t = start(sh("stty size; read x; stty size; sleep 30"), 80, 24);
  ASSERT_TRUE(shows(t, "24 80"));
  t.resize(100, 30);
  EXPECT_EQ(t.parser.cols(), 100);
  EXPECT_EQ(t.parser.rows(), 30);
  t.write("\r");
  EXPECT_TRUE(shows(t, "30 100"));
}

// One pump takes what the queue holds, up to its bound: the reader has
// parsed it already, so a flood is not split into a frame's slice per frame.
TEST(Pty, PumpTakesTheQueueUpToItsBoundPerCall) {
  constexpr std::size_t cap = 256 * 1024;
  Term t = start(sh("head -c 1000000 /dev/zero | tr '\\0' a; sleep 30"), 80, 24, cap);
  // Let output pile up to the bound.
  auto end = Clock::now() + 5s;
  while (t.pty->queued_bytes() < cap && Clock::now() < end) std::this_thread::sleep_for(5ms);
  ASSERT_GE(t.pty->queued_bytes(), cap);
  auto first = t.pump();
  EXPECT_GE(first.size(), cap);
  EXPECT_LT(first.size(), cap + kReadChunk);
  std::size_t total = first.size();
  while (total < 1'000'000 && Clock::now() < end + 5s) {
    auto more = t.pump();
    EXPECT_LT(more.size(), cap + kReadChunk);
    EXPECT_EQ(more, std::vector<std::uint8_t>(more.size(), 'a'));
    total += more.size();
    if (more.empty()) std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(total, 1'000'000u);
  EXPECT_FALSE(t.more_pending);
}

// A clock that moves a fixed step each time it is read: a pump with a time
// limit stops after a known number of slices, whatever the machine's load.
// The reader thread parses output as it arrives: the screen shows it before
// any pump, and the pump then relays exactly those bytes, in order.
TEST(Pty, OutputReachesTheScreenOffTheGuiThreadAndThePumpRelaysIt) {
  Term t = start(sh("i=0; while [ $i -lt 3000 ]; do echo line$i; i=$((i+1)); done; echo done; sleep 30"));
  // No pump while waiting.
  auto on_screen = [&] { return text(t).find("done") != std::string::npos; };
  auto end = Clock::now() + 20s;
  while (!on_screen() && Clock::now() < end) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(on_screen());
  EXPECT_GT(t.parser.scrollback_len(), 2000u);
  // Each pump takes what its time budget allows, which on a busy machine
  // may be little: pump until the last line, whatever the number of pumps.
  std::string relayed;
  const auto relay_end = Clock::now() + 20s;
  while (relayed.find("done") == std::string::npos && Clock::now() < relay_end) {
    auto got = t.pump();
    relayed.append(got.begin(), got.end());
  }
  std::string want;
  for (int i = 0; i < 3000; ++i) want += "line" + std::to_string(i) + "\r\n";
  EXPECT_EQ(relayed, want + "done\r\n");
  EXPECT_FALSE(t.exit_code());
}

TEST(Pty, AFloodingProgramWaitsForTheQueue) {
  constexpr std::size_t cap = 256 * 1024;
  Term t = start(sh("exec yes flood"), 80, 24, cap);
  // Nothing pumped: the queue fills up to the bound however slowly the
  // program gets to run, and the reader stops there.
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (t.pty->queued_bytes() < cap && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_GE(t.pty->queued_bytes(), cap);
  EXPECT_LE(t.pty->queued_bytes(), cap + kReadChunk);
  // The program is blocked, alive, and the bound holds while it is.
  EXPECT_TRUE(running(t.pty->pid()));
  EXPECT_LE(t.pty->queued_bytes(), cap + kReadChunk);
  EXPECT_FALSE(t.pump().empty());
  pid_t pid = t.pty->pid();
  t.kill();  // a reader waiting for room still ends
  EXPECT_TRUE(ends_soon(pid));
}

TEST(Pty, KillKeepsTheScreenAndLeavesNoZombie) {
  Term t = start(sh("echo before; exec sleep 30"));
  ASSERT_TRUE(shows(t, "before"));
  pid_t pid = t.pty->pid();
  t.kill();
  EXPECT_FALSE(t.pty.has_value());
  wait_for_killed();  // a leader not gone at once is reaped off this thread
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));  // killed and reaped
  EXPECT_NE(text(t).find("before"), std::string::npos);
  EXPECT_TRUE(t.pump().empty());
  t.write("ignored");
  t.kill();
  EXPECT_FALSE(t.exit_code().has_value());
}

// Ending many sessions at once leaves no zombie: a leader still there after
// its SIGKILL goes to the module's one reaper thread, never one per leader.
TEST(Pty, EndedSessionsLeaveNoZombieAndOneReaperAtMost) {
  std::vector<pid_t> leaders;
  for (int i = 0; i < 8; ++i) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      ::close(ready[0]);
      ::close(ready[1]);  // leads its own session now
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 0);
    ::close(ready[0]);
    leaders.push_back(pid);
  }
  for (pid_t pid : leaders) end_session(pid, -1, false);
  wait_for_killed();
  for (pid_t pid : leaders) EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid;
  EXPECT_LE(test_support::threads_named("qm-term-reaper"), 1u);
}

TEST(Pty, KillEndsJobsInOtherGroupsThatIgnoreHangUp) {
  TempDir dir;
  fs::path pidfile = dir.path / "job";
  // Job control on: the job gets its own process group, and it ignores SIGHUP.
  Term t = start(sh("set -m; (trap '' HUP; exec sleep 30) & echo $! > '" + pidfile.string() + "'; wait"));
  std::string job = read_pid_file(pidfile);
  ASSERT_FALSE(job.empty());
  pid_t job_pid = std::stoi(job);
  ASSERT_TRUE(running(job_pid));
  t.kill();
  EXPECT_TRUE(ends_soon(job_pid));
}

TEST(Pty, ReaderEndsWhileAnotherSessionHoldsTheTerminal) {
  // A grandchild in a session of its own keeps the terminal open: once the
  // shell has exited (its exit is seen without end of output), and while it runs.
  struct Case {
    const char* then;
    std::optional<int> exit;
  } cases[] = {{"sleep 0.2; exit 5", 5}, {"exec sleep 30", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.then);
    TempDir dir;
    fs::path pidfile = dir.path / "daemon";
    Term t = start(sh("setsid sh -c 'echo $$ > \"" + pidfile.string() + "\"; exec sleep 30' & " + c.then));
    std::string daemon = read_pid_file(pidfile);
    ASSERT_FALSE(daemon.empty());
    if (c.exit) {
      EXPECT_EQ(wait_exit(t), c.exit);
    }
    auto before = Clock::now();
    t.kill();
    EXPECT_LT(Clock::now() - before, 10s);  // blocking would wait for the 30 s program
    ::kill(std::stoi(daemon), SIGKILL);
  }
}

TEST(Pty, WriteNeverBlocksOnAProgramThatDoesNotRead) {
  Term t = start(sh("exec sleep 30"));
  std::string big(4u << 20, 'x');
  auto before = Clock::now();
  t.write(big);
  t.write(big);
  EXPECT_LT(Clock::now() - before, 10s);  // blocking would wait for the 30 s program
}

TEST(Pty, RestartReusesTheLaunchRecord) {
  TempDir dir;
  EnvVar s("SHELL", "/bin/sh");
  auto first = Term::spawn("echo run-in-$PWD", dir.path.string(), 80, 24, {});
  ASSERT_TRUE(first);
  ASSERT_TRUE(shows(*first, "run-in-" + dir.path.string()));
  first->kill();
  ASSERT_TRUE(first->launch);
  auto second = Term::spawn(*first->launch, 80, 24, {});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->launch, first->launch);
  EXPECT_TRUE(shows(*second, "run-in-" + dir.path.string()));
}

TEST(Pty, StartFailuresSayWhatFailed) {
  {
    EnvVar s("SHELL", "/nonexistent/shell");
    auto t = Term::spawn("", "", 80, 24, {});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, "/nonexistent/shell: No such file or directory");
  }
  {
    EnvVar s("SHELL", "/bin/sh");
    auto t = Term::spawn("true", "/nonexistent/folder", 80, 24, {});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, "folder /nonexistent/folder: No such file or directory");
  }
}

TEST(Pty, ScreenOnlyTermsHaveNoProcess) {
  // A size published by another computer is kept within the grid limits.
  Term huge = Term::screen_only(65535, 65535);
  EXPECT_EQ(huge.parser.cols(), 500);
  EXPECT_EQ(huge.parser.rows(), 300);
  huge.resize(60000, 1);
  EXPECT_EQ(huge.parser.rows(), 3);
  Term t = Term::screen_only(30, 5);
  EXPECT_EQ(t.parser.cols(), 30);
  EXPECT_FALSE(t.pty || t.launch || t.last_output);
  t.write("x");
  t.kill();
  EXPECT_TRUE(t.pump().empty());
  std::string relayed = "from the owner\x1b[6n";
  t.feed(std::span(reinterpret_cast<const std::uint8_t*>(relayed.data()), relayed.size()));
  EXPECT_EQ(text(t), "from the owner\n");
  EXPECT_TRUE(t.last_output.has_value());
  EXPECT_EQ(t.parser.take_replies(), "");
}

TEST(Launch, ShellArgumentsAndEnvironment) {
  EXPECT_EQ(shell_args("  \t", "/bin/zsh"), std::vector<std::string>{"-l"});
  EXPECT_EQ(shell_args(" claude ", "/bin/zsh"),
            (std::vector<std::string>{"-lic", " claude ; exec '/bin/zsh' -l"}));
  EXPECT_EQ(shell_args("x", "/opt/my shell/it's"),
            (std::vector<std::string>{"-lic", "x; exec '/opt/my shell/it'\\''s' -l"}));
  EXPECT_EQ(login_shell("/bin/fish"), "/bin/fish");
  EXPECT_NE(login_shell(nullptr), "");
  EXPECT_NE(login_shell("\xff\xfe"), "\xff\xfe");
  const char* base[] = {"PATH=/bin", "TERM=dumb", "LANG=de_DE.UTF-8", nullptr};
  EXPECT_EQ(launch_env(base), (std::vector<std::string>{"PATH=/bin", "LANG=de_DE.UTF-8",
                                                        "TERM=xterm-256color", "COLORTERM=truecolor"}));
  const char* bare[] = {"PATH=/bin", nullptr};
  EXPECT_EQ(launch_env(bare), (std::vector<std::string>{"PATH=/bin", "TERM=xterm-256color",
                                                        "LANG=en_US.UTF-8", "COLORTERM=truecolor"}));
  EXPECT_EQ(exit_code_from_wait_status(3 << 8), 3);
  EXPECT_EQ(exit_code_from_wait_status(SIGTERM), 128 + SIGTERM);
}

// Relayed output (a card run by another computer) is parsed on the screen's
// own worker, in the order relayed, also around output fed directly; a
// screen dropped with output still waiting ends its worker.
TEST(Relay, OutputIsParsedInOrderOffTheCallersThread) {
  Term t = Term::screen_only(40, 5);
  std::string want;
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    t.relay(std::vector<std::uint8_t>(line.begin(), line.end()));
  }
  const std::string tail = "end";
  t.feed(std::span(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()));
  t.settle();
  EXPECT_EQ(t.parser.text_between(3, 0, 4, 40), "line 1999\nend");
  EXPECT_EQ(t.parser.scrollback_len(), 2001u - 5u);  // 2000 lines and "end", 5 on screen
  EXPECT_TRUE(t.last_output.has_value());

  Term dropped = Term::screen_only(80, 24);
  dropped.relay(std::vector<std::uint8_t>(8u << 20, 'x'));
  dropped.relay(std::vector<std::uint8_t>(8u << 20, 'y'));
}

}  // namespace
}  // namespace term
