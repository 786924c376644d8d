// Typing with real keys into a note or a file card while the canvas is
// shared: as the host alone, as an admitted guest (both programs' copies),
// and into a file card while hosting. Every case runs twice: at the
// program's own frame rate and with every frame made slow on purpose. The
// sentence must arrive exact on every side.
#include <gtest/gtest.h>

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

// The card's text once this side has nothing in flight and nothing unsent
// and the text is as long as the sentence (a program under load may still
// be reading keys when xdotool returns). A text that lost characters never
// gets there: it is shown when the wait ends.
const Json* node(const Json& s, std::uint64_t id) {
  for (const auto& p : s["pages"])
    for (const auto& n : p["nodes"])
      if (n["id"] == id) return &n;
  return nullptr;
}

std::string settled_text(AppWindow& side, std::uint64_t id) {
  auto s = side.until(
      [&](const Json& j) {
        const Json* n = node(j, id);
        return j["share"].contains("session") && j["share"]["session"]["settled"] == true && n &&
               (*n)["text"].get<std::string>().size() >= kSentence.size();
      },
      60s);
  const Json* n = node(s, id);
  return n ? (*n)["text"].get<std::string>() : "<no card " + std::to_string(id) + ">";
}

// The sentence at a typist's pace, in one run of keys.
void type_sentence(AppWindow& side) {
  EXPECT_TRUE(side.frames() && side.xdo({"type", "--delay", kKeyDelayMs, std::string(kSentence)}));
}

// The id of the card of that kind being edited, once the editor is open.
std::uint64_t editing_kind(const Json& s, const std::string& kind) {
  if (s["editing"].is_null()) return 0;
  const Json* n = node(s, s["editing"].get<std::uint64_t>());
  return n && (*n)["kind"] == kind ? (*n)["id"].get<std::uint64_t>() : 0;
}

// The parameter: the test-only delay of every frame, in ms (0: none).
class SharedTyping : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair.host.ok() && pair.guest.ok()) << "Xvfb did not start";
    if (GetParam() > 0)
      pair.host.env["QM_TEST_FRAME_DELAY_MS"] = pair.guest.env["QM_TEST_FRAME_DELAY_MS"] = std::to_string(GetParam());
  }

  void start_hosting() {
    host = pair.host.start(with_args({"--name", "Hosty", "--host"}));
    ASSERT_TRUE(host);
    auto h = host->until([](const Json& s) { return s["share"]["hosting"] == true; });
    ASSERT_EQ(h["share"]["hosting"], true) << (*host)->stderr_text();
  }

  // The guest joins by address and the host lets it in.
  void admit_guest() {
    guest = pair.guest.start(with_args({"--name", "Guesty", "--join", pair.addr()}));
    ASSERT_TRUE(guest);
    auto h = host->until([](const Json& s) { return s["share"]["knocks"].size() == 1; });
    ASSERT_EQ(h["share"]["knocks"].size(), 1u);
    ASSERT_TRUE(host->click("knock-allow-" + std::to_string(h["share"]["knocks"][0]["id"].get<std::uint32_t>())));
    auto g = guest->until([](const Json& s) { return s["share"].contains("session"); });
    ASSERT_TRUE(g["share"].contains("session")) << g.dump();
  }

  // Another participant's card as this side holds it: the typist's side is
  // settled first, so its last edit has been through the host; this side
  // has it once it shows the sentence and is settled too.
  static std::string arrived(AppWindow& side, std::uint64_t id) {
    side.until([&](const Json& s) {
      const Json* n = node(s, id);
      return n && (*n)["text"] == kSentence;
    }, 30s);
    return settled_text(side, id);
  }

  // N over the canvas makes a note with its editor open; its id.
  static std::uint64_t new_note(AppWindow& side) {
    side.move(800, 450);  // without a window manager the keyboard follows the pointer
    side.press("n");
    auto s = side.until([](const Json& j) { return editing_kind(j, "Note") != 0; }, 60s);
    return editing_kind(s, "Note");
  }

  SharePair pair;
  AppWindow* host = nullptr;
  AppWindow* guest = nullptr;
};

