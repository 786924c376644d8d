// Team records, team.json, device-owner, and the team requests against the
// stand-in backend (roles enforced there, proofs checked there).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "account/client.hpp"
#include "account/fake_backend.hpp"
#include "account/team.hpp"
#include "base/file.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using account::json::Json;
using namespace account::team;

// ---- Record readers ---------------------------------------------------------------

const char* kTeam = R"({"id":"t1","name":"Crew","my_role":"owner","extra":1,
  "members":[{"user_id":"u1","name":"Ada","email":"ada@x","role":"owner","avatar":{"seed":"s"}},
             {"user_id":"u2","name":"Bo","email":"bo@x","role":"member"}],
  "devices":[{"user_id":"u1","public_key":"ab","name":"Laptop"}],
  "invites":[{"id":"i1","email":"cy@x","role":"admin"}]})";

// Folds both outcomes into one string, so a table can hold "ok" or the exact error sentence in a
// single column. A successful read gives "ok" whatever the team holds; the values themselves are
// checked in ReadsAFullTeam.
std::string team_error(const std::string& text) {
  auto v = account::json::parse_or_null(text);
  auto t = read_team(v);
  return t ? "ok" : t.error().message;
}

// The text carries an unknown key, `extra`, which the reader must ignore, and a second member with
// no `avatar` key, which must read as an empty optional rather than as an error.
TEST(TeamRecords, ReadsAFullTeam) {
  auto t = read_team(account::json::parse_or_null(kTeam));
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->members.size(), 2u);
  EXPECT_EQ(t->members[0].avatar, (Json{{"seed", "s"}}));
  EXPECT_FALSE(t->members[1].avatar);
  EXPECT_EQ(t->devices[0].public_key, "ab");
  EXPECT_EQ(t->invites[0].role, "admin");
  // A clone has to compare equal by value to the team it was made from.
  auto copy = t->clone();
  EXPECT_EQ(copy, *t);
}

// Pins which shapes a team reply may take and the exact sentence for each refusal. Objects and
// positional arrays are both accepted, but an array must have the full length: five elements where
// TeamView has six is an error. `avatar` may be missing from an object and may hold any of the
// tried JSON kinds, yet a member written as an array still needs a fifth element, null if there is
// no avatar.
TEST(TeamRecords, ReaderTable) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {R"({"id":"t","name":"n","my_role":"r","members":[],"devices":[],"invites":[]})", "ok"},
      {R"({"id":"t","name":"n","my_role":"r","members":[],"devices":[]})", "missing field `invites`"},
      {R"({"my_role":"r","members":[],"devices":[],"invites":[]})", "missing field `id`"},
      {R"({"id":"t","name":"n","members":[],"devices":[],"invites":[]})", "missing field `my_role`"},
      {R"({"id":"t","name":"n","my_role":"r","members":{},"devices":[],"invites":[]})",
       "invalid type: map, expected a sequence"},
      {R"({"id":"t","name":"n","my_role":"r","members":[{"user_id":"u","name":"n","email":null,"role":"r"}],"devices":[],"invites":[]})",
       "invalid type: null, expected a string"},
      {R"({"id":"t","name":"n","my_role":"r","members":[{"user_id":"u","name":"n","email":"e","role":"r","avatar":7}],"devices":[],"invites":[]})",
       "ok"},
      {R"({"id":5,"name":"n","my_role":"r","members":[],"devices":[],"invites":[]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"id":"t","name":true,"my_role":"r","members":[],"devices":[],"invites":[]})",
       "invalid type: boolean `true`, expected a string"},
      {R"(["t","n","r",[],[],[]])", "ok"},
      {R"(["t","n","r",[],[]])", "invalid length 5, expected struct TeamView with 6 elements"},
      {R"(["t","n","r",[],[],[],1])", "invalid length 7, expected fewer elements in array"},
      {R"({"id":"t","name":"n","my_role":"r","members":[],"devices":[["u","k"]],"invites":[]})",
       "invalid length 2, expected struct Device with 3 elements"},
      {R"({"id":"t","name":"n","my_role":"r","members":[["u","n","e","r",null]],"devices":[["u","k","n"]],"invites":[["i","e","r"]]})",
       "ok"},
      {R"({"id":"t","name":"n","my_role":"r","members":[["u","n","e","r"]],"devices":[],"invites":[]})",
       "invalid length 4, expected struct Member with 5 elements"},
      {R"({"id":"t","name":"n","my_role":"r","members":[],"devices":[],"invites":[5]})",
       "invalid type: integer `5`, expected struct SentInvite"},
      {R"("team")", "invalid type: string \"team\", expected struct TeamView"},
      // A reply keeps the last of a repeated key.
      {R"({"id":"t","id":"u","name":"n","my_role":"r","members":[],"devices":[],"invites":[]})", "ok"},
  };
  // The row's text is streamed into the failure message because the rows have no names of their
  // own.
  for (const auto& c : cases) EXPECT_EQ(team_error(c.text), c.error) << c.text;
}

