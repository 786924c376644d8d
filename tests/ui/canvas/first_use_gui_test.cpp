// The window as a new user meets it, in the real program under Xvfb with
// real X input (xdotool; without a window manager the keyboard follows the
// pointer): the starter page's terminal runs a shell on a fresh folder and
// again after a restart, an idle window leaves its threads asleep, an exited terminal shows a way to start it, the
// application's Ctrl+Shift shortcuts work over a focused terminal, undo and
// redo bring back cards whose process state changed meanwhile, terminal text
// is selected with the pointer and copied, and new cards open beside the
// inspector instead of under it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

struct Point {
  int x = 0, y = 0;
};

class FirstUse : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s_.ok()) << "Xvfb did not start"; }

  void start() {
    Options o;
    // A plain, predictable login shell for the terminals.
    o.env = {{"SHELL", "/bin/sh"}, {"ENV", ""}, {"PS1", "$ "}};
    // Toasts expire as they do for a person: the idle check waits for them to go.
    w_ = s_.start(o, false);
    ASSERT_TRUE(w_);
    app_ = &w_->program();
    move_to({700, 300});
  }

  // Input through the session's window: each waits for answered frames
  // before and after it, so two never merge into one frame.
  void xdo(std::vector<std::string> args) { EXPECT_TRUE(w_->frames() && w_->xdo(std::move(args)) && w_->frames()); }
  void move_to(Point p) { EXPECT_TRUE(w_->move(float(p.x), float(p.y))); }
  void click(Point p) { EXPECT_TRUE(w_->click_at(float(p.x), float(p.y))); }
  void key(const std::string& k) { EXPECT_TRUE(w_->press(k)); }

  json state() {
    json st = w_->state();
    return st.is_null() ? json::object() : st;
  }
  static const json& page(const json& st) { return st["pages"][std::size_t(st["page"])]; }
  json nodes() {
    const json st = state();
    return st.contains("pages") ? page(st)["nodes"] : json::array();
  }
  std::vector<json> of_kind(const std::string& kind) {
    std::vector<json> out;
    for (const auto& n : nodes())
      if (n["kind"] == kind) out.push_back(n);
    return out;
  }
  static json node_in(const json& st, std::uint64_t id) {
    for (const auto& n : page(st)["nodes"])
      if (n["id"] == id) return n;
    return nullptr;
  }
  // Waits for a state in which `pred` holds; the last state seen.
  template <class F>
  std::optional<json> until(F pred, std::chrono::milliseconds limit = 30s) {
    json last;
    if (eventually(
            [&] {
              last = state();
              return last.contains("pages") && pred(last);
            },
            limit))
      return last;
    ADD_FAILURE() << "state never came: " << last.dump().substr(0, 3000);
    return std::nullopt;
  }

  // World point to window point with the state's camera and canvas.
  static Point screen(const json& st, float wx, float wy) {
    const auto& cam = page(st)["cam"];
    const float z = cam[2], vx = st["view"][0], vy = st["view"][1];
    return {int(std::lround((wx - float(cam[0])) * z + vx)), int(std::lround((wy - float(cam[1])) * z + vy))};
  }
  // The middle of a card's body (below its 36-unit header).
  static Point body_centre(const json& st, const json& n) {
    const auto& r = n["rect"];
    return screen(st, (float(r[0]) + float(r[2])) / 2, (float(r[1]) + 36 + float(r[3])) / 2);
  }
  // A card's rectangle lies fully inside the canvas area.
  static bool fully_shown(const json& st, const json& n) {
    const auto& r = n["rect"];
    const Point a = screen(st, r[0], r[1]), b = screen(st, r[2], r[3]);
    const auto& v = st["view"];
    return a.x >= float(v[0]) - 1 && a.y >= float(v[1]) - 1 && b.x <= float(v[2]) + 1 && b.y <= float(v[3]) + 1;
  }
  static std::vector<std::string> rows(const json& st, std::uint64_t id) {
    const auto& terms = st["terms"];
    const std::string key = std::to_string(id);
    if (!terms.contains(key)) return {};
    return terms[key]["rows"].get<std::vector<std::string>>();
  }
  static bool shows(const json& st, std::uint64_t id, const std::string& text) {
    for (const auto& r : rows(st, id))
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  static bool has_toast(const json& st, const std::string& text) {
    for (const auto& t : st["toasts"])
      if (t["text"] == text) return true;
    return false;
  }

  // The system clipboard as another X client reads it.
  std::string clipboard() {
    setenv("DISPLAY", s_.x().display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("(no SDL: ") + SDL_GetError() + ")";
    std::string out;
    if (char* t = SDL_GetClipboardText()) {
      out = t;
      SDL_free(t);
    }
    SDL_Quit();
    return out;
  }

  // Each thread's name and voluntary context switches (its wake-ups from
  // sleeping), by thread id.
  static std::map<pid_t, std::pair<std::string, std::int64_t>> thread_wakes(pid_t pid) {
    std::map<pid_t, std::pair<std::string, std::int64_t>> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream status(task.path() / "status");
      std::string line, name;
      std::int64_t switches = -1;
      while (std::getline(status, line)) {
        if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
        if (line.starts_with("voluntary_ctxt_switches:")) switches = std::stoll(line.substr(24));
      }
      if (switches >= 0) out[pid_t(std::stol(task.path().filename().string()))] = {name, switches};
    }
    return out;
  }

  static Session::Setup empty_folder() {
    Session::Setup setup;
    setup.readme = false;
    return setup;
  }
  Session s_{empty_folder()};
  std::filesystem::path folder_ = s_.folder();
  AppWindow* w_ = nullptr;
  Program* app_ = nullptr;
};

