// Typing with real keys into a note or a file card while the canvas is
// shared: as the host alone, as an admitted guest (both programs' copies),
// and into a file card while hosting. Every case runs twice: at the
// program's own frame rate and with every frame made slow on purpose. The
// sentence must arrive exact on every side.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <thread>

#include "gui/harness.hpp"

namespace {

using namespace qmgui;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Sixty characters, typed at about one key every 80 ms.
constexpr std::string_view kSentence = "Every key stays put: the quick brown fox jumps over the dog.";
constexpr const char* kKeyDelayMs = "80";

// One program under its own X server, in a workspace folder of its own.
struct Side {
  std::unique_ptr<Xvfb> x;
  TempDir home;
  std::filesystem::path folder = home.path() / "work";
  std::unique_ptr<Program> app;
  std::map<std::string, std::string> env;
  std::string wid;

  void start(std::vector<std::string> args) {
    x = Xvfb::start();
    ASSERT_TRUE(x);
    std::filesystem::create_directories(folder);
    args.insert(args.begin(), {"--dir", folder.string()});
    Options o;
    o.args = std::move(args);
    o.home = home.path();
    o.cwd = folder;
    o.env = env;
    app = Program::start(x.get(), o);
    std::optional<std::string> id;
    eventually([&] { return (id = app->window_id()).has_value(); }, kPatience);
    ASSERT_TRUE(id) << app->stderr_text();
    wid = *id;
  }
  // Waits until the state report satisfies pred; the last report either way.
  template <class F>
  Json until(F pred, std::chrono::milliseconds limit = kPatience) {
    Json last;
    eventually(
        [&] {
          auto s = app->state();
          last = s ? *s : Json();
          return !last.is_null() && pred(last);
        },
        limit);
    return last;
  }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*x, args).first, 0);
  }
  void click(int px, int py) {
    xdo({"mousemove", "--window", wid, std::to_string(px), std::to_string(py)});
    xdo({"click", "1"});
  }
  void type_sentence() { xdo({"type", "--delay", kKeyDelayMs, std::string(kSentence)}); }
  // The card's text once this side has nothing in flight and nothing unsent
  // and the text is as long as the sentence (a program under load may still
  // be reading keys when xdotool returns). A text that lost characters never
  // gets there: it is shown when the wait ends.
  std::string settled_text(std::uint64_t id) {
    auto s = until(
        [&](const Json& j) {
          const Json* n = node(j, id);
          return j["share"].contains("session") && j["share"]["session"]["settled"] == true && n &&
                 (*n)["text"].get<std::string>().size() >= kSentence.size();
        },
        60s);
    const Json* n = node(s, id);
    return n ? (*n)["text"].get<std::string>() : "<no card " + std::to_string(id) + ">";
  }
  static const Json* node(const Json& s, std::uint64_t id) {
    for (const auto& p : s["pages"])
      for (const auto& n : p["nodes"])
        if (n["id"] == id) return &n;
    return nullptr;
  }
};

// The id of the card of that kind being edited, once the editor is open.
std::uint64_t editing_kind(const Json& s, const std::string& kind) {
  if (s["editing"].is_null()) return 0;
  const Json* n = Side::node(s, s["editing"].get<std::uint64_t>());
  return n && (*n)["kind"] == kind ? (*n)["id"].get<std::uint64_t>() : 0;
}

// The parameter: the test-only delay of every frame, in ms (0: none).
class SharedTyping : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    port = free_port(SOCK_STREAM);
    std::map<std::string, std::string> env = {{"QM_HOST_PORT", std::to_string(port)},
                                              {"QM_HOST_BIND", "127.0.0.1"},
                                              {"QM_BEACON_ADDR", "127.0.0.1"},
                                              {"QM_BEACON_PORT", std::to_string(free_port(SOCK_DGRAM))},
                                              {"QM_DISCOVERY_PORT", std::to_string(free_port(SOCK_DGRAM))}};
    if (GetParam() > 0) env["QM_TEST_FRAME_DELAY_MS"] = std::to_string(GetParam());
    host.env = guest.env = env;
    guest.env["QM_DISCOVERY_PORT"] = std::to_string(free_port(SOCK_DGRAM));
  }

  void start_hosting() {
    host.start({"--name", "Hosty", "--host"});
    auto h = host.until([](const Json& s) { return s["share"]["hosting"] == true; });
    ASSERT_EQ(h["share"]["hosting"], true) << host.app->stderr_text();
  }

  // The guest joins by address and the host lets it in.
  void admit_guest() {
    guest.start({"--name", "Guesty", "--join", "127.0.0.1:" + std::to_string(port)});
    auto h = host.until([](const Json& s) { return s["share"]["knocks"].size() == 1; });
    ASSERT_EQ(h["share"]["knocks"].size(), 1u);
    const std::string allow = "knock-allow-" + std::to_string(h["share"]["knocks"][0]["id"].get<std::uint32_t>());
    h = host.until([&](const Json& s) { return s["share"]["drawn"].contains(allow); }, 30s);
    ASSERT_TRUE(h["share"]["drawn"].contains(allow));
    const auto& r = h["share"]["drawn"][allow];
    host.click(int((r[0].get<float>() + r[2].get<float>()) / 2), int((r[1].get<float>() + r[3].get<float>()) / 2));
    auto g = guest.until([](const Json& s) { return s["share"].contains("session"); });
    ASSERT_TRUE(g["share"].contains("session")) << g.dump();
  }

  // Another participant's card as this side holds it: the typist's side is
  // settled first, so its last edit has been through the host; this side
  // has it once it shows the sentence and is settled too.
  static std::string arrived(Side& side, std::uint64_t id) {
    side.until([&](const Json& s) {
      const Json* n = Side::node(s, id);
      return n && (*n)["text"] == kSentence;
    }, 30s);
    return side.settled_text(id);
  }

  // N over the canvas makes a note with its editor open; its id.
  static std::uint64_t new_note(Side& side) {
    side.xdo({"mousemove", "--window", side.wid, "800", "450"});
    side.xdo({"key", "n"});
    auto s = side.until([](const Json& j) { return editing_kind(j, "Note") != 0; }, 60s);
    return editing_kind(s, "Note");
  }

  int port = 0;
  Side host, guest;
};