// Lists that arrive on their own go through the same kind of checks as those inside a team: a null
// list is an error, not an empty list, and an error in one element fails the whole read.
TEST(TeamRecords, InvitesAndDevicesLists) {
  auto ok = read_invites(account::json::parse_or_null(
      R"([{"id":"i","team_name":"T","invited_by_name":"A","invited_by_email":"a@x","role":"member"}])"));
  // Stops the test before the dereference below if the read failed.
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].team_name, "T");
  EXPECT_EQ(read_invites(Json(nullptr)).error().message, "invalid type: null, expected a sequence");
  EXPECT_EQ(read_invites(account::json::parse_or_null(R"([{"id":"i"}])")).error().message, "missing field `team_name`");
  EXPECT_EQ(read_devices(account::json::parse_or_null(R"([{"user_id":"u","public_key":1,"name":"n"}])")).error().message,
            "invalid type: integer `1`, expected a string");
}

// ---- team.json --------------------------------------------------------------------

TEST(TeamCache, WritesExactly) {
  // An absent team is written as null and empty lists as [], so all four keys are present even in
  // an empty cache. The text is indented by two spaces and ends without a newline.
  Cache empty{"u1", std::nullopt, {}, {}};
  EXPECT_EQ(cache_to_json(empty), "{\n  \"user_id\": \"u1\",\n  \"team\": null,\n  \"invites\": [],\n  \"devices\": []\n}");

  Cache full;
  full.user_id = "u1";
  // Chosen to exercise the writer: a quote inside the name must be escaped, the ë must stay as
  // plain UTF-8, and the avatar is built with `z` before `a` to show the order it is written in.
  full.team = TeamView{"t1", "Crew \"1\"", "owner",
                       {{"u1", "Zoë", "z@x", "owner", Json{{"z", 1}, {"a", Json::array({true})}}},
                        {"u2", "Bo", "b@x", "member", std::nullopt}},
                       {{"u1", std::string(64, 'a'), "Laptop"}},
                       {{"i1", "c@x", "admin"}}};
  full.invites = {{"i9", "Other", "Al", "al@x", "member"}};
  full.devices = {{"u1", std::string(64, 'a'), "Laptop"}};
  std::string text = cache_to_json(full);
  // Record fields keep a fixed order, while the avatar's keys come out sorted, `a` before `z`. A
  // member without an avatar gets an explicit null instead of losing the key. The raw string is
  // broken twice to splice in the 64-character key.
  const std::string expected = R"({
  "user_id": "u1",
  "team": {
    "id": "t1",
    "name": "Crew \"1\"",
    "my_role": "owner",
    "members": [
      {
        "user_id": "u1",
        "name": "Zoë",
        "email": "z@x",
        "role": "owner",
        "avatar": {
          "a": [
            true
          ],
          "z": 1
        }
      },
      {
        "user_id": "u2",
        "name": "Bo",
        "email": "b@x",
        "role": "member",
        "avatar": null
      }
    ],
    "devices": [
      {
        "user_id": "u1",
        "public_key": ")" + std::string(64, 'a') + R"(",
        "name": "Laptop"
      }
    ],
    "invites": [
      {
        "id": "i1",
        "email": "c@x",
        "role": "admin"
      }
    ]
  },
  "invites": [
    {
      "id": "i9",
      "team_name": "Other",
      "invited_by_name": "Al",
      "invited_by_email": "al@x",
      "role": "member"
    }
  ],
  "devices": [
    {
      "user_id": "u1",
      "public_key": ")" + std::string(64, 'a') + R"(",
      "name": "Laptop"
    }
  ]
})";
  EXPECT_EQ(text, expected);
  // Reading the written text must give back an equal cache, so nothing that equality looks at may
  // be lost on the way through the file.
  EXPECT_EQ(*cache_from_json(text), full);
}

// The file reader is stricter than the reply reader in one way: a repeated record field makes the
// file unreadable, at the top level or inside a member, where a reply keeps the last value.
// Repeats inside an avatar or an unknown key are tolerated. `team`, `devices` and even `user_id`
// may be missing, the last giving an empty id, but `invites` may not. White space around the
// object is fine; other trailing text is not.
TEST(TeamCache, ReaderTable) {
  struct Case {
    const char* text;
    bool readable;
    const char* user_id;
  } cases[] = {
      {R"({"user_id":"u","team":null,"invites":[],"devices":[]})", true, "u"},
      {R"({"user_id":"u","invites":[]})", true, "u"},
      {R"({"invites":[]})", true, ""},
      {R"({"user_id":"u","team":null,"devices":[]})", false, ""},
      {R"({"user_id":"u","invites":[],"invites":[]})", false, ""},
      {R"({"user_id":"u","invites":[],"team":{"id":"t","name":"n","my_role":"r","members":[{"user_id":"u","user_id":"v","name":"n","email":"e","role":"r"}],"devices":[],"invites":[]}})",
       false, ""},
      {R"({"user_id":"u","invites":[],"team":{"id":"t","name":"n","my_role":"r","members":[{"user_id":"u","name":"n","email":"e","role":"r","avatar":{"a":1,"a":2}}],"devices":[],"invites":[]}})",
       true, "u"},
      {R"({"user_id":"u","invites":[],"extra":{"x":1,"x":2}})", true, "u"},
      {R"({"user_id":"u","invites":[]} x)", false, ""},
      {" \r\n\t{\"user_id\":\"u\",\"invites\":[]}\n ", true, "u"},
      {R"([])", false, ""},
  };
  // For unreadable rows the `user_id` column is only a filler, so it is compared only when a cache
  // came back.
  for (const auto& c : cases) {
    auto cache = cache_from_json(c.text);
    EXPECT_EQ(cache.has_value(), c.readable) << c.text;
    if (cache) {
      EXPECT_EQ(cache->user_id, c.user_id);
    }
  }
  // Index 6, counted from zero, is the row whose avatar repeats the key `a`. A row inserted above
  // it shifts the index, and this check would then look at the wrong text.
  auto last_wins = cache_from_json(cases[6].text);
  EXPECT_EQ(last_wins->team->members[0].avatar, (Json{{"a", 2}}));
}

