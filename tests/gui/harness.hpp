#pragma once
// The headless GUI test harness: runs the real quillmesh under Xvfb (Mesa's
// software GL) with a temporary HOME, drives it with real X input (xdotool)
// or through its test command pipe, takes screenshots (the program reads its
// own back buffer) and reads its state as JSON. See README.md.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace qmgui {

// How much slower than a plain build on an idle machine things may run: 3
// under the sanitizers, times $QM_GUI_SLOWDOWN (a number, default 1) for a
// loaded machine. Every wait of the harness is scaled by it.
double slowdown();
inline std::chrono::milliseconds scaled(std::chrono::milliseconds base) {
  return std::chrono::milliseconds(static_cast<long long>(double(base.count()) * slowdown()));
}

// How long the harness waits for the program to answer: generous, so that a
// slow machine fails a test only when the program really hangs.
inline const std::chrono::milliseconds kPatience = scaled(std::chrono::seconds(90));

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Rgb at(int x, int y) const;
};

std::optional<Image> read_png(const std::filesystem::path& path);

// Where screenshots are kept: $QM_GUI_SHOTS, else <build>/gui-shots.
std::filesystem::path shots_dir();

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A private X server on a free display number.
class Xvfb {
 public:
  static std::unique_ptr<Xvfb> start(int width = 1600, int height = 1000);
  ~Xvfb();
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Options {
  std::vector<std::string> args;
  std::filesystem::path home;                 // required: a temporary HOME
  std::filesystem::path cwd;                  // default: home
  std::map<std::string, std::string> env;     // extra variables ("" value removes one)
  bool display = true;                        // false: run without DISPLAY
  bool keyring = true;                        // a private D-Bus with an unlocked keyring
  // false: nobody signed in still opens the workspace (most tests); true: the
  // first-run flow shows as it does for a new user.
  bool onboarding = false;
  // The font atlas cache: by default one folder shared by every test of the
  // build (the first start bakes, the others load it); a path for a cache
  // of the test's own, e.g. an empty folder for a cold start.
  std::optional<std::filesystem::path> font_cache;
  // Another copy of the program to run (e.g. one placed inside an
  // application bundle); default: the one of this build.
  std::optional<std::filesystem::path> program;
};

// One run of the program.
class Program {
 public:
  static std::unique_ptr<Program> start(const Xvfb* x, Options opt);
  ~Program();  // kills the program if it still runs

  // Sends one command line to the test pipe.
  void send(const std::string& command);
  // Asks for a screenshot, waits for it, keeps it under shots_dir()/name.
  std::optional<Image> screenshot(const std::string& name);
  // The program's state report.
  std::optional<nlohmann::json> state();
  // Waits for the program to exit; its exit status, or none on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kPatience);
  // Sends a signal (SIGTERM closes the window cleanly, SIGKILL is a crash).
  void signal(int sig);
  std::string stderr_text() const;
  // The X window id, found by its title.
  std::optional<std::string> window_id();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path pipe_, dir_, err_;
  std::string display_;
  int seq_ = 0;
  int pipe_fd_ = -1;
  pid_t bus_pid_ = -1;
};

// Runs a command with DISPLAY set; its exit status and standard output.
std::pair<int, std::string> run_tool(const Xvfb& x, const std::vector<std::string>& argv);

// Gives the keyboard focus to the display's root window, as when the user
// turns to another program: a window without focus stops animating faces.
bool drop_focus(const Xvfb& x);

// A port of 127.0.0.1 that nobody listens on right now, of the given socket
// type (SOCK_STREAM, SOCK_DGRAM).
int free_port(int type);

// The user + system CPU time a process has used, in seconds (from /proc), or
// a negative number when it cannot be read.
double cpu_seconds(pid_t pid);

// Gives each character the keyboard map lacks a key of its own (on key codes
// nothing uses), as a keyboard layout with those letters would. Otherwise
// xdotool types such a character by remapping a spare key for a moment, and a
// program busy drawing a frame when the key arrives looks it up after the
// remap is undone: the character is lost.
bool map_keys(const Xvfb& x, std::u32string_view chars);

// Polls `pred` until it holds or the timeout (scaled by slowdown()) passes.
template <class F>
bool eventually(F pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + scaled(timeout);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

}  // namespace qmgui