// The starter page's terminal runs the login shell on a fresh folder; when
// the shell ends, the card offers to start it again; after a restart of the
// program the restored plain terminal runs again while an agent card waits.
TEST_F(FirstUse, StarterTerminalRunsOnAFreshFolderAndAfterARestart) {
  std::filesystem::create_directories(folder_);
  start();
  auto st = until([&](const json& s) {
    for (const auto& n : page(s)["nodes"])
      if (n["kind"] == "Terminal") return n["status"] == "Running";
    return false;
  });
  ASSERT_TRUE(st);
  const json term = of_kind("Terminal").at(0);
  const std::uint64_t tid = term["id"];
  click(body_centre(*st, term));
  ASSERT_TRUE(until([&](const json& s) { return s["focused"] == tid; }));
  xdo({"type", "--delay", "20", "touch starter-ran"});
  key("Return");
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(folder_ / "starter-ran"); }, 30s))
      << rows(state(), tid).size();
  app_->screenshot("first-use-starter-terminal.png");

  // The shell ends: typing is not swallowed without a word, and the card's
  // start button brings the shell back.
  xdo({"type", "--delay", "20", "exit"});
  key("Return");
  st = until([&](const json& s) { return s["terms"][std::to_string(tid)]["running"] == false; });
  ASSERT_TRUE(st);
  xdo({"type", "--delay", "20", "x"});
  EXPECT_TRUE(until([&](const json& s) {
    return has_toast(s, "This terminal isn't running. Press Enter to start it.");
  }));
  app_->screenshot("first-use-terminal-start-button.png");
  // The button sits at the foot of the body, in the middle.
  const auto& r = term["rect"];
  const Point button = screen(*st, (float(r[0]) + float(r[2])) / 2, float(r[3]) - 6 - 14 - 10);
  click(button);
  ASSERT_TRUE(until([&](const json& s) { return s["terms"][std::to_string(tid)]["running"] == true; }));
  xdo({"type", "--delay", "20", "touch restarted-ran"});
  key("Return");
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(folder_ / "restarted-ran"); }, 30s));

  // An agent card, then a clean close and a new start on the same folder.
  key("ctrl+Escape");
  key("ctrl+shift+a");
  ASSERT_TRUE(until([&](const json& s) {
    for (const auto& n : page(s)["nodes"])
      if (n["kind"] == "Agent") return true;
    return false;
  }));
  app_->signal(SIGTERM);
  ASSERT_EQ(app_->wait_exit(), 0) << app_->stderr_text();
  s_.stop(*w_);

  start();
  st = until([&](const json& s) {
    for (const auto& n : page(s)["nodes"])
      if (n["id"] == tid) return n["status"] == "Running";
    return false;
  });
  ASSERT_TRUE(st);
  for (const auto& n : page(*st)["nodes"])
    if (n["kind"] == "Agent") {
      EXPECT_EQ(n["status"], "Offline") << "an agent waits for the user";
    }
  // The saved camera may leave the terminal out of sight: show all cards.
  key("shift+1");
  json last_cam;
  st = until([&](const json& s) {
    const bool resting = page(s)["cam"] == last_cam;
    last_cam = page(s)["cam"];
    return resting && fully_shown(s, node_in(s, tid));
  });
  ASSERT_TRUE(st);
  click(body_centre(*st, node_in(*st, tid)));
  ASSERT_TRUE(until([&](const json& s) { return s["focused"] == tid; }));
  xdo({"type", "--delay", "20", "touch restored-ran"});
  key("Return");
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(folder_ / "restored-ran"); }, 30s));
  app_->screenshot("first-use-restored-terminal.png");

  // Idle, with a shell running and nobody signed in: no thread but the frame
  // loop wakes, and the frame loop draws only on its own beat.
  ASSERT_TRUE(until([&](const json& s) { return s["toasts"].empty(); }));
  // Faces animate while the window has the keyboard: watch it without.
  ASSERT_TRUE(drop_focus(s_.x()));
  // Resting once terminal output no longer asks for frames; the threads
  // are watched over the answers that show it.
  std::map<pid_t, std::pair<std::string, std::int64_t>> before;
  const std::string moved = rests(*app_, 40, 2.0, [&] { before = thread_wakes(app_->pid()); });
  const auto after = thread_wakes(app_->pid());
  EXPECT_TRUE(moved.empty()) << moved;
  for (const auto& [tid, t] : after) {
    // The frame loop, its renderer, and the reader of the questions asked.
    if (tid == app_->pid() || t.first.starts_with("llvmpipe") || t.first == "qm-test-pipe") continue;
    const auto was = before.find(tid);
    EXPECT_LE(t.second - (was == before.end() ? 0 : was->second.second), 1) << "thread " << tid << " " << t.first;
  }
}