// With false as its first argument the save reports success but writes nothing; with true it also
// has to create the missing `nested` directory. Callers therefore can't take success as proof that
// the file exists.
TEST(TeamCache, SaveAndLoad) {
  fs::path dir = test_support::make_temp_dir("qm-team") / "nested";
  Cache c{"u1", std::nullopt, {}, {{"u1", "k", "n"}}};
  ASSERT_TRUE(save_cache(false, dir, c));
  EXPECT_FALSE(fs::exists(dir / "team.json"));
  ASSERT_TRUE(save_cache(true, dir, c));
  // The mask drops bits outside the read, write and execute groups, leaving exactly mode 0600: the
  // owner may read and write, and nobody else has access.
  EXPECT_EQ((fs::status(dir / "team.json").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(load_cache(dir), c);
  // Valid JSON without the required `invites` field. Loading gives no cache at all, not one that
  // is partly filled.
  ASSERT_TRUE(base::write_file_atomic(dir / "team.json", "{\"user_id\":\"u1\"}"));
  EXPECT_FALSE(load_cache(dir));
  // Removes the parent, because `dir` is the nested directory below the temporary one.
  fs::remove_all(dir.parent_path());
}

// ---- device-owner -----------------------------------------------------------------

TEST(DeviceOwner, Files) {
  auto key = net::secure::DeviceKey::generate();
  ASSERT_TRUE(key);
  std::string hex = key->fingerprint();
  // A leading blank line, indentation before the id and spaces or newlines after the key are all
  // dropped. What must remain is the id on one line and the key on the next.
  auto owner = owner_from_text("\n  user-1\n" + hex + "  \n\n");
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->user_id, "user-1");
  EXPECT_TRUE(owner_matches(*owner, *key));
  // With no device key at hand nothing matches, even when the file itself reads well.
  EXPECT_FALSE(owner_matches(*owner, std::nullopt));
  // An upper-case key is still read as an owner, which is why the result can be dereferenced here,
  // but it doesn't match: the comparison with the fingerprint is case-sensitive.
  std::string upper = hex;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_FALSE(owner_matches(*owner_from_text("user-1\n" + upper), *key));
  // The id may have at most 64 characters: 65 is refused here and 64 is accepted on the next line.
  EXPECT_FALSE(owner_from_text(std::string(65, 'u') + "\n" + hex));
  EXPECT_TRUE(owner_from_text(std::string(64, 'u') + "\n" + hex));
  // One digit too few, then one too many: the key's length has to be exact.
  EXPECT_FALSE(owner_from_text("user-1\n" + hex.substr(1)));
  EXPECT_FALSE(owner_from_text("user-1\n" + hex + "0"));
  // A space can't stand in for the newline between id and key, and a key with no id before it is
  // refused as well.
  EXPECT_FALSE(owner_from_text("user-1 " + hex));
  EXPECT_FALSE(owner_from_text("\n" + hex));

  fs::path dir = test_support::make_temp_dir("qm-team");
  // Two saves that succeed without writing: the first is switched off by its flag, the second has
  // no device key to record. One check afterwards covers both.
  ASSERT_TRUE(save_owner(false, dir, "user-1", *key));
  ASSERT_TRUE(save_owner(true, dir, "user-1", std::nullopt));
  EXPECT_FALSE(fs::exists(dir / "device-owner"));
  ASSERT_TRUE(save_owner(true, dir / "sub", "user-1", *key));
  // The written form is id, newline, key, with no newline at the end, and the missing `sub`
  // directory has been created.
  EXPECT_EQ(*base::read_file(dir / "sub" / "device-owner"), "user-1\n" + hex);
  EXPECT_EQ(read_owner(dir / "sub")->key_hex, hex);
  // The byte 0xff never occurs in valid UTF-8. It replaces the first digit of the key, so the file
  // keeps its usual length and can't be refused on length alone.
  ASSERT_TRUE(base::write_file_atomic(dir / "device-owner", "user-1\n\xff" + hex.substr(1)));
  EXPECT_FALSE(read_owner(dir));
  fs::remove_all(dir);
}

// Covers how the stored flag, the signed-in user, the device-owner file and the current key
// combine into one decision.
TEST(DeviceOwner, StartUpDecisions) {
  auto key = *net::secure::DeviceKey::generate();
  auto other = *net::secure::DeviceKey::generate();
  // Three files against the same current key: the right user and key, another user with this key,
  // and the right user with a key that is no longer the current one.
  Owner mine{"u1", key.fingerprint()};
  Owner someone{"u2", key.fingerprint()};
  Owner old_key{"u1", other.fingerprint()};
  std::optional<std::string> u1 = "u1";
  // With `stored` false the user is passed through and nothing is written. With it true and nobody
  // signed in, the file's owner counts only if its key is the current one, so `mine` gives u1 and
  // `old_key` gives nobody. A signed-in user becomes the owner and is written; a new key is asked
  // for only when an existing file names another user or another key, not when the file is absent.
  struct Case {
    bool stored;
    std::optional<std::string> user;
    std::optional<Owner> file;
    std::optional<std::string> owner;
    bool write, new_key;
  } cases[] = {
      {false, u1, mine, u1, false, false},
      {false, std::nullopt, mine, std::nullopt, false, false},
      {true, std::nullopt, mine, u1, true, false},
      {true, std::nullopt, old_key, std::nullopt, false, false},
      {true, std::nullopt, std::nullopt, std::nullopt, false, false},
      {true, u1, std::nullopt, u1, true, false},
      {true, u1, mine, u1, true, false},
      {true, u1, someone, u1, true, true},
      {true, u1, old_key, u1, true, true},
  };
  // Labels a failure with the row's position, counted from zero, since a row of optionals has no
  // readable text to print.
  int i = 0;
  for (const auto& c : cases) {
    auto d = decide_owner(c.stored, c.user, c.file, key);
    EXPECT_EQ(d.device_owner, c.owner) << i;
    EXPECT_EQ(d.write_owner, c.write) << i;
    EXPECT_EQ(d.new_key, c.new_key) << i;
    ++i;
  }
}

// ---- Team requests ----------------------------------------------------------------

class TeamCalls : public ::testing::Test {
 protected:
  // Runs after each test of this fixture, so anything the backend recorded as a problem fails the
  // test even if the client's own results looked right.
  void TearDown() override { EXPECT_EQ(backend.problems(), std::vector<std::string>{}); }
  account::client::Client client() const {
    auto c = account::client::Client::make(backend.url(), backend.key());
    // Three seconds keeps a stuck request from holding up the run. TransportAndSizeFailures
    // depends on this figure: its delayed reply of 3500 ms has to come later than the timeout.
    c.set_timeout_for_testing(std::chrono::milliseconds(3000));
    return c;
  }
  // Signs in through the real two steps. The code has to be sent first, because it is then picked
  // up from the backend rather than from an email. The check is an EXPECT since gtest's ASSERT
  // macros can't be used in a function that returns a value.
  account::model::Session sign_in(const std::string& email) {
    auto c = client();
    EXPECT_TRUE(c.send_code(email));
    return *c.verify_code(email, *backend.last_code(email));
  }
  // GoogleTest builds a new fixture object for each test, so teams, faults and recorded requests
  // don't carry over from one test to the next.
  fake::Backend backend;
};

TEST_F(TeamCalls, TeamViewAndInvitations) {
  auto ada = sign_in("ada@example.com");
  auto bo = sign_in("bo@example.com");
  auto c = client();
  // Two layers: the outer result says whether the call worked, the inner optional whether there is
  // a team. Having no team is a success.
  EXPECT_EQ(*c.team(ada), std::nullopt);
  // A 200 with an empty body also means no team. The fault is used up by one request, as the later
  // team call gets a normal answer again.
  backend.add_fault({"POST", "/rest/v1/rpc/team_view", 200, ""});
  EXPECT_EQ(*c.team(ada), std::nullopt);
  ASSERT_TRUE(c.create_team(ada, "  Crew  "));
  auto t = c.team(ada);
  // Both layers are checked before the double dereferences below; the message is only read when
  // the call itself failed.
  ASSERT_TRUE(t && *t) << (t ? "" : t.error().message);
  EXPECT_EQ((*t)->name, "Crew");
  EXPECT_EQ((*t)->my_role, "owner");
  // The spaces around the name are already gone in the request, so trimming happens on the
  // client's side.
  EXPECT_EQ(backend.requests_to("/rest/v1/rpc/create_team").back().body, "{\n  \"name\": \"Crew\"\n}");
  EXPECT_EQ(c.create_team(ada, "Again").error().message, "You're already in a team.");
  // A name of spaces alone is nothing once trimmed, and is refused with its own sentence.
  EXPECT_EQ(c.create_team(bo, "   ").error().message, "Give the team a name.");

  // The address is trimmed and lower-cased before it is sent, so the same person typed in two ways
  // leads to one invitation. InviteAgainRevokeAndFailures relies on this.
  ASSERT_TRUE(c.invite(ada, (*t)->id, "  Bo@Example.COM ", "member"));
  auto saved = backend.requests_to("/rest/v1/team_invites").back();
  EXPECT_EQ(saved.body, "{\n  \"email\": \"bo@example.com\",\n  \"role\": \"member\",\n  \"team_id\": \"" + (*t)->id + "\"\n}");
  EXPECT_EQ(backend.emailed_invites().size(), 1u);
  auto invites = c.my_invites(bo);
  ASSERT_TRUE(invites);
  ASSERT_EQ(invites->size(), 1u);
  EXPECT_EQ((*invites)[0].team_name, "Crew");
  EXPECT_EQ((*invites)[0].invited_by_email, "ada@example.com");
  // The same invitation shows up on both sides: in Bo's own list and in the team as Ada sees it.
  EXPECT_EQ((*c.team(ada))->invites.size(), 1u);

  // Unlike the team view, where an empty reply means no team, a null list of invitations is
  // reported as an error. Reader errors reach the caller word for word.
  backend.add_fault({"POST", "/rest/v1/rpc/my_invites", 200, "null"});
  EXPECT_EQ(c.my_invites(bo).error().message, "invalid type: null, expected a sequence");
  backend.add_fault({"POST", "/rest/v1/rpc/team_view", 200, R"({"id":"t","name":"n","members":[],"devices":[],"invites":[]})"});
  EXPECT_EQ(c.team(ada).error().message, "missing field `my_role`");

  // Uses the id from the list fetched before the faults. Accepting gives Bo the invited role,
  // brings the team to two members, and takes the invitation off his list.
  ASSERT_TRUE(c.accept_invite(bo, (*invites)[0].id));
  EXPECT_EQ(backend.role_of(bo.user.id), "member");
  EXPECT_EQ((*c.team(bo))->members.size(), 2u);
  EXPECT_TRUE(c.my_invites(bo)->empty());
  EXPECT_EQ(c.accept_invite(bo, "inv-none").error().message, "That invitation isn't for you, or it was withdrawn.");
}

TEST_F(TeamCalls, ARefreshReusesOneConnection) {
  auto ada = sign_in("ada@example.com");
  backend.make_team(ada.user.id, "Crew");
  auto c = client();
  auto copy = c;  // a job's copy of the client shares the open connections
  // Signing in used other clients and has already left requests behind. This count marks where the
  // three calls under test begin.
  const auto before = backend.requests().size();
  ASSERT_TRUE(c.team(ada));
  ASSERT_TRUE(copy.my_invites(ada));
  ASSERT_TRUE(c.my_devices(ada));
  auto all = backend.requests();
  // Exactly one request per call, which also makes the slice examined below the right one.
  ASSERT_EQ(all.size(), before + 3);
  // The remote port is the client's end of the TCP connection. Separate connections open at the
  // same time would have different ports, so a set of size one shows that all three requests
  // shared one, including the call made through the copy.
  std::set<int> ports;
  for (auto i = before; i < all.size(); ++i) ports.insert(all[i].remote_port);
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(TeamCalls, RolesAreEnforcedByTheBackend) {
  auto ada = sign_in("ada@example.com");
  auto bo = sign_in("bo@example.com");
  auto cy = sign_in("cy@example.com");
  // Team and members are put straight into the backend, so the only role changes it sees through
  // the client are the ones being tested.
  std::string team = backend.make_team(ada.user.id, "Crew");
  backend.add_member(team, bo.user.id, "admin");
  backend.add_member(team, cy.user.id, "member");
  auto c = client();

  // An admin may not change roles. The caller gets a sentence about the unchanged role, and the
  // same request from the owner then succeeds.
  EXPECT_EQ(c.set_role(bo, cy.user.id, "admin").error().message, "Their role didn't change. They may have left the team.");
  ASSERT_TRUE(c.set_role(ada, cy.user.id, "admin"));
  EXPECT_EQ(backend.role_of(cy.user.id), "admin");
  auto patch = backend.requests_to("/rest/v1/team_members").back();
  EXPECT_EQ(patch.body, "{\n  \"role\": \"admin\"\n}");
  // This header asks PostgREST to send back the rows it changed. Without them a change that
  // matched no row would look just like one that worked.
  EXPECT_EQ(patch.header("Prefer"), "return=representation");

  // Depends on the promotion above: Cy is an admin by now, and one admin can't remove another.
  EXPECT_EQ(c.remove_member(bo, cy.user.id).error().message, "They weren't removed: only the owner can remove admins.");
  // The owner cannot leave a team that has members, and is told what to do.
  EXPECT_EQ(c.leave_team(ada).error().message, "Make someone else the owner before you leave.");
  // The refused request must leave Ada's role as it was.
  EXPECT_EQ(backend.role_of(ada.user.id), "owner");
  ASSERT_TRUE(c.leave_team(cy));
  // Leaving addresses the same table as the other member calls, filtered to the caller's own user
  // id.
  EXPECT_EQ(backend.requests_to("/rest/v1/team_members").back().target,
            "/rest/v1/team_members?user_id=eq." + cy.user.id);
  EXPECT_EQ(backend.role_of(cy.user.id), std::nullopt);
  ASSERT_TRUE(c.remove_member(ada, bo.user.id));

  // A 204 carries no rows, so there is no evidence that anyone was removed, and the call reports
  // failure. Revoking an invitation treats the same reply as success.
  backend.add_fault({"DELETE", "/rest/v1/team_members", 204, ""});
  EXPECT_EQ(c.remove_member(ada, "x").error().message, "They weren't removed: only the owner can remove admins.");
  // An expired session takes precedence over the sentence about the unchanged role, as signing in
  // again is what helps here.
  backend.add_fault({"PATCH", "/rest/v1/team_members", 401, R"({"code":"PGRST301","message":"JWT expired"})"});
  EXPECT_EQ(c.set_role(ada, "x", "admin").error().message, "Your session ended. Sign in again.");
}

TEST_F(TeamCalls, InviteAgainRevokeAndFailures) {
  auto ada = sign_in("ada@example.com");
  auto dee = sign_in("dee@example.com");
  std::string team = backend.make_team(ada.user.id, "Crew");
  backend.add_member(team, dee.user.id, "member");
  auto c = client();
  ASSERT_TRUE(c.invite(ada, team, "bo@example.com", "member"));
  // Again: 409, the lookup finds the existing invitation and sends it again.
  ASSERT_TRUE(c.invite(ada, team, "BO@example.com", "member"));
  // Two equal entries show that the second call sent the existing invitation again instead of
  // making another.
  auto emailed = backend.emailed_invites();
  ASSERT_EQ(emailed.size(), 2u);
  EXPECT_EQ(emailed[0], emailed[1]);
  auto lookup = backend.requests_to("/rest/v1/team_invites");
  EXPECT_EQ(lookup.back().method, "GET");
  // The lookup uses the lower-cased address with its @ encoded as %40, and asks for the id alone,
  // which is what sending again needs.
  EXPECT_EQ(lookup.back().target, "/rest/v1/team_invites?select=id&team_id=eq." + team + "&email=eq.bo%40example.com");

  // 409 then a refused lookup: the saved-but-not-emailed sentence, not the 401's.
  backend.add_fault({"GET", "/rest/v1/team_invites", 401, R"({"message":"JWT expired"})"});
  EXPECT_EQ(c.invite(ada, team, "bo@example.com", "member").error().message,
            "The invite was saved, but couldn't be emailed. Try again.");
  // A member may not invite: the backend's refusal, and nothing further is sent.
  auto before = backend.requests().size();
  EXPECT_EQ(c.invite(dee, team, "eve@example.com", "member").error().message, "You don't have permission to do that.");
  // One request more than before: the refused insert, with no lookup and no email call after it.
  EXPECT_EQ(backend.requests().size(), before + 1);
  // The insert was accepted, but the reply has no id to send by email. An empty body and, below,
  // an id that is a number instead of a string end in the same saved-but-not-emailed sentence.
  backend.add_fault({"POST", "/rest/v1/team_invites", 201, ""});
  EXPECT_EQ(c.invite(ada, team, "fay@example.com", "member").error().message,
            "The invite was saved, but couldn't be emailed. Try again.");
  backend.add_fault({"POST", "/rest/v1/team_invites", 201, R"([{"id":5}])"});
  EXPECT_EQ(c.invite(ada, team, "fay@example.com", "member").error().message,
            "The invite was saved, but couldn't be emailed. Try again.");
  // Here the id is known and the email call itself fails. The caller then gets the general
  // sentence for a server error, not the saved-but-not-emailed one.
  backend.add_fault({"POST", "/functions/v1/send-invite", 500, R"({"error":"mailer down"})"});
  EXPECT_EQ(c.invite(ada, team, "gus@example.com", "member").error().message,
            "The quillmesh servers had a problem. Try again in a moment.");

  // Still present, because inviting Bo repeatedly above reused one row.
  auto id = backend.invite_id(team, "bo@example.com");
  ASSERT_TRUE(id);
  // A plain member's revoke deletes nothing: that is a failure, not a success.
  EXPECT_EQ(c.revoke_invite(dee, *id).error().message, "That invite is already gone, or you can't change it.");
  // Confirms that the refused revoke left the invitation in place, so the owner's revoke that
  // follows has something to delete.
  ASSERT_TRUE(backend.invite_id(team, "bo@example.com"));
  ASSERT_TRUE(c.revoke_invite(ada, *id));
  EXPECT_FALSE(backend.invite_id(team, "bo@example.com"));
  EXPECT_EQ(backend.requests_to("/rest/v1/team_invites").back().header("Prefer"), "return=representation");
  backend.add_fault({"DELETE", "/rest/v1/team_invites", 403, R"({"message":"permission denied"})"});
  EXPECT_EQ(c.revoke_invite(ada, "x").error().message, "You don't have permission to do that.");
  backend.add_fault({"DELETE", "/rest/v1/team_invites", 204, ""});
  ASSERT_TRUE(c.revoke_invite(ada, "x"));  // a backend that sends no rows back
  // Ids are percent-encoded in the filter.
  EXPECT_FALSE(c.revoke_invite(ada, "a&b=c"));
  // Left as they are, the & would start a second query parameter and the = would split it into
  // name and value. Encoded as %26 and %3D, the whole id stays inside one filter.
  EXPECT_EQ(backend.requests_to("/rest/v1/team_invites").back().target, "/rest/v1/team_invites?id=eq.a%26b%3Dc");
}

TEST_F(TeamCalls, TransportAndSizeFailures) {
  auto ada = sign_in("ada@example.com");
  auto c = client();
  auto patient = c;
  // The longer limit is there so that the first failure can't be a timeout. It is set on a copy
  // and must not reach `c`, which needs its three seconds for the delayed reply below.
  patient.set_timeout_for_testing(std::chrono::seconds(30));
  // The last value is one more than 10 MiB: 10 * 1024 * 1024 + 1 = 10485761. The caller sees the
  // same sentence as for a server that can't be reached.
  backend.add_fault({"POST", "/rest/v1/rpc/team_view", 200, "", "application/json", {}, {}, 10u * 1024 * 1024 + 1});
  EXPECT_EQ(patient.team(ada).error().message, "Couldn't reach the quillmesh servers. Check your internet connection.");
  // The delay of 3500 ms passes the fixture's limit of 3000 ms by half a second, and a timeout has
  // a sentence of its own.
  backend.add_fault({"POST", "/rest/v1/rpc/my_invites", 200, "[]", "application/json", std::chrono::milliseconds(3500)});
  EXPECT_EQ(c.my_invites(ada).error().message, "The quillmesh servers took too long to answer. Try again.");
  backend.add_fault({"POST", "/rest/v1/rpc/accept_invite", 401, R"({"message":"JWT expired"})"});
  EXPECT_EQ(c.accept_invite(ada, "i").error().message, "Your session ended. Sign in again.");
}

TEST_F(TeamCalls, RegisterThisComputer) {
  auto ada = sign_in("ada@example.com");
  auto c = client();
  auto key = *net::secure::DeviceKey::generate();
  auto server = c.device_proof_key(ada);
  ASSERT_TRUE(server) << server.error().message;
  // The backend's proof key has to arrive unchanged, since each proof below is made against it.
  EXPECT_EQ(net::secure::hex(*server), backend.proof_public_key());

  // Proves possession of `k` to the server and registers it in one go. The same `ts` goes into the
  // proof and into the request; if they differed, the backend's check would fail.
  auto register_with = [&](const net::secure::DeviceKey& k, std::uint64_t ts) {
    net::secure::Key32 theirs{};
    // Copies the whole of `server` into a 32-byte array without a bound of its own, so it needs a
    // key of at most that length. ProofKeyReplies shows keys that are a byte too short or too long
    // being refused earlier.
    std::copy(server->begin(), server->end(), theirs.begin());
    auto proof = k.prove(theirs, ada.user.id, ts);
    EXPECT_TRUE(proof);
    return c.register_device(ada, k.fingerprint(), "Ada's laptop", ts, *proof);
  };
  std::uint64_t now = account::client::unix_now();
  ASSERT_TRUE(register_with(key, now));
  auto post = backend.requests_to("/functions/v1/register-device").back();
  // The time is sent as a bare JSON number, and the newline right after it shows that it is the
  // last key. With `mac` first, this fits the sorted order of the other request bodies.
  EXPECT_NE(post.body.find("\"ts\": " + std::to_string(now) + "\n"), std::string::npos);
  EXPECT_TRUE(post.body.starts_with("{\n  \"mac\": "));
  auto mine = c.my_devices(ada);
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].public_key, key.fingerprint());
  EXPECT_EQ((*mine)[0].name, "Ada's laptop");

  // A proof for another time does not pass the backend's check.
  auto wrong = c.register_device(ada, key.fingerprint(), "x", now, std::string(64, '0'));
  EXPECT_EQ(wrong.error().message, "The proof doesn't match this Mac's key.");

  // Forgotten at sign-out: registering the same key again is refused.
  ASSERT_TRUE(c.forget_device(ada, key.fingerprint()));
  // The backend's list is empty after forgetting, yet it remembers the key: the next line shows
  // that removal is permanent for that key, even with a valid proof.
  EXPECT_TRUE(backend.device_keys(ada.user.id).empty());
  EXPECT_NE(register_with(key, now).error().message.find("removed from your account"), std::string::npos);

  // The limit is lowered to one so that two registrations reach it. New keys are generated because
  // the first one is now refused for another reason. The sentence still says 20, so that number is
  // fixed text and doesn't follow the limit.
  backend.set_device_limit(1);
  ASSERT_TRUE(register_with(*net::secure::DeviceKey::generate(), now));
  EXPECT_NE(register_with(*net::secure::DeviceKey::generate(), now).error().message.find("20 Macs registered"),
            std::string::npos);
}

