// Encoders, error sentences, session and user records, PKCE and the callback page.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "account/client.hpp"
#include "account/encode.hpp"
#include "account/error.hpp"
#include "account/json.hpp"
#include "account/model.hpp"
#include "account/oauth.hpp"

namespace {

using account::json::Json;
namespace enc = account::encode;

// Pins the exact output of the account code's helpers, with no backend involved. Text encoders
// come first, since the sign-in address, the PKCE values and the callback query are built from
// them. After that come the sentence chosen for a server error, the session built from a sign-in
// reply, and the JSON read and written for users, profiles and events. Expiry is computed from a
// time passed in by the test, so those results don't depend on the clock. The tests share no
// state, and only the authorize address test opens sockets, for its loopback listeners.
TEST(Encode, PercentEncode) {
  EXPECT_EQ(enc::percent_encode("a b/c"), "a%20b%2Fc");
  // Text is encoded byte by byte, so the two UTF-8 bytes of é become two escapes.
  EXPECT_EQ(enc::percent_encode("\xC3\xA9"), "%C3%A9");
  // These characters are unreserved in addresses and must pass through as they are.
  EXPECT_EQ(enc::percent_encode("~-._AZaz09"), "~-._AZaz09");
  EXPECT_EQ(enc::percent_encode(""), "");
  // A plus sign has to be escaped, because the decoder below turns a bare one into a space.
  EXPECT_EQ(enc::percent_encode("a+b@c=d&e"), "a%2Bb%40c%3Dd%26e");
}

TEST(Encode, PercentDecode) {
  // Broken escapes are kept as text instead of failing: "%4" is cut short and "%4g" has a digit
  // that isn't hex. "%FF" is a well-formed escape, but its byte isn't valid UTF-8, so it becomes
  // the replacement character U+FFFD.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a+b", "a b"},         {"%2f%2F", "//"},     {"100%", "100%"},     {"%4", "%4"},
      {"%zz1", "%zz1"},       {"%4g", "%4g"},       {"%C3%A9", "\xC3\xA9"}, {"%FF", "\xEF\xBF\xBD"},
      {"x%20y", "x y"},       {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(enc::percent_decode(c.in), c.out) << c.in;
}

TEST(Encode, QueryParams) {
  using P = std::vector<std::pair<std::string, std::string>>;
  // Only the first equals sign splits a pair, so error keeps "a=b". A piece without one, such as
  // flag, is dropped.
  EXPECT_EQ(enc::query_params("/callback?code=x%20y&flag&error=a=b"), (P{{"code", "x y"}, {"error", "a=b"}}));
  EXPECT_EQ(enc::query_params("/callback"), P{});
  // An empty name is kept as long as the equals sign is there.
  EXPECT_EQ(enc::query_params("/?=v"), (P{{"", "v"}}));
  // Repeated names are all kept in their order, and the empty pieces after the last ampersands are
  // skipped.
  EXPECT_EQ(enc::query_params("/?a=1&a=2&&"), (P{{"a", "1"}, {"a", "2"}}));
}

TEST(Encode, Base64Url) {
  // 48 bytes are 16 full groups of three, giving 64 characters. 32 bytes are ten groups, 40
  // characters, plus two bytes that need three more: 43 without padding. The PKCE tests below
  // expect the same lengths.
  std::vector<std::uint8_t> b48(48, 0xFB), b32(32, 0xFF);
  EXPECT_EQ(enc::base64url(b48).size(), 64u);
  EXPECT_EQ(enc::base64url(b32).size(), 43u);
  EXPECT_EQ(enc::base64url(std::span<const std::uint8_t>()), "");
  EXPECT_EQ(enc::base64url(b32).find('='), std::string::npos);
  const std::uint8_t foob[] = {'f', 'o', 'o', 'b'};
  // The fourth byte takes two characters, "Yg", and the usual "==" after them is left out.
  EXPECT_EQ(enc::base64url(foob), "Zm9vYg");
  const std::uint8_t specials[] = {0xFB, 0xFF};
  // The bits split into 62, 63 and 60. The first two are where the URL alphabet differs from plain
  // Base64: "-" and "_" instead of "+" and "/".
  EXPECT_EQ(enc::base64url(specials), "-_8");
}

TEST(Encode, TrimAndLower) {
  // Trimming covers Unicode white space of several bytes, while the space between the letters
  // stays.
  EXPECT_EQ(enc::trim(" \t\n a b \xE2\x80\x83"), "a b");  // U+2003 em space
  EXPECT_EQ(enc::trim("   "), "");
  EXPECT_EQ(enc::to_lower("Ada@EXAMPLE.com"), "ada@example.com");
  // Lowering works beyond ASCII: É is turned into é.
  EXPECT_EQ(enc::to_lower("\xC3\x89MILE"), "\xC3\xA9mile");
}

// ---- Error sentences ----------------------------------------------------------

TEST(ErrorSentences, Table) {
  const std::string wrong = "That code is wrong or has expired. Check the latest email or send a new code.";
  const std::string bad_email = "That email address doesn't look right.";
  const std::string generic = "Something went wrong. Try again.";
  const std::string server = "The quillmesh servers had a problem. Try again in a moment.";
  const std::string many = "Too many attempts. Wait a minute and try again.";
  // A known error_code decides before the status does: user_banned gives its own sentence even at
  // 500. Codes are matched with their case, so "OTP_EXPIRED" is unknown and the server's text is
  // shown. That text comes from msg, or from message when msg isn't a string, and
  // error_description goes before error. For validation_failed, a text that mentions email in any
  // case gets the address sentence. When nothing usable is left, the status picks a general one.
  struct Case {
    int status;
    const char* body;
    std::string sentence;
  } cases[] = {
      {400, R"({"error_code":"otp_expired","msg":"anything"})", wrong},
      {422, R"({"error_code":"validation_failed","msg":"Unable to validate EMAIL address"})", bad_email},
      {422, R"({"error_code":"validation_failed","msg":"Password should be longer"})", "Password should be longer"},
      {400, R"({"error_code":"email_address_invalid"})", generic},
      {500, R"({"error_code":"email_address_invalid"})", server},
      {429, R"({"error_code":"over_email_send_rate_limit","msg":"x"})",
       "A code was sent moments ago. Wait a minute before asking for another."},
      {429, R"({"msg":"slow down"})", many},
      {500, R"({"error_code":"user_banned"})", "This account has been suspended."},
      {503, "<html>bad gateway</html>", server},
      {409, "", generic},
      {404, R"({"msg":5,"message":"no such row"})", "no such row"},
      {400, R"({"error_code":"OTP_EXPIRED","msg":"kept"})", "kept"},
      {400, R"(["error_code","otp_expired"])", generic},
      {400, R"("otp_expired")", generic},
      {400, R"({"error_code":"refresh_token_already_used","msg":"x"})", "Your session ended. Sign in again."},
      {400, R"({"error_code":"flow_state_expired"})", "Sign-in took too long to finish. Try again."},
      {400, R"({"error_code":"provider_disabled"})", "This sign-in method isn't available yet. Try another one."},
      {403, R"({"error_code":"signup_disabled"})", "New sign-ups are paused right now."},
      {401, R"({"error_description":"desc","error":"err"})", "desc"},
      {401, R"({"error":"err"})", "err"},
      {400, R"({"error_code":"over_request_rate_limit"})", many},
      // Server texts about the backend's insides give a plain sentence instead.
      {401, R"({"message":"Invalid API key"})", generic},
      {401, R"({"code":"PGRST301","message":"JWT expired"})", "Your session ended. Sign in again."},
      {401, R"({"message":"Invalid JWT"})", "Your session ended. Sign in again."},
      {403, R"({"message":"new row violates row-level security policy for table \"team_invites\""})",
       "You don't have permission to do that."},
      {403, R"({"message":"permission denied for table teams"})", "You don't have permission to do that."},
      {400, R"({"code":"22P02","message":"invalid input syntax for type uuid: \"x\""})", generic},
      {404, R"({"message":"relation \"public.teamz\" does not exist"})", generic},
      {400, R"({"error":"This Mac was removed from your account. Sign out and back in to add it again."})",
       "This Mac was removed from your account. Sign out and back in to add it again."},
  };
  for (const auto& c : cases) {
    // HTML and empty bodies take the same path as JSON ones: parse_or_null hides the parse
    // failure, and the status alone then selects the sentence.
    auto e = account::error::api_error(static_cast<std::uint16_t>(c.status), account::json::parse_or_null(c.body));
    EXPECT_EQ(e.message, c.sentence) << c.status << " " << c.body;
  }
}