TEST_P(SharedTyping, IntoANoteWhileHostingAlone) {
  start_hosting();
  const std::uint64_t note = new_note(host);
  ASSERT_NE(note, 0u);
  host.type_sentence();
  EXPECT_EQ(host.settled_text(note), kSentence);
}

TEST_P(SharedTyping, IntoANoteAsAnAdmittedGuest) {
  start_hosting();
  admit_guest();
  const std::uint64_t note = new_note(guest);
  ASSERT_NE(note, 0u);
  guest.type_sentence();
  EXPECT_EQ(guest.settled_text(note), kSentence) << "the guest's copy";
  EXPECT_EQ(arrived(host, note), kSentence) << "the host's copy";
  const std::string pace = GetParam() ? "slow" : "own";
  guest.app->screenshot("typing-guest-note-" + pace + "-guest.png");
  host.app->screenshot("typing-guest-note-" + pace + "-host.png");
}

TEST_P(SharedTyping, IntoTwoNotesAtOnceByHostAndGuest) {
  start_hosting();
  admit_guest();
  const std::uint64_t mine = new_note(host);
  ASSERT_NE(mine, 0u);
  const std::uint64_t theirs = new_note(guest);
  ASSERT_NE(theirs, 0u);
  std::thread typing([&] { guest.type_sentence(); });
  host.type_sentence();
  typing.join();
  EXPECT_EQ(host.settled_text(mine), kSentence) << "the host's note, host's copy";
  EXPECT_EQ(guest.settled_text(theirs), kSentence) << "the guest's note, guest's copy";
  EXPECT_EQ(arrived(guest, mine), kSentence) << "the host's note, guest's copy";
  EXPECT_EQ(arrived(host, theirs), kSentence) << "the guest's note, host's copy";
}

TEST_P(SharedTyping, IntoAFileCardWhileHosting) {
  std::filesystem::create_directories(host.folder);
  std::ofstream(host.folder / "draft.txt").close();  // an empty file
  start_hosting();
  host.app->send("open draft.txt");
  auto is_draft = [](const Json& s) -> const Json* {
    for (const auto& n : s["pages"][std::size_t(s["page"])]["nodes"])
      if (n["kind"] == "File" && n["path"].get<std::string>().ends_with("draft.txt")) return &n;
    return nullptr;
  };
  auto s = host.until([&](const Json& j) { return is_draft(j) != nullptr; });
  ASSERT_NE(is_draft(s), nullptr) << s.dump();
  const Json card = *is_draft(s);
  const std::uint64_t id = card["id"];
  const auto& r = card["rect"];
  const float cx = (r[0].get<float>() + r[2].get<float>()) / 2, cy = (r[1].get<float>() + r[3].get<float>()) / 2;
  // The camera at rest after the card's reveal, then at zoom 1 on the card:
  // two reports in a row with the same camera each time.
  auto camera_still = [&] {
    Json cam;
    host.until([&](const Json& j) {
      const Json c = j["pages"][std::size_t(j["page"])]["cam"];
      const bool still = c == cam;
      cam = c;
      return still;
    }, 60s);
  };
  camera_still();
  host.app->send("zoom 1 " + std::to_string(cx) + " " + std::to_string(cy));
  camera_still();
  s = host.app->state().value_or(Json());
  const auto& v = s["view"];
  const float h = r[3].get<float>() - r[1].get<float>();
  const int mid_x = int((v[0].get<float>() + v[2].get<float>()) / 2);
  const int top = int((v[1].get<float>() + v[3].get<float>()) / 2 - h / 2);
  // A press in the body (below the 36-point header) opens the editor; the
  // file is empty, so the caret is at its end.
  host.click(mid_x, top + 100);
  s = host.until([&](const Json& j) { return editing_kind(j, "File") == id; }, 60s);
  ASSERT_EQ(editing_kind(s, "File"), id) << s.dump();
  host.type_sentence();
  EXPECT_EQ(host.settled_text(id), kSentence);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, SharedTyping, ::testing::Values(0, 150),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param ? "SlowFrames" + std::to_string(i.param) + "ms" : std::string("OwnPace");
                         });

}  // namespace
