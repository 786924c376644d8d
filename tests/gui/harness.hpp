#pragma once
// The headless GUI test harness: runs the real quillmesh under Xvfb (Mesa's
// software GL) with a temporary HOME, drives it with real X input (xdotool)
// or through its test command pipe, takes screenshots (the program reads its
// own back buffer) and reads its state as JSON. See README.md.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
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
// slow machine fails a test only when the program really hangs. Like every
// time-out given to the harness's waits (`eventually`, `until`, `wait_exit`),
// it is scaled by slowdown() where it is used, once: scaled(kPatience) is the
// wait on the clock.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(90);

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

// Options that give only the program's arguments.
inline Options with_args(std::vector<std::string> args) {
  Options o;
  o.args = std::move(args);
  return o;
}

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
  // Waits for the program to exit; its exit status, or none on time-out
  // (scaled by slowdown()).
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

// Holds `text` on the display's CLIPBOARD selection until destroyed, as the
// program the user copied it from would (its own X connection and a thread
// that answers paste requests). Null when the display refuses it.
class ClipboardOwner {
 public:
  static std::unique_ptr<ClipboardOwner> start(const Xvfb& x, std::string text);
  ~ClipboardOwner();
  struct Impl;

 private:
  ClipboardOwner() = default;
  std::unique_ptr<Impl> impl_;
};

// Ends what an earlier run of the tests left behind: the session buses of
// test processes that are gone (recorded under the temporary folder as they
// start). Every Program start calls it; harmless when nothing is left.
void end_orphans();

// Turns the X server's key repeat off: a key held over frames (as the
// harness's press() holds it) is one press, however slowly frames come.
bool no_key_repeat(const Xvfb& x);

// Tells on standard error of a wait that ran to its time-out (a test that
// still passes after one waited for nothing), and with $QM_GUI_TRACE set of
// every wait longer than that many milliseconds: where it was called from.
void note_wait(const std::source_location& from, std::chrono::steady_clock::duration took, bool held);

// Polls `pred` until it holds or the timeout (scaled by slowdown()) passes.
template <class F>
bool eventually(F pred, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::source_location from = std::source_location::current()) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + scaled(timeout);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) {
      note_wait(from, std::chrono::steady_clock::now() - start, true);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool held = pred();
  note_wait(from, std::chrono::steady_clock::now() - start, held);
  return held;
}

// What `read` reports once two reads in a row agree, for things that glide
// into place (a control in a scrolling column); `read` gives nothing while
// there is nothing to report yet. Nothing when it doesn't settle in time.
template <class F>
std::optional<nlohmann::json> settled(F read, std::chrono::milliseconds timeout) {
  nlohmann::json r, last;
  const bool ok = eventually(
      [&] {
        auto v = read();
        if (!v) return false;
        r = std::move(*v);
        const bool still = r == last;
        last = r;
        return still;
      },
      timeout);
  return ok ? std::optional<nlohmann::json>(r) : std::nullopt;
}

// One program of a session with its window, driven by input that waits for
// the program: every input is preceded by answered frames (the pointer or
// the key state seen before the press) and followed by them (the input seen
// before the next one), so that two inputs never merge into one frame
// however busy the machine is.
// One frame drawn after now, answered by the program: the number of frames
// drawn so far, none when it does not answer (it exited, or never drew).
std::optional<std::uint64_t> answered_frame(Program& program);
// `n` answered frames in a row.
bool answered_frames(Program& program, int n = 2);
// The program's answer to `idle`, given without drawing a frame: the frames
// drawn so far and the next frame time it asked for ({"frames": N, "wake":
// seconds from now, or null}).
std::optional<nlohmann::json> idle_answer(Program& program);
// Whether the window rests, told by what it reports, not by the clock: once
// it asks for no frame sooner than `beat` seconds ahead, across `n` answers to
// `idle` it draws nothing, except one frame when a timer it asked for comes
// (the next answer then shows the timer's next time, `beat` or more ahead).
// Empty when it rests, else what it did. `at_rest` runs once it has come to
// rest, before the answers that show it stays there.
std::string rests(Program& program, int n = 40, double beat = 2.0, const std::function<void()>& at_rest = {});

class AppWindow {
 public:
  AppWindow(const Xvfb& x, std::unique_ptr<Program> program, std::string id);
  Program& program() { return *program_; }
  Program* operator->() { return program_.get(); }
  const std::string& id() const { return id_; }