// One run: text selection and copy in a new terminal, Ctrl+Shift+T over
// that focused terminal, undo and redo across a terminal's status change,
// and new cards revealed beside the inspector.
TEST_F(FirstUse, SelectionShortcutsUndoAndReveal) {
  start();
  ASSERT_TRUE(until([&](const json& s) { return !page(s)["nodes"].empty(); }));
  const float wide = state()["view"][2];  // the canvas without the inspector
  auto terminals = [](const json& s) {
    std::size_t n = 0;
    for (const auto& c : page(s)["nodes"]) n += c["kind"] == "Terminal";
    return n;
  };
  const std::size_t before = terminals(state());

  // A new terminal takes the keyboard and is shown whole beside the
  // inspector, once the camera has come to rest.
  key("ctrl+shift+t");
  json last_cam;
  auto st = until([&](const json& s) {
    if (terminals(s) != before + 1 || s["focused"].is_null()) return false;
    const json card = node_in(s, s["focused"]);
    const bool resting = page(s)["cam"] == last_cam;
    last_cam = page(s)["cam"];
    return resting && float(s["view"][2]) < wide && fully_shown(s, card) && s["terms"][std::to_string(std::uint64_t(s["focused"]))]["running"] == true;
  });
  ASSERT_TRUE(st);
  const std::uint64_t first = (*st)["focused"];
  const json card = node_in(*st, first);

  // Select a line of its output with the pointer and copy it.
  xdo({"type", "--delay", "20", "echo copy-me-$((6*7))"});
  key("Return");
  st = until([&](const json& s) {
    for (const auto& r : rows(s, first))
      if (r == "copy-me-42") return true;
    return false;
  });
  ASSERT_TRUE(st);
  const auto lines = rows(*st, first);
  int row = 0;
  while (lines[std::size_t(row)] != "copy-me-42") ++row;
  // From the left edge of the text area to the card's right edge, across the
  // middle of that row.
  const auto& r = card["rect"];
  const float wy = float(r[1]) + 36 + 10 + (float(row) + 0.5f) * 17.55f;
  const Point from = screen(*st, float(r[0]) + 6 + 14, wy), to = screen(*st, float(r[2]) - 8, wy);
  // A frame after the press and after each move, so that a slow frame never
  // sees the press and the whole move at once (no drag at all).
  move_to(from);
  xdo({"mousedown", "1"});
  state();
  for (int i = 1; i <= 4; ++i) {
    move_to({from.x + (to.x - from.x) * i / 4, from.y});
    state();
  }
  app_->screenshot("first-use-terminal-selection.png");
  xdo({"mouseup", "1"});
  key("ctrl+shift+c");
  ASSERT_TRUE(until([&](const json& s) { return has_toast(s, "Copied"); }));
  std::string copied;
  EXPECT_TRUE(eventually([&] {
    copied = clipboard();
    return copied.find("copy-me-42") != std::string::npos;
  })) << copied;
  EXPECT_EQ(copied.find("echo"), std::string::npos) << copied;

  // Ctrl+Shift+T over the focused terminal makes a second card instead of
  // reaching the shell as ^T.
  key("ctrl+shift+t");
  st = until([&](const json& s) { return terminals(s) == before + 2 && s["focused"] != first; });
  ASSERT_TRUE(st);
  const std::uint64_t second = (*st)["focused"];
  EXPECT_FALSE(shows(*st, first, "^T"));
  EXPECT_FALSE(shows(*st, first, "^C"));

  // Release the terminal, a note, leave its editor; undo both, redo both.
  key("ctrl+Escape");
  ASSERT_TRUE(until([&](const json& s) { return s["focused"].is_null(); }));
  key("n");
  st = until([&](const json& s) {
    for (const auto& c : page(s)["nodes"])
      if (c["kind"] == "Note") return s["editing"] == c["id"];
    return false;
  });
  ASSERT_TRUE(st);
  const std::uint64_t note = (*st)["editing"];
  key("Escape");
  ASSERT_TRUE(until([&](const json& s) { return s["editing"].is_null(); }));
  key("ctrl+z");
  ASSERT_TRUE(until([&](const json& s) { return node_in(s, note).is_null(); }));
  key("ctrl+z");
  ASSERT_TRUE(until([&](const json& s) { return node_in(s, second).is_null(); }));
  key("ctrl+shift+z");
  // The redone terminal's process is gone: its card goes Offline, which is
  // not the user's edit and keeps the redo list.
  ASSERT_TRUE(until([&](const json& s) { return node_in(s, second)["status"] == "Offline"; }));
  key("ctrl+shift+z");
  st = until([&](const json& s) { return !node_in(s, note).is_null(); });
  ASSERT_TRUE(st) << "the note came back";
  EXPECT_FALSE(node_in(*st, second).is_null());

  // A new zone and a file card open fully visible beside the inspector.
  key("Escape");
  key("Escape");
  ASSERT_TRUE(until([&](const json& s) { return s["focused"].is_null() && s["selection"].empty(); }));
  key("z");
  json zone;
  st = until([&](const json& s) {
    for (const auto& c : page(s)["nodes"])
      if (c["kind"] == "Zone" && s["selection"] == json::array({c["id"]})) zone = c;
    return !zone.is_null() && float(s["view"][2]) < wide && fully_shown(s, zone);
  });
  EXPECT_TRUE(st) << zone.dump();
  app_->screenshot("first-use-zone-beside-inspector.png");
  std::ofstream(folder_ / "notes.md") << "# Notes\n\nA file card opened beside the inspector.\n";
  key("Escape");
  key("Escape");
  ASSERT_TRUE(until([&](const json& s) { return s["selection"].empty(); }));
  app_->send("open notes.md");
  json file;
  st = until([&](const json& s) {
    for (const auto& c : page(s)["nodes"])
      if (c["kind"] == "File" && c["path"] == "notes.md") file = c;
    return !file.is_null() && float(s["view"][2]) < wide && fully_shown(s, file);
  });
  EXPECT_TRUE(st) << file.dump();
  app_->screenshot("first-use-file-beside-inspector.png");
}

}  // namespace
