// Two real programs, each under its own Xvfb, sharing one canvas over
// 127.0.0.1: hosting from the command line and from the popover, joining by
// address and by a beacon aimed at loopback, the join-request card answered
// with Deny, Allow and Always allow, edits converging both ways, a shared
// terminal, a host that dies and comes back, and a participant whose
// terminal output is built to break the others' screens.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stb_image_write.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <random>
#include <source_location>

#include "gui/harness.hpp"
#include "net/lib.hpp"
#include "net/secure.hpp"

namespace {

using namespace qmgui;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// One side: a computer of its own (the session's X server and HOME) and the
// program it runs.
struct Side {
  explicit Side(Session& s) : session(s) {}
  Session& session;
  AppWindow* window = nullptr;
  Program* app = nullptr;

  void start(std::vector<std::string> args) {
    Options o;
    o.args = std::move(args);
    window = session.start(o);
    ASSERT_TRUE(window);
    app = &window->program();
  }
  // Ends the program (SIGKILL: a crash).
  void stop(int sig) {
    session.stop(*window, sig);
    window = nullptr;
    app = nullptr;
  }
  const std::filesystem::path& home() const { return session.home(); }
  Json state() { return window->state(); }
  // Waits until the state satisfies pred; the last state either way.
  template <class F>
  Json until(F pred, std::chrono::milliseconds limit = kPatience,
             std::source_location from = std::source_location::current()) {
    return window->until(std::move(pred), limit, from);
  }
  void click(float x0, float y0) { window->click_at(x0, y0); }
  // Clicks the middle of a control the program reported drawing.
  bool click_drawn(const std::string& name) { return window->click(name); }
  void send(const std::string& c) { app->send(c); }
  // Opens the share popover unless it is open already.
  void open_popover() {
    if (!state()["spots"].contains("popover")) click_drawn("share-button");
    until([](const Json& s) { return s["spots"].contains("popover"); }, 30s);
  }
};

const Json* find_node(const Json& s, const std::function<bool(const Json&)>& pred) {
  for (const auto& p : s["pages"])
    for (const auto& n : p["nodes"])
      if (pred(n)) return &n;
  return nullptr;
}
bool has_text(const Json& s, const std::string& text) {
  return find_node(s, [&](const Json& n) { return n["text"] == text; }) != nullptr;
}
bool toast_starting(const Json& s, const std::string& prefix) {
  for (const auto& t : s["toasts"])
    if (t["text"].get<std::string>().starts_with(prefix)) return true;
  return false;
}
std::string term_text(const Json& s, std::uint64_t id) {
  auto k = std::to_string(id);
  return s["share"]["terms"].contains(k) ? s["share"]["terms"][k].get<std::string>() : std::string();
}

// Two screenshots next to each other in one picture.
void side_by_side(const Image& a, const Image& b, const std::string& name) {
  const int w = a.width + b.width + 8, h = std::max(a.height, b.height);
  std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4, 255);
  auto put = [&](const Image& img, int x0) {
    for (int y = 0; y < img.height; ++y)
      std::copy_n(img.rgba.data() + std::size_t(y) * std::size_t(img.width) * 4, std::size_t(img.width) * 4,
                  px.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x0)) * 4);
  };
  put(a, 0);
  put(b, a.width + 8);
  stbi_write_png((shots_dir() / name).c_str(), w, h, 4, px.data(), w * 4);
}

class Sharing : public ::testing::Test {
 protected:
  std::string addr() const { return pair.addr(); }