TEST_F(TeamCalls, ProofKeyReplies) {
  auto ada = sign_in("ada@example.com");
  auto c = client();
  std::string lower = backend.proof_public_key(), upper = lower;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // An upper-case reply decodes to the same 32 bytes, and hex() prints them in lower case, hence
  // the comparison with `lower`.
  backend.add_fault({"GET", "/functions/v1/register-device", 200, Json{{"public_key", upper}}.dump()});
  EXPECT_EQ(net::secure::hex(*c.device_proof_key(ada)), lower);
  const std::string unavailable = "Device registration isn't available right now.";
  // Keys of 62 and 66 digits, a digit outside the hex range, bodies that aren't an object, and
  // values that aren't usable text all end in the one sentence, so no half-read key is returned.
  for (std::string body : {Json{{"public_key", lower.substr(2)}}.dump(), Json{{"public_key", lower + "00"}}.dump(),
                           Json{{"public_key", "g" + lower.substr(1)}}.dump(), std::string("null"), std::string("[]"),
                           Json{{"public_key", ""}}.dump(), Json{{"public_key", 5}}.dump()}) {
    backend.add_fault({"GET", "/functions/v1/register-device", 200, body});
    EXPECT_EQ(c.device_proof_key(ada).error().message, unavailable) << body;
  }
  // The status is judged before the body: a 503 with an HTML page gives the server-error sentence,
  // not the one for an unusable key.
  backend.add_fault({"GET", "/functions/v1/register-device", 503, "<html>down</html>", "text/html"});
  EXPECT_EQ(c.device_proof_key(ada).error().message, "The quillmesh servers had a problem. Try again in a moment.");
}

