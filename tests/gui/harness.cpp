#include "gui/harness.hpp"

#include <atomic>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace qmgui {

namespace fs = std::filesystem;

Rgb Image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

std::optional<Image> read_png(const fs::path& path) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!px) return std::nullopt;
  Image img{w, h, std::vector<std::uint8_t>(px, px + std::size_t(w) * std::size_t(h) * 4)};
  stbi_image_free(px);
  return img;
}

fs::path shots_dir() {
  const char* d = std::getenv("QM_GUI_SHOTS");
  fs::path p = d && *d ? fs::path(d) : fs::path(QM_GUI_DEFAULT_SHOTS);
  fs::create_directories(p);
  return p;
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "qmgui-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

// The child of a fork in a process with other threads (a test's stand-in
// servers, the sanitizer's own) may only make async-signal-safe calls: a
// lock another thread held at the fork stays held in the child. So argv and
// the environment are built here, and the child only moves descriptors and
// executes.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_changes,
            const fs::path& cwd, int out_fd, int err_fd, int keep_fd = -1) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string name(entry.substr(0, entry.find('=')));
    if (!env_changes.contains(name)) env_text.emplace_back(entry);
  }
  for (const auto& [k, v] : env_changes)
    if (!v.empty()) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The program as the new environment's PATH finds it.
  std::string program = argv.at(0);
  if (program.find('/') == std::string::npos) {
    auto path_it = env_changes.find("PATH");
    const char* sys_path = std::getenv("PATH");
    std::string search = path_it != env_changes.end() ? path_it->second : (sys_path ? sys_path : "/usr/bin:/bin");
    std::istringstream dirs(search);
    for (std::string d; std::getline(dirs, d, ':');) {
      const std::string candidate = (d.empty() ? std::string(".") : d) + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
    }
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string dir = cwd.string();
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Child. It dies with the test process, however that ends (a crash, a
  // CTest time-out's kill), and leads a group of its own that the harness
  // ends as a whole. The signal is asked before the check, so a parent
  // that died in between is seen either way.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
  int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  dup2(out_fd >= 0 ? out_fd : devnull, 1);
  dup2(err_fd >= 0 ? err_fd : devnull, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep_fd) close(fd);
  execve(program.c_str(), args.data(), envp.data());
  _exit(127);
}

// Where the buses of running tests are recorded: one file per bus, named by
// its pid, holding the pid of the test process that started it.
fs::path bus_records() { return fs::temp_directory_path() / "qmgui-buses"; }

void record_bus(pid_t bus) {
  std::error_code ec;
  fs::create_directories(bus_records(), ec);
  std::ofstream(bus_records() / std::to_string(bus)) << getpid() << "\n";
}

void forget_bus(pid_t bus) {
  std::error_code ec;
  fs::remove(bus_records() / std::to_string(bus), ec);
}

// The command line of a process, its arguments joined by spaces.
std::string command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

// Runs a command to its end; its exit status and standard output.
std::pair<int, std::string> capture(const std::vector<std::string>& argv,
                                    const std::map<std::string, std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, ""};
  pid_t c = spawn(argv, env, {}, fds[1], -1);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  close(fds[0]);
  int st = 0;
  waitpid(c, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

}  // namespace

std::unique_ptr<Xvfb> Xvfb::start(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  auto x = std::unique_ptr<Xvfb>(new Xvfb());
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  x->pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {}, {},
                  -1, -1, fds[1]);
  close(fds[1]);
  std::string num;
  char c;
  // Xvfb writes the display number it chose once it accepts connections.
  while (read(fds[0], &c, 1) == 1 && c != '\n') num.push_back(c);
  close(fds[0]);
  if (num.empty()) return nullptr;
  x->display_ = ":" + num;
  return x;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void end_orphans() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(bus_records(), ec)) {
    char* end = nullptr;
    const std::string name = e.path().filename().string();
    const long bus = std::strtol(name.c_str(), &end, 10);
    if (!end || *end || bus <= 1) continue;
    pid_t owner = 0;
    std::ifstream(e.path()) >> owner;
    if (owner > 1 && (kill(owner, 0) == 0 || errno == EPERM)) continue;  // its test still runs
    // The pid may have been reused since: end it only while it is a bus.
    if (command_line(pid_t(bus)).starts_with("dbus-daemon ")) kill(pid_t(bus), SIGTERM);
    std::error_code rm;
    fs::remove(e.path(), rm);
  }
}