  // Waits for the host's card for a knock and for the guest's code; both
  // must show the same code. Returns the knock's peer id.
  std::uint32_t knock_with_same_code(const std::string& shot_prefix = "") {
    auto h = host.until([](const Json& s) { return s["share"]["knocks"].size() == 1; });
    EXPECT_EQ(h["share"]["knocks"].size(), 1u);
    auto g = guest.until([](const Json& s) { return s["share"].contains("joining") && !s["share"]["joining"]["code"].is_null(); });
    EXPECT_FALSE(g["share"]["joining"]["code"].is_null());
    if (h["share"]["knocks"].empty() || g["share"]["joining"]["code"].is_null()) return 0;
    EXPECT_EQ(h["share"]["knocks"][0]["code"], g["share"]["joining"]["code"]);
    EXPECT_EQ(h["share"]["knocks"][0]["name"], "Guesty");
    if (!shot_prefix.empty()) {
      // The guest's popover shows the code it waits with.
      guest.open_popover();
      auto gs = guest.app->screenshot(shot_prefix + "-guest-waiting.png");
      auto hs = host.app->screenshot(shot_prefix + "-host-knock-card.png");
      if (gs && hs) side_by_side(*gs, *hs, shot_prefix + "-same-code-side-by-side.png");
    }
    return h["share"]["knocks"][0]["id"].get<std::uint32_t>();
  }

  // The host hosts from the command line and the guest knocks by address;
  // the knock's peer id, 0 when either failed.
  std::uint32_t host_and_knock() {
    host.start({"--name", "Hosty", "--host"});
    auto h = host.until([](const Json& s) { return s["share"]["hosting"] == true; });
    EXPECT_EQ(h["share"]["hosting"], true) << host.app->stderr_text();
    if (h["share"]["hosting"] != true) return 0;
    guest.start({"--name", "Guesty", "--join", addr()});
    return knock_with_same_code();
  }

  SharePair pair;
  const int port = pair.port;
  Side host{pair.host}, guest{pair.guest};
};