// ---- Session record -----------------------------------------------------------

Json reply(Json user, Json extra = Json::object()) {
  // Holds just what session_from requires: two token strings and a user. Each test varies the user
  // or adds top-level fields.
  Json r = {{"access_token", "at"}, {"refresh_token", "rt"}, {"user", std::move(user)}};
  // Extra fields are set last, so they would replace a default of the same name.
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

TEST(SessionFrom, Expiry) {
  const std::uint64_t now = 1'800'000'000;
  Json user = {{"id", "u1"}};
  // An absolute expires_at wins over expires_in, even here where it lies before now.
  EXPECT_EQ(account::client::session_from(reply(user, {{"expires_at", 1700000000}, {"expires_in", 60}}), now)->expires_at,
            1700000000u);
  // Without expires_at the lifetime counts from the time passed in: 1800000060.
  EXPECT_EQ(account::client::session_from(reply(user, {{"expires_in", 60}}), now)->expires_at, now + 60);
  // With neither field given, the session is taken to last one hour.
  EXPECT_EQ(account::client::session_from(reply(user), now)->expires_at, now + 3600);
  // A fractional time is treated as missing, not rounded, so expires_in is used.
  EXPECT_EQ(account::client::session_from(reply(user, {{"expires_at", 1700000000.5}, {"expires_in", 60}}), now)->expires_at,
            now + 60);
  // A negative time is treated as missing too, and as no expires_in follows, the one-hour default
  // applies.
  EXPECT_EQ(account::client::session_from(reply(user, {{"expires_at", -5}}), now)->expires_at, now + 3600);
}

TEST(SessionFrom, Names) {
  const std::uint64_t now = 1;
  auto name_of = [&](Json user) { return account::client::session_from(reply(std::move(user)), now)->user.name; };
  // A blank full_name is passed over, but the name that is chosen keeps its leading space:
  // blankness is tested on trimmed text, the value isn't trimmed.
  EXPECT_EQ(name_of({{"id", "u"}, {"user_metadata", {{"full_name", "   "}, {"name", " Ada"}}}}), " Ada");
  // A user_name that isn't a string is ignored, and the part of the address before the @ is used.
  EXPECT_EQ(name_of({{"id", "u"}, {"email", "ada@example.com"}, {"user_metadata", {{"user_name", 5}}}}), "ada");
  // An address without an @ is taken whole; with no address either, the name is empty and the
  // session is still valid.
  EXPECT_EQ(name_of({{"id", "u"}, {"email", "plain"}}), "plain");
  EXPECT_EQ(name_of({{"id", "u"}}), "");
  EXPECT_EQ(name_of({{"id", "u"}, {"user_metadata", {{"full_name", "Ada L"}, {"name", "x"}}}}), "Ada L");
}

TEST(SessionFrom, ProviderAndFailures) {
  auto s = account::client::session_from(reply({{"id", "u"}}), 1);
  // A missing provider is read as "email", while the present but empty one below stays empty.
  EXPECT_EQ(s->user.provider, "email");
  EXPECT_FALSE(s->user.email);
  s = account::client::session_from(
      reply({{"id", "u"}, {"app_metadata", {{"provider", ""}}}, {"user_metadata", {{"avatar_url", "https://a/b.png"}}}}), 1);
  EXPECT_EQ(s->user.provider, "");
  EXPECT_EQ(s->user.avatar_url, "https://a/b.png");
  const std::string incomplete = "Sign-in didn't finish. Try again.";
  // The user is missing here, a token has the wrong type next, and then the whole reply is null.
  // All of these give the same sentence, so the caller needn't tell them apart.
  EXPECT_EQ(account::client::session_from(Json{{"access_token", "a"}, {"refresh_token", "r"}}, 1).error().message, incomplete);
  EXPECT_EQ(account::client::session_from(Json{{"access_token", 1}, {"refresh_token", "r"}, {"user", {{"id", "u"}}}}, 1)
                .error().message,
            incomplete);
  EXPECT_EQ(account::client::session_from(Json(nullptr), 1).error().message, incomplete);
  // The fields must be present and strings, but they may be empty.
  auto empty = account::client::session_from(Json{{"access_token", ""}, {"refresh_token", ""}, {"user", {{"id", ""}}}}, 1);
  ASSERT_TRUE(empty);
}

// ---- account.json ---------------------------------------------------------------

TEST(UserJson, WritesFieldOrderAndNulls) {
  account::model::User u{"id-1", std::nullopt, "Ada", std::nullopt, "github"};
  std::string text = account::model::user_to_json(u);
  // Fields come in a fixed order that isn't alphabetical, and missing optional values are written
  // as null instead of being left out.
  EXPECT_EQ(text,
            "{\n  \"id\": \"id-1\",\n  \"email\": null,\n  \"name\": \"Ada\",\n  \"avatar_url\": null,\n"
            "  \"provider\": \"github\"\n}");
  EXPECT_EQ(*account::model::user_from_json(text), u);
  // Quotes and non-ASCII letters must survive writing and reading back.
  account::model::User full{"i", "a@b.c", "Zoë \"Z\"", "https://x/y", "email"};
  EXPECT_EQ(*account::model::user_from_json(account::model::user_to_json(full)), full);
}

TEST(UserJson, ReaderRules) {
  // Unknown fields and any field order are accepted. The fields id, name and provider are
  // required; email may be null or absent but not a number. A repeated field is refused instead of
  // letting one of the two values win, and so is text after the closing brace.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"id":"i","name":"n","provider":"p","extra":[1]})", true},
      {R"({"provider":"p","name":"n","id":"i"})", true},
      {R"({"id":"i","name":"n"})", false},
      {R"({"id":"i","name":"n","provider":"p","id":"j"})", false},
      {R"({"id":"i","name":"n","provider":5})", false},
      {R"({"id":"i","name":"n","provider":"p","email":3})", false},
      {R"({"id":"i","name":"n","provider":"p","email":null})", true},
      {R"({"id":"i","name":"n","provider":"p"} x)", false},
      {R"([])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(account::model::user_from_json(c.text).has_value(), c.ok) << c.text;
}

TEST(Json, DepthIsCapped) {
  // Refusing such input keeps nesting depth from being decided by whoever wrote the text. The cap
  // lies somewhere between 200 levels, which must still parse, and 100000.
  std::string deep(100000, '[');
  EXPECT_FALSE(account::json::parse(deep + std::string(100000, ']')));
  EXPECT_TRUE(account::json::parse(std::string(200, '[') + std::string(200, ']')));
}

TEST(Json, ReaderMessages) {
  using account::json::invalid_type;
  EXPECT_EQ(invalid_type(Json(nullptr), "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(invalid_type(Json(5), "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_type(Json(-5), "a string"), "invalid type: integer `-5`, expected a string");
  EXPECT_EQ(invalid_type(Json(1.5), "a string"), "invalid type: floating point `1.5`, expected a string");
  // A whole-number float keeps its ".0", so the message still tells it apart from an integer.
  EXPECT_EQ(invalid_type(Json(2.0), "a string"), "invalid type: floating point `2.0`, expected a string");
  EXPECT_EQ(invalid_type(Json(true), "a string"), "invalid type: boolean `true`, expected a string");
  // Strings are quoted and escaped inside the message, while arrays and objects are only named by
  // kind, without their contents.
  EXPECT_EQ(invalid_type(Json("a\"b"), "x"), "invalid type: string \"a\\\"b\", expected x");
  EXPECT_EQ(invalid_type(Json::array(), "x"), "invalid type: sequence, expected x");
  EXPECT_EQ(invalid_type(Json::object(), "x"), "invalid type: map, expected x");
}

// ---- Profile and events on the wire --------------------------------------------

TEST(Wire, ProfileUpdateAndEvents) {
  // Fields that aren't set are left out, not written as null, so an update carries no value for
  // them.
  account::model::ProfileUpdate only_seen;
  only_seen.last_seen_at = "now";
  EXPECT_EQ(account::model::profile_update_json(only_seen), "{\n  \"last_seen_at\": \"now\"\n}");
  EXPECT_EQ(account::model::profile_update_json({}), "{}");
  account::model::ProfileUpdate all;
  // The keys inside avatar come out sorted, a before z, whereas the outer fields keep their own
  // fixed order, with display_name before arch.
  all.avatar = Json{{"z", 1}, {"a", 2}};
  all.display_name = "Ada";
  all.arch = "x86_64";
  EXPECT_EQ(account::model::profile_update_json(all),
            "{\n  \"display_name\": \"Ada\",\n  \"arch\": \"x86_64\",\n  \"avatar\": {\n    \"a\": 2,\n    \"z\": 1\n  }\n}");
  // Each event keeps the order name, props, app_version, with the keys inside props sorted. Empty
  // props are still written, as an empty object.
  std::vector<account::model::Event> events = {{"app.launched", Json::object(), "0.2.1"},
                                               {"x", Json{{"b", true}, {"a", "k"}}, "0.2.1"}};
  EXPECT_EQ(account::model::events_json(events),
            "[\n  {\n    \"name\": \"app.launched\",\n    \"props\": {},\n    \"app_version\": \"0.2.1\"\n  },\n"
            "  {\n    \"name\": \"x\",\n    \"props\": {\n      \"a\": \"k\",\n      \"b\": true\n    },\n"
            "    \"app_version\": \"0.2.1\"\n  }\n]");
}

TEST(Wire, ProfileRowReader) {
  // The document lives only inside this lambda, so the profile it returns must hold its own values
  // and not point back into it.
  auto read = [](const char* text) {
    auto doc = account::json::parse(text);
    return account::model::profile_from_json(*doc, doc->value);
  };
  // A null field reads the same as an absent one, and unknown fields are skipped.
  auto p = read(R"({"display_name":null,"onboarded_at":"2026-01-01","other":1})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->display_name);
  EXPECT_EQ(p->onboarded_at, "2026-01-01");
  EXPECT_FALSE(p->avatar);
  EXPECT_EQ(read(R"({"display_name":5})").error().message, "invalid type: integer `5`, expected a string");
  // A repeated field is an error that names it, so neither value is silently preferred.
  EXPECT_EQ(read(R"({"display_name":"a","display_name":"b"})").error().message, "duplicate field `display_name`");
  EXPECT_EQ(read(R"({"avatar":{"seed":"x"}})")->avatar, (Json{{"seed", "x"}}));
}

// ---- PKCE and the callback page ---------------------------------------------------

TEST(Pkce, VerifierAndChallenge) {
  auto v1 = account::oauth::make_verifier();
  // Two verifiers are made to show that each call gives a new value; a constant would pass the
  // other checks.
  auto v2 = account::oauth::make_verifier();
  ASSERT_TRUE(v1 && v2);
  // RFC 7636 allows 43 to 128 characters, so 64 is within its range.
  EXPECT_EQ(v1->size(), 64u);
  EXPECT_NE(*v1, *v2);
  auto alphabet_only = [](const std::string& s) {
    return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
  };
  EXPECT_TRUE(alphabet_only(*v1));
  std::string c = account::oauth::challenge(*v1);
  EXPECT_EQ(c.size(), 43u);
  EXPECT_TRUE(alphabet_only(c));
  // Rebuilds the challenge with OpenSSL directly. The hash is taken over the 64 characters of the
  // verifier as text, not over bytes decoded from it, and its 32 bytes encode to 43 characters.
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(v1->data()), v1->size(), digest);
  EXPECT_EQ(c, enc::base64url(digest));
  // RFC 7636 appendix B.
  EXPECT_EQ(account::oauth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, AuthorizeAddress) {
  // All trailing slashes must go, or the expected address would have extra ones before "auth".
  auto client = account::client::Client::make("https://backend.example///", "k");
  // Both flows are kept alive together, so their listeners must hold different ports. Each flow
  // also has its own verifier.
  auto a = client.begin_oauth(account::oauth::Provider::Google);
  auto b = client.begin_oauth(account::oauth::Provider::GitHub);
  ASSERT_TRUE(a && b);
  std::string port = std::to_string(a->listener.port());
  // The return address is a value inside a query, so its colons and slashes are escaped. The port
  // and the challenge differ on each run and are therefore taken from the flow.
  std::string expected_prefix = "https://backend.example/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A" +
                                port + "%2Fcallback&code_challenge=" + account::oauth::challenge(a->verifier);
  EXPECT_EQ(a->url, expected_prefix + "&code_challenge_method=s256");
  EXPECT_TRUE(b->url.starts_with("https://backend.example/auth/v1/authorize?provider=github&"));
  EXPECT_NE(a->listener.port(), b->listener.port());
  EXPECT_NE(a->verifier, b->verifier);
}

TEST(CallbackPage, ExactBytes) {
  // The é checks that the length is counted in bytes: it is one letter but adds two to
  // Content-Length. Counting letters would make the browser stop reading before the end of the
  // page.
  std::string page = account::oauth::callback_page("Title é", "Detail");
  std::string html =
      "<!doctype html><meta charset=utf-8><title>quillmesh</title><body style=\"background:#171413;color:#f3efec;"
      "font:15px -apple-system,system-ui,sans-serif;display:grid;place-items:center;height:100vh;margin:0\">"
      "<div style=\"text-align:center\"><div style=\"font-size:20px;font-weight:600;margin-bottom:8px\">Title é</div>"
      "<div style=\"color:#a8a09b\">Detail</div></div>";
  EXPECT_EQ(page, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html);
}

TEST(ClientBase, TrailingSlashes) {
  EXPECT_EQ(account::client::Client::make("https://a.example/", "k").base(), "https://a.example");
  EXPECT_EQ(account::client::Client::make("https://a.example///", "k").base(), "https://a.example");
  EXPECT_EQ(account::client::Client::make("https://a.example", "k").base(), "https://a.example");
  // An address made only of slashes is trimmed down to nothing.
  EXPECT_EQ(account::client::Client::make("///", "k").base(), "");
}

}  // namespace