TEST_F(TeamCalls, MyDevicesEncodesTheUserId) {
  auto ada = sign_in("ada@example.com");
  auto odd = ada;
  // A space, a slash and a letter outside ASCII. They become %20, %2F and %C3%BC, the last being
  // the two UTF-8 bytes of ü.
  odd.user.id = "a b/ü";
  auto c = client();
  // No matching rows is a success with an empty list, not an error.
  EXPECT_TRUE(c.my_devices(odd)->empty());
  EXPECT_EQ(backend.requests_to("/rest/v1/devices").back().target,
            "/rest/v1/devices?select=user_id,public_key,name&user_id=eq.a%20b%2F%C3%BC");
  backend.add_fault({"GET", "/rest/v1/devices", 401, R"({"message":"JWT expired"})"});
  EXPECT_EQ(c.my_devices(ada).error().message, "Your session ended. Sign in again.");
}

}  // namespace

namespace {

TEST(TeamLookups, KeysAndTeammates) {
  auto k1 = *net::secure::DeviceKey::generate();
  auto k2 = *net::secure::DeviceKey::generate();
  std::string upper = k2.fingerprint();
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Five devices for one member: a good key, one cut to 62 digits, one that is no key at all, one
  // whose user isn't in the team, and the second key again in upper case.
  TeamView t{"t", "Crew", "owner",
             {{"u1", "Ada", "ada@x", "owner", std::nullopt}},
             {{"u1", k1.fingerprint(), "Laptop"},
              {"u1", k1.fingerprint().substr(2), "Short"},
              {"u1", "abc", "Odd"},
              {"u9", k2.fingerprint(), "Stranger's"},
              {"u1", upper, "Upper"}},
             {}};
  auto keys = team_keys(t);
  // The two malformed entries are skipped and three remain, in device order. The second key counts
  // twice: repeats are kept, upper case is readable here, and the owner doesn't have to be a
  // member.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], k1.public_key);
  EXPECT_EQ(keys[1], k2.public_key);
  EXPECT_TRUE(team_keys(std::nullopt).empty());
  // Goes from fingerprint to device to member. A device entry alone isn't enough; its user must be
  // in the member list too.
  EXPECT_EQ(teammate_user(t, k1.fingerprint()), "u1");
  EXPECT_EQ(teammate_user(t, k2.fingerprint()), std::nullopt);  // no such member
  EXPECT_EQ(teammate(t, k1.public_key)->email, "ada@x");
  EXPECT_FALSE(teammate(t, k2.public_key));  // its lower-case entry names no member; upper case never matches
  EXPECT_FALSE(teammate(std::nullopt, k1.public_key));
}

// Only the first word counts, after leading spaces, and it must be exactly a known agent name. A
// full path, different case, an empty command or another program all fall back to "custom".
TEST(UsageEvents, AgentOfCommand) {
  EXPECT_EQ(account::model::agent_of("claude --resume x"), "claude");
  EXPECT_EQ(account::model::agent_of("  cursor-agent"), "cursor-agent");
  EXPECT_EQ(account::model::agent_of("/usr/local/bin/claude"), "custom");
  EXPECT_EQ(account::model::agent_of("Claude"), "custom");
  EXPECT_EQ(account::model::agent_of(""), "custom");
  EXPECT_EQ(account::model::agent_of("vim"), "custom");
}

}  // namespace