TEST_F(Sharing, HostJoinKnockEditTogetherAndReconnect) {
  host.start({"--name", "Hosty", "--host"});
  auto h = host.until([](const Json& s) { return s["share"]["hosting"] == true; });
  ASSERT_EQ(h["share"]["hosting"], true) << h.dump() << host.app->stderr_text();
  ASSERT_EQ(h["share"]["session"]["port"], port);

  // Join by address; the host allows and always allows this computer.
  guest.start({"--name", "Guesty", "--join", addr()});
  std::uint32_t knock = knock_with_same_code("share");
  ASSERT_NE(knock, 0u);
  ASSERT_TRUE(host.click_drawn("knock-always-" + std::to_string(knock)));
  ASSERT_TRUE(host.click_drawn("knock-allow-" + std::to_string(knock)));
  auto g = guest.until([](const Json& s) { return s["share"].contains("session"); });
  ASSERT_TRUE(g["share"].contains("session")) << g.dump();
  h = host.until([](const Json& s) { return s["share"]["session"]["peers"].size() == 1; });
  EXPECT_EQ(h["share"]["session"]["peers"][0]["name"], "Guesty");
  ASSERT_EQ(h["share"]["allowed_macs"].size(), 1u);
  EXPECT_EQ(h["share"]["allowed_macs"][0]["key"], g["share"]["device_key"]);
  EXPECT_EQ(h["share"]["allowed_macs"][0]["name"], "Guesty");
  EXPECT_TRUE(std::filesystem::exists(host.home() / ".local/share/Quillmesh/allowed-macs.json"));
  // Joined by address: nothing is remembered about the host's name.
  EXPECT_FALSE(std::filesystem::exists(guest.home() / ".local/share/Quillmesh/known-hosts.json"));

  // Live popovers on both sides.
  host.open_popover();
  guest.open_popover();
  host.app->screenshot("share-popover-live-host.png");
  guest.app->screenshot("share-popover-live-guest.png");
  host.click(700, 600);  // a click outside closes them
  guest.click(700, 600);

  // Edits converge both ways: create, move, delete.
  guest.send("share note 100 120 from-guest");
  h = host.until([](const Json& s) { return has_text(s, "from-guest"); });
  ASSERT_TRUE(has_text(h, "from-guest"));
  const std::uint64_t gnote = (*find_node(h, [](const Json& n) { return n["text"] == "from-guest"; }))["id"];
  host.send("share note 500 120 from-host");
  g = guest.until([](const Json& s) { return has_text(s, "from-host"); });
  ASSERT_TRUE(has_text(g, "from-host"));
  const std::uint64_t hnote = (*find_node(g, [](const Json& n) { return n["text"] == "from-host"; }))["id"];
  host.send("share move " + std::to_string(gnote) + " 40 400");
  g = guest.until([&](const Json& s) {
    auto* n = find_node(s, [&](const Json& n) { return n["id"] == gnote; });
    return n && (*n)["rect"][0] == 40 && (*n)["rect"][1] == 400;
  });
  EXPECT_EQ((*find_node(g, [&](const Json& n) { return n["id"] == gnote; }))["rect"][1], 400);
  guest.send("share move " + std::to_string(hnote) + " 700 420");
  h = host.until([&](const Json& s) {
    auto* n = find_node(s, [&](const Json& n) { return n["id"] == hnote; });
    return n && (*n)["rect"][0] == 700;
  });
  EXPECT_EQ((*find_node(h, [&](const Json& n) { return n["id"] == hnote; }))["rect"][0], 700);

  // A note typed on the guest, seen on the host: median of 20 (printed).
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    const std::string text = "typed-" + std::to_string(i);
    auto t0 = std::chrono::steady_clock::now();
    guest.send("share text " + std::to_string(gnote) + " " + text);
    host.until([&](const Json& s) { return has_text(s, text); }, 20s);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("guest note to host screen: median %.1f ms over 20 (incl. state polling)\n", ms[10]);
  RecordProperty("note_latency_median_ms", std::to_string(ms[10]));
  // The guest's own canvas file never receives the host's canvas.
  {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(guest.home() / ".local/share/Quillmesh/workspaces", ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(text.find("from-host"), std::string::npos) << e.path();
      EXPECT_EQ(text.find("typed-"), std::string::npos) << e.path();
    }
  }

  guest.send("share delete " + std::to_string(hnote));
  h = host.until([&](const Json& s) { return !has_text(s, "from-host"); });
  EXPECT_FALSE(has_text(h, "from-host"));
  host.send("share delete " + std::to_string(gnote));
  g = guest.until([&](const Json& s) { return find_node(s, [&](const Json& n) { return n["id"] == gnote; }) == nullptr; });
  EXPECT_EQ(find_node(g, [&](const Json& n) { return n["id"] == gnote; }), nullptr);

  // A terminal on the host: its output reaches the guest; the guest's typing
  // only after the owner allows it.
  host.send("share terminal 100 500");
  // The starter page's terminal is not running; the new one is.
  auto running = [](const Json& n) { return n["kind"] == "Terminal" && n["status"] == "Running"; };
  h = host.until([&](const Json& s) { return find_node(s, running) != nullptr; });
  const Json* tn = find_node(h, running);
  ASSERT_NE(tn, nullptr);
  const std::uint64_t term = (*tn)["id"];
  guest.until([&](const Json& s) { return find_node(s, [&](const Json& n) { return n["id"] == term; }); });
  host.send("share type " + std::to_string(term) + " echo hello-from-$((6*7))");
  g = guest.until([&](const Json& s) { return term_text(s, term).find("hello-from-42") != std::string::npos; });
  EXPECT_NE(term_text(g, term).find("hello-from-42"), std::string::npos) << term_text(g, term);
  guest.send("share type " + std::to_string(term) + " echo guest-$((2*3))");
  g = guest.until([](const Json& s) { return toast_starting(s, "View only"); }, 20s);
  EXPECT_TRUE(toast_starting(g, "View only — Hosty hasn't allowed typing"));
  host.send("share typing " + std::to_string(term) + " 1");
  guest.until([&](const Json& s) {
    auto* n = find_node(s, [&](const Json& n) { return n["id"] == term; });
    return n && (*n)["shared_input"] == true;
  });
  EXPECT_EQ(term_text(host.state(), term).find("guest-6"), std::string::npos);
  guest.send("share type " + std::to_string(term) + " echo guest-$((2*3))");
  h = host.until([&](const Json& s) { return term_text(s, term).find("guest-6") != std::string::npos; });
  EXPECT_NE(term_text(h, term).find("guest-6"), std::string::npos) << term_text(h, term);
  guest.app->screenshot("share-guest-sees-host-terminal.png");

  // Leave, and join again from the beacon aimed at loopback: Always allow.
  guest.open_popover();
  guest.until([](const Json& s) { return s["spots"].contains("leave"); }, 20s);
  guest.click_drawn("leave");
  guest.until([](const Json& s) { return !s["share"].contains("session"); });
  host.until([](const Json& s) { return s["share"]["session"]["peers"].empty(); });
  guest.open_popover();
  g = guest.until([](const Json& s) { return !s["share"]["nearby"].empty(); });
  ASSERT_FALSE(g["share"]["nearby"].empty()) << g.dump();
  EXPECT_EQ(g["share"]["nearby"][0]["name"], "Hosty");
  guest.app->screenshot("share-popover-start-nearby.png");
  ASSERT_TRUE(guest.click_drawn("nearby-0"));
  // Allowed before: in at once, without a card on the host.
  g = guest.until([](const Json& s) { return s["share"].contains("session"); });
  ASSERT_TRUE(g["share"].contains("session"));
  h = host.state();
  EXPECT_TRUE(h["share"]["knocks"].empty());
  // Joined from a beacon: the host is remembered by name, and pinned.
  EXPECT_TRUE(std::filesystem::exists(guest.home() / ".local/share/Quillmesh/known-hosts.json"));
  EXPECT_EQ(g["share"]["pin"], h["share"]["device_key"]);

  // The host dies: the guest keeps trying; the host comes back in the same
  // folder, resumes hosting, and the guest is let in without a knock.
  host.stop(SIGKILL);
  // The guest tells it both ways (toasts are held, so the toast is still up
  // however slowly this runs).
  g = guest.until([&](const Json& s) {
    return s["share"]["reconnecting"] == true &&
           s["share_note"].get<std::string>().find("Connection lost. Reconnecting to ") != std::string::npos &&
           toast_starting(s, "Connection lost — reconnecting…");
  });
  EXPECT_TRUE(g["share"]["reconnecting"].get<bool>());
  EXPECT_NE(g["share_note"].get<std::string>().find("Connection lost. Reconnecting to " + addr()), std::string::npos);
  EXPECT_TRUE(toast_starting(g, "Connection lost — reconnecting…"));
  guest.app->screenshot("share-guest-reconnecting.png");
  host.start({"--name", "Hosty"});
  h = host.until([](const Json& s) { return s["share"]["hosting"] == true; });
  ASSERT_EQ(h["share"]["hosting"], true) << host.app->stderr_text() << h.dump();
  g = guest.until([](const Json& s) { return s["share"].contains("session"); });
  ASSERT_TRUE(g["share"].contains("session")) << g.dump();
  EXPECT_EQ(g["share_note"], "");  // the reconnect's join entered quietly
  EXPECT_TRUE(host.state()["share"]["knocks"].empty());

  // The guest restarts too: its resume record (a loopback address, allowed
  // by the test hook) brings it back by itself.
  guest.stop(SIGKILL);
  guest.start({"--name", "Guesty"});
  g = guest.until([](const Json& s) { return s["share"].contains("session"); });
  EXPECT_TRUE(g["share"].contains("session")) << g.dump();
}