  // One frame drawn after now, answered: the number of frames drawn so far,
  // none when the program does not answer.
  std::optional<std::uint64_t> frame();
  // `n` answered frames in a row.
  bool frames(int n = 2);
  // The state report; null when the program does not answer.
  nlohmann::json state();
  // Waits until the state satisfies pred; the last state either way (null
  // when the program never answered).
  template <class F>
  nlohmann::json until(F pred, std::chrono::milliseconds limit = kPatience,
                       std::source_location from = std::source_location::current()) {
    nlohmann::json last;
    eventually(
        [&] {
          last = state();
          return !last.is_null() && pred(last);
        },
        limit, from);
    return last;
  }
  // Where the program drew a named control (x0, y0, x1, y1), waited for.
  std::optional<std::array<float, 4>> spot(const std::string& name,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Clicks the middle of a named control; false when it is never drawn.
  bool click(const std::string& name, int button = 1);
  // Clicks a point of the window (window pixels, as in a screenshot).
  bool click_at(float x, float y, int button = 1);
  // Moves the pointer, then lets frames see it there.
  bool move(float x, float y);
  // Presses and releases a key or chord ("Return", "ctrl+a"), held over
  // frames: the toolkit sees keys only as held or not at each frame.
  bool press(const std::string& key);
  // Types text (into whatever has the keyboard).
  bool type(const std::string& text);
  // Runs xdotool on the session's display; true when it succeeded.
  bool xdo(std::vector<std::string> args);

 private:
  const Xvfb* x_;
  std::unique_ptr<Program> program_;
  std::string id_;
};

// A test's world: a private X server, a private HOME with its own session
// bus and keyring (per program), a workspace folder (HOME/project, holding a
// README.md), and the programs started in it. Two programs in one session
// share the HOME and the display (two windows on one computer); programs
// on two computers are two sessions (see SharePair).
class Session {
 public:
  struct Setup {
    int width = 1600, height = 1000;
    // Preferences written before the first start (prefs.json), e.g.
    // {"auto_updates": false} so that nothing but input and the program's own
    // timers wakes the window. Empty: none written.
    std::string prefs;
    std::string folder_name = "project";
    bool readme = true;  // the folder holds a README.md
  };
  Session() : Session(Setup{}) {}
  explicit Session(Setup setup);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return x_ != nullptr; }
  const Xvfb& x() const { return *x_; }
  const std::filesystem::path& home() const { return home_.path(); }
  const std::filesystem::path& folder() const { return folder_; }
  // The program's data folder under HOME.
  std::filesystem::path app_dir() const { return home() / ".local/share/Quillmesh"; }

  // Starts a program: HOME is the session's, `--dir FOLDER` is put first
  // unless the arguments name a folder, the working folder is the folder,
  // the session's env is added. Waits for its first state report and its
  // window; toasts are held (never expire) unless `hold_toasts` is false.
  // Null (with the failure recorded) when the program does not come up.
  AppWindow* start(Options o = {}, bool hold_toasts = true);
  // The first program (started when none runs yet).
  AppWindow& app();
  // A program started earlier (0 is the first).
  AppWindow& window(std::size_t i) { return *windows_.at(i); }
  // Ends a program: SIGTERM closes it cleanly (final saves), SIGKILL is a
  // crash. Its exit status; it leaves the session.
  std::optional<int> stop(AppWindow& w, int sig = 15);

  // Variables given to every program of the session.
  std::map<std::string, std::string> env;

  // The first program's input and state (see AppWindow).
  bool click(const std::string& name, int button = 1) { return app().click(name, button); }
  bool click_at(float x, float y, int button = 1) { return app().click_at(x, y, button); }
  bool press(const std::string& key) { return app().press(key); }
  bool type(const std::string& text) { return app().type(text); }
  bool frames(int n = 2) { return app().frames(n); }
  nlohmann::json state() { return app().state(); }
  template <class F>
  nlohmann::json until(F pred, std::chrono::milliseconds limit = kPatience,
                       std::source_location from = std::source_location::current()) {
    return app().until(std::move(pred), limit, from);
  }

 private:
  TempDir home_;
  std::unique_ptr<Xvfb> x_;
  std::filesystem::path folder_;
  std::vector<std::unique_ptr<AppWindow>> windows_;
};

// Two computers on one canvas: each its own session (X server, HOME), with
// the network pointed at free ports of 127.0.0.1 only, beacons included.
struct SharePair {
  SharePair();
  std::string addr() const { return "127.0.0.1:" + std::to_string(port); }
  int port = 0, beacon = 0;
  Session host, guest;
};

// The text of the toasts shown now that contain `part`, counted.
std::size_t toasts_with(const nlohmann::json& state, std::string_view part);

}  // namespace qmgui