void note_wait(const std::source_location& from, std::chrono::steady_clock::duration took, bool held) {
  static const long trace_ms = [] {
    const char* t = std::getenv("QM_GUI_TRACE");
    return t && *t ? std::max(0L, std::strtol(t, nullptr, 10)) : -1L;
  }();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  if (held && (trace_ms < 0 || ms < trace_ms)) return;
  std::fprintf(stderr, "[wait] %s:%u: %s after %lld ms\n", fs::path(from.file_name()).filename().c_str(),
               unsigned(from.line()), held ? "held" : "timed out", static_cast<long long>(ms));
}

double slowdown() {
  static const double factor = [] {
    double f = 1.0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    f = 3.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    f = 3.0;
#endif
#endif
    if (const char* env = std::getenv("QM_GUI_SLOWDOWN")) {
      char* end = nullptr;
      const double v = std::strtod(env, &end);
      if (end != env && v >= 1.0 && v <= 100.0) f *= v;
    }
    return f;
  }();
  return factor;
}

std::unique_ptr<Program> Program::start(const Xvfb* x, Options opt) {
  auto p = std::unique_ptr<Program>(new Program());
  // A folder of its own per program, so that two programs can share a HOME.
  p->dir_ = opt.home / ".qmgui";
  for (int n = 2; fs::exists(p->dir_); ++n) p->dir_ = opt.home / (".qmgui-" + std::to_string(n));
  fs::create_directories(p->dir_);
  p->pipe_ = p->dir_ / "pipe";
  p->err_ = p->dir_ / "stderr.txt";
  mkfifo(p->pipe_.c_str(), 0600);
  std::map<std::string, std::string> env = {
      {"HOME", opt.home.string()},
      {"SDL_VIDEODRIVER", "x11"},
      {"MESA_SHADER_CACHE_DISABLE", "true"},
      {"QM_TEST_PIPE", p->pipe_.string()},
      {"XDG_DATA_HOME", ""},
      {"XDG_CACHE_HOME", ""},
      {"XDG_CONFIG_HOME", ""},
      {"QUILLMESH_PROFILE", ""},
      {"QM_FONT_CACHE", (opt.font_cache ? *opt.font_cache : fs::path(QM_GUI_FONT_CACHE)).string()},
      {"DISPLAY", opt.display && x ? x->display() : std::string()},
      {"QM_TEST_ONBOARDING", opt.onboarding ? "" : "off"},
  };
  // In a sanitizer build, leak checking of the window program is off: Mesa,
  // X11, D-Bus and fontconfig keep allocations past exit that no suppression
  // can name (their stacks end inside the sanitizer). The unit tests check
  // our own code for leaks.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
  if (x) p->display_ = x->display();
  if (opt.keyring) {
    // A private session bus with an unlocked, throw-away keyring, so the
    // keychain layer works without prompting (HOME must exist first). The
    // bus runs in the foreground as our child, so it dies with the test
    // process; its pid is also recorded for a later run to end.
    end_orphans();
    int fds[2];
    if (pipe(fds) == 0) {
      p->bus_pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                          {{"HOME", opt.home.string()}}, {}, fds[1], -1);
      close(fds[1]);
      std::string addr;
      char c;
      while (read(fds[0], &c, 1) == 1 && c != '\n') addr.push_back(c);
      close(fds[0]);
      if (p->bus_pid_ > 0) record_bus(p->bus_pid_);
      if (!addr.empty()) {
        env["DBUS_SESSION_BUS_ADDRESS"] = addr;
        fs::create_directories(opt.home / ".cache");
        fs::create_directories(opt.home / ".local/share");
        // The keyring daemon makes itself a daemon, and leaves with its bus.
        // Its control socket goes in a folder of this start's own: the
        // daemon of a program just killed on the same HOME may not have
        // left yet, and a new one that found its socket would hand the
        // unlock to it and leave this bus without a keyring.
        static std::atomic<int> starts{0};
        const fs::path run = opt.home / ".cache" / ("keyring-run-" + std::to_string(getpid()) + "-" +
                                                    std::to_string(++starts));
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        pid_t k = spawn({"sh", "-c", "printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null"},
                        {{"HOME", opt.home.string()}, {"DBUS_SESSION_BUS_ADDRESS", addr}, {"XDG_RUNTIME_DIR", run.string()}},
                        {}, -1, -1);
        waitpid(k, nullptr, 0);
        // The daemon's first process returns before the daemon has taken
        // the keyring's name on the bus. A program that asks before then
        // makes the bus start a keyring daemon of its own (activation), one
        // that knows nothing of the unlock; on a busy machine that one can
        // win the name, and every store fails ("Object does not exist at
        // path .../collection/login"): the program runs without its key in
        // the keyring and never registers its computer. So the program
        // starts only once the unlocked daemon answers for the name.
        const bool named = eventually(
            [&] {
              auto [rc, out] = capture({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                        "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                        "string:org.freedesktop.secrets"},
                                       {{"DBUS_SESSION_BUS_ADDRESS", addr}});
              return rc == 0 && out.find("boolean true") != std::string::npos;
            },
            std::chrono::seconds(30));
        if (!named) ADD_FAILURE() << "the keyring daemon never took its name on the test's bus";
      }
    }
  }
  for (auto& [k, v] : opt.env) env[k] = v;
  std::vector<std::string> argv = {opt.program ? opt.program->string() : std::string(QM_GUI_PROGRAM)};
  argv.insert(argv.end(), opt.args.begin(), opt.args.end());
  int err = open(p->err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  p->pid_ = spawn(argv, env, opt.cwd.empty() ? opt.home : opt.cwd, -1, err);
  close(err);
  // Held open for writing so commands never block on a missing reader.
  p->pipe_fd_ = open(p->pipe_.c_str(), O_RDWR | O_CLOEXEC);
  return p;
}

Program::~Program() {
  if (pipe_fd_ >= 0) close(pipe_fd_);
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The keyring daemon leaves with its bus.
  if (bus_pid_ > 0) {
    kill(bus_pid_, SIGTERM);
    waitpid(bus_pid_, nullptr, 0);
    forget_bus(bus_pid_);
  }
}

void Program::send(const std::string& command) {
  std::string line = command + "\n";
  (void)!write(pipe_fd_, line.data(), line.size());
}

std::optional<Image> Program::screenshot(const std::string& name) {
  fs::path out = shots_dir() / name;
  fs::remove(out);
  send("screenshot " + out.string());
  if (!eventually([&] { return fs::exists(out); }, kPatience)) return std::nullopt;
  return read_png(out);
}

std::optional<nlohmann::json> Program::state() {
  fs::path out = dir_ / ("state-" + std::to_string(pid_) + "-" + std::to_string(++seq_) + ".json");
  fs::remove(out);
  send("state " + out.string());
  if (!eventually([&] { return fs::exists(out); }, kPatience)) return std::nullopt;
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto end = std::chrono::steady_clock::now() + scaled(timeout);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Program::signal(int sig) {
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

std::string Program::stderr_text() const {
  std::ifstream in(err_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<std::string> Program::window_id() {
  std::optional<std::string> id;
  eventually([&] {
    auto [rc, out] = capture({"xdotool", "search", "--name", "^quillmesh$"}, {{"DISPLAY", display_}});
    if (auto nl = out.find('\n'); nl != std::string::npos && nl > 0) {
      id = out.substr(0, nl);
      return true;
    }
    return false;
  });
  return id;
}

std::pair<int, std::string> run_tool(const Xvfb& x, const std::vector<std::string>& argv) {
  return capture(argv, {{"DISPLAY", x.display()}});
}

double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  auto close = s.rfind(')');  // the command name may hold spaces and parentheses
  if (close == std::string::npos) return -1;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

int free_port(int type) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool drop_focus(const Xvfb& x) {
  auto [status, out] = run_tool(x, {"xwininfo", "-root"});
  if (status != 0) return false;
  const auto at = out.find("Window id: ");
  if (at == std::string::npos) return false;
  std::string id = out.substr(at + 11);
  id = id.substr(0, id.find(' '));
  return run_tool(x, {"xdotool", "windowfocus", id}).first == 0;
}

AppWindow::AppWindow(const Xvfb& x, std::unique_ptr<Program> program, std::string id)
    : x_(&x), program_(std::move(program)), id_(std::move(id)) {}

namespace {
// Sends `verb PATH` and waits for the program to write its answer to PATH:
// the answer, none when the program exits first or never answers.
std::optional<std::string> ask(Program& program, const std::string& verb) {
  static std::atomic<int> seq{0};
  const fs::path out = fs::temp_directory_path() /
                       ("qmgui-" + verb + "-" + std::to_string(getpid()) + "-" + std::to_string(program.pid()) + "-" +
                        std::to_string(++seq));
  std::error_code ec;
  fs::remove(out, ec);
  program.send(verb + " " + out.string());
  std::optional<std::string> answer;
  eventually(
      [&] {
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (in && !text.empty()) answer = std::move(text);
        return answer.has_value() || program.wait_exit(std::chrono::milliseconds(0)).has_value();
      },
      kPatience);
  fs::remove(out, ec);
  return answer;
}
}  // namespace

std::optional<std::uint64_t> answered_frame(Program& program) {
  // The answer is written once the frame after the command is drawn.
  auto text = ask(program, "frame");
  if (!text) return std::nullopt;
  try {
    return std::stoull(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<nlohmann::json> idle_answer(Program& program) {
  auto text = ask(program, "idle");
  if (!text) return std::nullopt;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string rests(Program& program, int n, double beat, const std::function<void()>& at_rest) {
  auto wake_of = [](const nlohmann::json& a) { return a["wake"].is_null() ? -1.0 : a["wake"].get<double>(); };
  auto far = [&](const nlohmann::json& a) { return a["wake"].is_null() || wake_of(a) >= beat; };
  // Input sent before this is seen first (a frame drawn after it).
  if (!answered_frame(program)) return "the program does not answer";
  // Then whatever still moves comes to rest: no frame asked for, or only
  // a timer's, far ahead.
  std::optional<nlohmann::json> last;
  eventually([&] { return (last = idle_answer(program)) && far(*last); }, kPatience);
  if (!last) return "the program does not answer";
  if (!far(*last)) return "it keeps asking for frames: " + last->dump();
  if (at_rest) at_rest();
  for (int i = 0; i < n; ++i) {
    auto next = idle_answer(program);
    if (!next) return "the program stopped answering";
    const auto drawn = (*next)["frames"].get<std::uint64_t>() - (*last)["frames"].get<std::uint64_t>();
    // A frame only when the timer came: one frame, and the next time asked
    // for far ahead again.
    if (drawn > 1 || (drawn == 1 && !(wake_of(*last) >= 0 && far(*next))))
      return "it drew " + std::to_string(drawn) + " frame(s) between " + last->dump() + " and " + next->dump();
    if (drawn == 0 && wake_of(*next) > wake_of(*last) + 1e-3 && wake_of(*last) >= 0)
      return "it asked for a new frame time without a frame: " + last->dump() + " then " + next->dump();
    last = std::move(next);
  }
  return {};
}

bool answered_frames(Program& program, int n) {
  for (int i = 0; i < n; ++i)
    if (!answered_frame(program)) return false;
  return true;
}

std::optional<std::uint64_t> AppWindow::frame() { return answered_frame(*program_); }

bool AppWindow::frames(int n) { return answered_frames(*program_, n); }

nlohmann::json AppWindow::state() { return program_->state().value_or(nlohmann::json()); }

std::optional<std::array<float, 4>> AppWindow::spot(const std::string& name, std::chrono::milliseconds limit) {
  auto st = until([&](const nlohmann::json& s) { return s["spots"].contains(name); }, limit);
  if (st.is_null() || !st["spots"].contains(name)) return std::nullopt;
  const auto& r = st["spots"][name];
  return std::array<float, 4>{r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
}

bool AppWindow::xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return run_tool(*x_, args).first == 0;
}

bool AppWindow::move(float x, float y) {
  const bool moved = xdo({"mousemove", "--window", id_, std::to_string(int(x)), std::to_string(int(y))});
  return frames() && moved;
}

bool AppWindow::click(const std::string& name, int button) {
  auto r = spot(name);
  if (!r) return false;
  return click_at(((*r)[0] + (*r)[2]) / 2, ((*r)[1] + (*r)[3]) / 2, button);
}

bool AppWindow::click_at(float x, float y, int button) {
  // Frames see the pointer over the target before the click, and the click
  // before the next input.
  return move(x, y) && xdo({"click", std::to_string(button)}) && frames();
}

bool AppWindow::press(const std::string& key) {
  return frames() && xdo({"keydown", key}) && frames() && xdo({"keyup", key}) && frames();
}

bool AppWindow::type(const std::string& text) {
  return frames() && xdo({"type", "--delay", "40", text}) && frames();
}

Session::Session(Setup setup) {
  x_ = Xvfb::start(setup.width, setup.height);
  if (x_) no_key_repeat(*x_);
  folder_ = home() / setup.folder_name;
  fs::create_directories(folder_);
  if (setup.readme) std::ofstream(folder_ / "README.md") << "# Project\n";
  if (!setup.prefs.empty()) {
    fs::create_directories(app_dir());
    std::ofstream(app_dir() / "prefs.json") << setup.prefs;
  }
}

AppWindow* Session::start(Options o, bool hold_toasts) {
  if (!x_) {
    ADD_FAILURE() << "no X server";
    return nullptr;
  }
  o.home = home();
  if (std::find(o.args.begin(), o.args.end(), "--dir") == o.args.end()) o.args.insert(o.args.begin(), {"--dir", folder_.string()});
  if (o.cwd.empty()) o.cwd = folder_;
  for (const auto& [k, v] : env) o.env.try_emplace(k, v);
  auto p = Program::start(x_.get(), std::move(o));
  if (!p->state()) {
    ADD_FAILURE() << "the program did not answer: " << p->stderr_text();
    return nullptr;
  }
  std::optional<std::string> id;
  eventually([&] { return (id = p->window_id()).has_value(); }, kPatience);
  if (!id) {
    ADD_FAILURE() << "no window: " << p->stderr_text();
    return nullptr;
  }
  if (hold_toasts) p->send("toasts hold");
  windows_.push_back(std::make_unique<AppWindow>(*x_, std::move(p), *id));
  AppWindow& w = *windows_.back();
  w.frames(1);  // the hold is in place from here on
  return &w;
}

AppWindow& Session::app() {
  if (windows_.empty()) {
    if (auto* w = start()) return *w;
    throw std::runtime_error("the program did not start");
  }
  return *windows_.front();
}

std::optional<int> Session::stop(AppWindow& w, int sig) {
  w->signal(sig);
  auto status = w->wait_exit();
  std::erase_if(windows_, [&](const auto& p) { return p.get() == &w; });
  return status;
}

namespace {
// Each side's folder as a person would make it for sharing: empty.
Session::Setup shared_setup() {
  Session::Setup s;
  s.folder_name = "work";
  s.readme = false;
  return s;
}
}  // namespace

SharePair::SharePair()
    : port(free_port(SOCK_STREAM)),
      beacon(free_port(SOCK_DGRAM)),
      host(shared_setup()),
      guest(shared_setup()) {
  const std::map<std::string, std::string> env = {{"QM_HOST_PORT", std::to_string(port)},
                                                  {"QM_HOST_BIND", "127.0.0.1"},
                                                  {"QM_BEACON_ADDR", "127.0.0.1"},
                                                  {"QM_BEACON_PORT", std::to_string(beacon)},
                                                  {"QM_TEST_RESUME_LOOPBACK", "1"}};
  host.env = guest.env = env;
  // Each side listens for beacons on a port of its own, so that the host's
  // own listener never takes the datagrams meant for the guest.
  host.env["QM_DISCOVERY_PORT"] = std::to_string(free_port(SOCK_DGRAM));
}

std::size_t toasts_with(const nlohmann::json& state, std::string_view part) {
  std::size_t n = 0;
  if (state.contains("toasts"))
    for (const auto& t : state["toasts"]) n += t["text"].get<std::string>().find(part) != std::string::npos;
  return n;
}

}  // namespace qmgui