TEST_F(Sharing, DeniedGuestIsToldAndRefusedForAWhile) {
  const std::uint32_t knock = host_and_knock();
  ASSERT_NE(knock, 0u);
  ASSERT_TRUE(host.click_drawn("knock-always-" + std::to_string(knock)));  // denying remembers nothing
  ASSERT_TRUE(host.click_drawn("knock-deny-" + std::to_string(knock)));
  auto g = guest.until([](const Json& s) { return toast_starting(s, "The host didn't let you in."); });
  EXPECT_EQ(g["share_note"], "The host didn't let you in.") << g.dump();
  EXPECT_FALSE(g["share"].contains("session"));
  EXPECT_FALSE(g["share"]["reconnecting"].get<bool>());  // a refusal is final
  auto h = host.state();
  EXPECT_TRUE(h["share"]["knocks"].empty());
  EXPECT_TRUE(h["share"]["allowed_macs"].empty());
  EXPECT_FALSE(std::filesystem::exists(host.home() / ".local/share/Quillmesh/allowed-macs.json"));
  // Asking again at once is refused without a new card.
  guest.send("share join " + addr());
  g = guest.until([](const Json& s) { return !s["share"].contains("joining"); });
  EXPECT_EQ(g["share_note"], "The host didn't let you in.");
  EXPECT_TRUE(host.state()["share"]["knocks"].empty());
}