TEST_P(SharedTyping, IntoANoteWhileHostingAlone) {
  start_hosting();
  const std::uint64_t note = new_note(*host);
  ASSERT_NE(note, 0u);
  type_sentence(*host);
  EXPECT_EQ(settled_text(*host, note), kSentence);
}

TEST_P(SharedTyping, IntoANoteAsAnAdmittedGuest) {
  start_hosting();
  admit_guest();
  const std::uint64_t note = new_note(*guest);
  ASSERT_NE(note, 0u);
  type_sentence(*guest);
  EXPECT_EQ(settled_text(*guest, note), kSentence) << "the guest's copy";
  EXPECT_EQ(arrived(*host, note), kSentence) << "the host's copy";
  const std::string pace = GetParam() ? "slow" : "own";
  (*guest)->screenshot("typing-guest-note-" + pace + "-guest.png");
  (*host)->screenshot("typing-guest-note-" + pace + "-host.png");
}

TEST_P(SharedTyping, IntoTwoNotesAtOnceByHostAndGuest) {
  start_hosting();
  admit_guest();
  const std::uint64_t mine = new_note(*host);
  ASSERT_NE(mine, 0u);
  const std::uint64_t theirs = new_note(*guest);
  ASSERT_NE(theirs, 0u);
  std::thread typing([&] { type_sentence(*guest); });
  type_sentence(*host);
  typing.join();
  EXPECT_EQ(settled_text(*host, mine), kSentence) << "the host's note, host's copy";
  EXPECT_EQ(settled_text(*guest, theirs), kSentence) << "the guest's note, guest's copy";
  EXPECT_EQ(arrived(*guest, mine), kSentence) << "the host's note, guest's copy";
  EXPECT_EQ(arrived(*host, theirs), kSentence) << "the guest's note, host's copy";
}

TEST_P(SharedTyping, IntoAFileCardWhileHosting) {
  std::ofstream(pair.host.folder() / "draft.txt").close();  // an empty file
  start_hosting();
  (*host)->send("open draft.txt");
  auto is_draft = [](const Json& s) -> const Json* {
    for (const auto& n : s["pages"][std::size_t(s["page"])]["nodes"])
      if (n["kind"] == "File" && n["path"].get<std::string>().ends_with("draft.txt")) return &n;
    return nullptr;
  };
  auto s = host->until([&](const Json& j) { return is_draft(j) != nullptr; });
  ASSERT_NE(is_draft(s), nullptr) << s.dump();
  const Json card = *is_draft(s);
  const std::uint64_t id = card["id"];
  const auto& r = card["rect"];
  const float cx = (r[0].get<float>() + r[2].get<float>()) / 2, cy = (r[1].get<float>() + r[3].get<float>()) / 2;
  // The camera at rest after the card's reveal, then at zoom 1 on the card.
  auto camera_still = [&] {
    return settled(
        [&]() -> std::optional<Json> {
          auto j = host->state();
          if (j.is_null()) return std::nullopt;
          return j["pages"][std::size_t(j["page"])]["cam"];
        },
        60s);
  };
  ASSERT_TRUE(camera_still());
  (*host)->send("zoom 1 " + std::to_string(cx) + " " + std::to_string(cy));
  ASSERT_TRUE(camera_still());
  // A press in the body opens the editor; the file is empty, so the caret
  // is at its end.
  const auto body = host->spot("node-body:" + std::to_string(id));
  ASSERT_TRUE(body);
  ASSERT_TRUE(host->click_at(((*body)[0] + (*body)[2]) / 2, (*body)[1] + 64));
  s = host->until([&](const Json& j) { return editing_kind(j, "File") == id; }, 60s);
  ASSERT_EQ(editing_kind(s, "File"), id) << s.dump();
  type_sentence(*host);
  EXPECT_EQ(settled_text(*host, id), kSentence);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, SharedTyping, ::testing::Values(0, 150),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param ? "SlowFrames" + std::to_string(i.param) + "ms" : std::string("OwnPace");
                         });

}  // namespace