// The popover's name field: the typed name is trimmed and becomes the
// display name, and the user's own face style stays as it was.
TEST_F(Sharing, RenameInThePopoverKeepsTheOwnFace) {
  host.start({"--name", "Hosty"});
  const Json style = host.state()["my_style"];
  host.open_popover();
  ASSERT_TRUE(host.click_drawn("my-name"));
  ASSERT_TRUE(host.window->press("ctrl+a"));
  ASSERT_TRUE(host.window->type("  Hosty Renamed  "));
  ASSERT_TRUE(host.window->press("Return"));
  auto s = host.until([](const Json& j) { return j["my_name"] == "Hosty Renamed"; });
  ASSERT_EQ(s["my_name"], "Hosty Renamed") << s["my_name"].dump();
  EXPECT_EQ(s["my_style"], style);
  host.open_popover();
  host.app->screenshot("share-popover-renamed.png");
}

TEST_F(Sharing, HostFromThePopoverWithClicks) {
  host.start({"--name", "Hosty"});
  host.open_popover();
  host.until([](const Json& s) { return s["spots"].contains("start-hosting"); }, 30s);
  host.app->screenshot("share-popover-start.png");
  ASSERT_TRUE(host.click_drawn("start-hosting"));
  auto h = host.until([](const Json& s) { return s["share"]["hosting"] == true; });
  ASSERT_EQ(h["share"]["hosting"], true) << h.dump();
  EXPECT_EQ(h["share"]["session"]["port"], port);
  h = host.until([](const Json& s) { return s["spots"].contains("leave"); }, 20s);
  host.app->screenshot("share-popover-hosting.png");

  // A guest finds it by its beacon. It remembers another key under the
  // host's name, so the row warns first; "Join anyway" goes on.
  const auto known = guest.home() / ".local/share/Quillmesh/known-hosts.json";
  std::filesystem::create_directories(known.parent_path());
  {
    std::ofstream out(known);
    out << "[\n  {\n    \"name\": \"Hosty\",\n    \"fingerprint\": \"" << std::string(64, 'f') << "\"\n  }\n]";
  }
  guest.start({"--name", "Guesty"});
  guest.open_popover();
  auto g = guest.until([](const Json& s) { return !s["share"]["nearby"].empty(); });
  ASSERT_FALSE(g["share"]["nearby"].empty());
  ASSERT_TRUE(guest.click_drawn("nearby-0"));
  g = guest.until([](const Json& s) { return s["spots"].contains("join-anyway"); }, 30s);
  ASSERT_TRUE(g["spots"].contains("join-anyway"));
  EXPECT_FALSE(g["share"].contains("joining"));  // nothing started before the warning
  guest.app->screenshot("share-popover-changed-host.png");
  ASSERT_TRUE(guest.click_drawn("join-anyway"));
  auto knock = knock_with_same_code("share-popover");
  ASSERT_NE(knock, 0u);
  guest.app->screenshot("share-popover-waiting.png");
  ASSERT_TRUE(host.click_drawn("knock-allow-" + std::to_string(knock)));
  g = guest.until([](const Json& s) { return s["share"].contains("session"); });
  ASSERT_TRUE(g["share"].contains("session"));
  // The name now stands for the key that was let in.
  std::ifstream kin(known);
  std::string kt((std::istreambuf_iterator<char>(kin)), {});
  EXPECT_NE(kt.find(h["share"]["device_key"].get<std::string>()), std::string::npos) << kt;

  // Stop hosting from the popover: the guest loses the host.
  ASSERT_TRUE(host.click_drawn("leave"));
  h = host.until([](const Json& s) { return !s["share"].contains("session"); });
  EXPECT_EQ(h["share_note"], "Left the session. Your copy stays here.");
  // The guest tells it both ways (toasts are held, so the toast is still up
  // however slowly this runs).
  g = guest.until([&](const Json& s) {
    return s["share"]["reconnecting"] == true &&
           s["share_note"].get<std::string>().find("Connection lost. Reconnecting to ") != std::string::npos &&
           toast_starting(s, "Connection lost — reconnecting…");
  });
  EXPECT_TRUE(g["share"]["reconnecting"].get<bool>());
}

// A face key without the per-run seed that starts it: the id and the name,
// which with the style the program keeps for them make the face.
std::string face_of(const Json& key) {
  const std::string k = key.get<std::string>();
  const auto at = k.find(":peer:");
  return at == std::string::npos ? k : k.substr(at);
}

// A guest's note stays the guest's: through the host's restart (which
// reads the canvas back from its file) and the guest's reconnect, and once
// sharing has ended the card still shows the guest's own face, not an
// anonymous one. The host's cards show the host's face to the guest.
TEST_F(Sharing, CardsStayTheirMakersAcrossAHostRestartAndKeepRealFaces) {
  const std::uint32_t knock = host_and_knock();
  ASSERT_NE(knock, 0u);
  ASSERT_TRUE(host.click_drawn("knock-always-" + std::to_string(knock)));
  ASSERT_TRUE(host.click_drawn("knock-allow-" + std::to_string(knock)));
  auto g = guest.until([](const Json& s) { return s["share"].contains("session"); });
  ASSERT_TRUE(g["share"].contains("session")) << g.dump();
  const std::uint32_t gid = g["share"]["session"]["id"];
  auto h = host.until([](const Json& s) { return s["share"]["session"]["peers"].size() == 1; });
  ASSERT_EQ(h["share"]["session"]["peers"].size(), 1u);
  const std::uint32_t hid = h["share"]["session"]["id"];
  const std::string guest_face = face_of(h["share"]["session"]["peers"][0]["face"]);
  EXPECT_NE(guest_face, "offline");
  g = guest.until([](const Json& s) { return s["share"]["session"]["peers"].size() == 1; });
  const std::string host_face = face_of(g["share"]["session"]["peers"][0]["face"]);

  guest.send("share note 100 120 guest-made");
  h = host.until([](const Json& s) { return has_text(s, "guest-made"); });
  auto note_of = [](const Json& s) { return find_node(s, [](const Json& n) { return n["text"] == "guest-made"; }); };
  ASSERT_NE(note_of(h), nullptr);
  EXPECT_EQ((*note_of(h))["owner"], gid);
  EXPECT_EQ(face_of((*note_of(h))["owner_face"]), guest_face);
  // The host's canvas file holds the note before the host dies. (The save
  // that writes it may have started in the frame the note arrived in, before
  // any report showed the note: a count of attempts read afterwards can wait
  // for a save that never comes.)
  auto file_has_note = [&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(host.home() / ".local/share/Quillmesh/workspaces", ec)) {
      if (e.path().extension() != ".json") continue;
      std::ifstream in(e.path(), std::ios::binary);
      if (std::string((std::istreambuf_iterator<char>(in)), {}).find("guest-made") != std::string::npos) return true;
    }
    return false;
  };
  h = host.until([&](const Json& s) { return s["save"]["running"] == false && file_has_note(); });
  ASSERT_TRUE(file_has_note()) << h["save"].dump();

  // The host dies and comes back in its folder, hosting again.
  host.stop(SIGKILL);
  guest.until([](const Json& s) { return s["share"]["reconnecting"] == true; });
  host.start({"--name", "Hosty"});
  h = host.until([](const Json& s) { return s["share"]["hosting"] == true; });
  ASSERT_EQ(h["share"]["hosting"], true) << host.app->stderr_text();
  EXPECT_EQ(h["share"]["session"]["id"], hid);
  g = guest.until([](const Json& s) { return s["share"].contains("session"); });
  ASSERT_TRUE(g["share"].contains("session")) << g.dump();
  EXPECT_EQ(g["share"]["session"]["id"], gid);
  // Both copies agree: the note is the guest's own.
  h = host.until([&](const Json& s) { return s["share"]["session"]["peers"].size() == 1; });
  ASSERT_NE(note_of(h), nullptr);
  EXPECT_EQ((*note_of(h))["owner"], gid);
  EXPECT_EQ(face_of((*note_of(h))["owner_face"]), guest_face);
  g = guest.until([&](const Json& s) {
    auto* n = note_of(s);
    return n && (*n)["owner"] == gid;
  });
  ASSERT_NE(note_of(g), nullptr);
  EXPECT_EQ((*note_of(g))["owner"], gid);
  EXPECT_EQ((*note_of(g))["owner_face"], "");  // the own card shows no owner mark

  // The guest leaves: its note keeps its face on the host, faded.
  guest.open_popover();
  guest.until([](const Json& s) { return s["spots"].contains("leave"); }, 20s);
  ASSERT_TRUE(guest.click_drawn("leave"));
  g = guest.until([](const Json& s) { return !s["share"].contains("session"); });
  h = host.until([](const Json& s) { return s["share"]["session"]["peers"].empty(); });
  EXPECT_EQ(face_of((*note_of(h))["owner_face"]), guest_face);
  host.app->screenshot("share-owner-face-after-leaving.png");
  // On the guest, sharing has ended: the note is this computer's again and
  // the host's cards show the host.
  EXPECT_EQ((*note_of(g))["owner"], 0);
  const Json* hosts = find_node(g, [&](const Json& n) { return n["owner"] == hid; });
  ASSERT_NE(hosts, nullptr) << g.dump();
  EXPECT_EQ(face_of((*hosts)["owner_face"]), host_face);
}

// Escape sequences that broke the terminal emulator once, as one would send
// them in a terminal's output.
std::string csi_with(std::size_t params) {
  std::string s = "\x1b[1";
  for (std::size_t k = 1; k < params; ++k) s += ";1";
  return s + "m";
}

// A participant (a session driven from here, not the program) sends hostile
// bytes as its own terminal card's output and as a late joiner's screen: the
// host program and the other participant's program keep running and go on
// showing what the card prints after them.
TEST_F(Sharing, HostileTerminalOutputFromAParticipantHarmsNoOne) {
  const std::uint32_t knock = host_and_knock();
  ASSERT_NE(knock, 0u);
  ASSERT_TRUE(host.click_drawn("knock-allow-" + std::to_string(knock)));
  auto g = guest.until([](const Json& s) { return s["share"].contains("session"); });
  ASSERT_TRUE(g["share"].contains("session")) << g.dump();

  // The hostile participant knocks and is let in like anyone.
  const auto key = *net::secure::DeviceKey::generate();
  auto pending = net::Session::begin_with(net::SocketAddr(net::IpAddr::loopback(), port), "Mallory", std::nullopt, key);
  ASSERT_TRUE(pending) << pending.error().message;
  auto waiting = std::async(std::launch::async, [p = std::move(*pending)]() mutable { return std::move(p).wait(base::Waker()); });
  auto h = host.until([](const Json& s) { return s["share"]["knocks"].size() == 1; });
  ASSERT_EQ(h["share"]["knocks"].size(), 1u) << h.dump();
  ASSERT_TRUE(host.click_drawn("knock-allow-" + std::to_string(h["share"]["knocks"][0]["id"].get<std::uint32_t>())));
  ASSERT_EQ(waiting.wait_for(scaled(kPatience)), std::future_status::ready);
  auto admitted = waiting.get();
  ASSERT_TRUE(admitted) << admitted.error().message;
  net::Session& bad = admitted->session;

  // Its own terminal card on the host's page.
  h = host.state();
  const std::uint64_t page = h["pages"][0]["id"];
  doc::Node card;
  card.id = 0x7e5700000001;
  card.kind = doc::Kind::Terminal;
  card.name = "Terminal 9";
  card.rect = {{600, 150}, {1300, 590}};
  card.owner = bad.id;
  card.cols = 80;
  card.rows = 24;
  card.status = doc::Status::Running;
  ASSERT_TRUE(bad.send_changes({doc::Change::Upsert{page, card}}));
  auto has_card = [&](const Json& s) { return find_node(s, [&](const Json& n) { return n["id"] == card.id; }); };
  ASSERT_TRUE(host.until(has_card) != nullptr);
  ASSERT_TRUE(guest.until(has_card) != nullptr);

  // Sent as an owner's program output would be: in pieces of up to 64 KiB,
  // cut anywhere.
  std::mt19937 rng(11);
  auto send_output = [&](const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 65536, bytes.size() - at);
      ASSERT_TRUE(bad.send_term(net::TermKind::Output, card.id,
                                std::vector<std::uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + n))));
      at += n;
    }
  };
  auto both_show = [&](const std::string& text) {
    auto shows = [&](const Json& s) { return term_text(s, card.id).find(text) != std::string::npos; };
    for (Side* side : {&host, &guest}) {
      const Json s = side->until(shows);
      ASSERT_FALSE(s.is_null()) << text << ": the program no longer answers\n" << side->app->stderr_text();
      EXPECT_TRUE(shows(s)) << text << " missing from: " << term_text(s, card.id);
    }
  };
  const std::vector<std::pair<std::string, std::string>> attacks = {
      {"csi-17", csi_with(17)},
      {"csi-64", csi_with(64)},
      {"csi-4096", csi_with(4096)},
      {"osc-16m", "\x1b]0;" + std::string(std::size_t(16) << 20, 'x') + "\x07"},
      {"dcs-1m", "\x1bP" + std::string(std::size_t(1) << 20, 'y') + "\x1b\\"},
  };
  for (const auto& [name, bytes] : attacks) {
    SCOPED_TRACE(name);
    send_output("\x1b[H\x1b[2J" + bytes + "after-" + name);
    both_show("after-" + name);
    ASSERT_FALSE(HasFatalFailure());
  }

  // A late joiner's screen, sent to each program: the same path.
  h = host.state();
  g = guest.state();
  for (const Json* s : {&h, &g}) {
    const std::uint32_t to = (*s)["share"]["session"]["id"];
    const std::string snap = csi_with(4096) + "\x1b]2;" + std::string(200000, 't') + "\x1b\\snapshot-ok";
    ASSERT_TRUE(net::send(bad.writer, net::ToServer::Screen{card.id, to, std::vector<std::uint8_t>(snap.begin(), snap.end())}));
  }
  both_show("snapshot-ok");
  ASSERT_FALSE(HasFatalFailure());
  send_output("\r\nstill-here");
  both_show("still-here");
  host.app->screenshot("share-host-after-hostile-terminal.png");
  EXPECT_FALSE(host.app->wait_exit(std::chrono::milliseconds(0)));
  EXPECT_FALSE(guest.app->wait_exit(std::chrono::milliseconds(0)));
}

}  // namespace
