/*
 * Turns an error reply or a transport failure into a base::Error holding one sentence to show.
 * api_error looks for a known code in the body first, then falls back on the status and the
 * server's own message, which internal_message may swap for a plain sentence. The error kind of a
 * fixed sentence picked from a reply comes from kind_of, which compares the sentence itself, so
 * wording and kind are tied together.
 */
#include "account/error.hpp"

#include <array>
#include <optional>
#include <utility>

#include "account/encode.hpp"

namespace account::error {
namespace {

struct Known {
  std::string_view code;
  std::string_view sentence;
  bool needs_email;  // only when the server's message mentions "email"
};

constexpr std::string_view kWrongCode =
    "That code is wrong or has expired. Check the latest email or send a new code.";
constexpr std::string_view kBadEmail = "That email address doesn't look right.";
constexpr std::string_view kMethodOff = "This sign-in method isn't available yet. Try another one.";
constexpr std::string_view kTooSlow = "Sign-in took too long to finish. Try again.";
constexpr std::string_view kTooMany = "Too many attempts. Wait a minute and try again.";

// The size is written out: a seventeenth row needs a new number, and too large a number would add
// rows with an empty code, which an empty error_code would match.
constexpr std::array<Known, 16> kKnown = {{
    {"otp_expired", kWrongCode, false},
    {"user_banned", kSuspended, false},
    {"signup_disabled", "New sign-ups are paused right now.", false},
    {"session_expired", kSessionEnded, false},
    {"session_not_found", kSessionEnded, false},
    {"refresh_token_not_found", kSessionEnded, false},
    {"refresh_token_already_used", kSessionEnded, false},
    {"validation_failed", kBadEmail, true},
    {"email_address_invalid", kBadEmail, true},
    {"provider_disabled", kMethodOff, false},
    {"email_provider_disabled", kMethodOff, false},
    {"bad_code_verifier", kTooSlow, false},
    {"flow_state_expired", kTooSlow, false},
    {"flow_state_not_found", kTooSlow, false},
    {"over_request_rate_limit", kTooMany, false},
    {"over_email_send_rate_limit", "A code was sent moments ago. Wait a minute before asking for another.", false},
}};

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// A server message that speaks of the backend's insides (tokens, database
// rules, SQL, keys) is no sentence for a person: the plain sentence of what
// went wrong takes its place. Anything else is shown as the server wrote it.
std::optional<std::string_view> internal_message(std::string_view message) {
  const std::string lower = encode::to_lower(message);
  // The order decides when several words match: "permission denied for relation "x"" gives the
  // permission sentence, because that test runs before the one for relation.
  if (has(lower, "jwt") || has(lower, "jws")) return kSessionEnded;
  if (has(lower, "row-level security") || has(lower, "permission denied")) return kNoPermission;
  // The quote after relation and column keeps ordinary prose that uses those words from being
  // replaced.
  if (has(lower, "api key") || has(lower, "apikey") || has(lower, "invalid input syntax") ||
      has(lower, "syntax error") || has(lower, "violates ") || has(lower, "duplicate key") ||
      has(lower, "relation \"") || has(lower, "column \"") || has(lower, "does not exist"))
    return kSomethingWrong;
  return std::nullopt;
}

// Compares by text, so a new sentence that should count as Denied has to be added here as well.
base::ErrorKind kind_of(std::string_view s) {
  if (s == kSessionEnded || s == kSuspended) return base::ErrorKind::Denied;
  return base::ErrorKind::Other;
}

}  // namespace

Error api_error(std::uint16_t status, const json::Json& body) {
  // Both point into body and are copied into the Error before returning.
  const std::string* code = nullptr;
  const std::string* message = nullptr;
  if (body.is_object()) {
    if (auto it = body.find("error_code"); it != body.end() && it->is_string())
      code = &it->get_ref<const std::string&>();
    // The first of these names that holds a string wins; one with another type is passed over.
    for (const char* name : {"msg", "message", "error_description", "error"}) {
      if (auto it = body.find(name); it != body.end() && it->is_string()) {
        message = &it->get_ref<const std::string&>();
        break;
      }
    }
  }
  if (code) {
    for (const auto& k : kKnown) {
      if (k.code != *code) continue;
      // With "validation_failed" and a message about a password, the email sentence would mislead.
      // Codes are unique in the table, so the loop ends and the status decides.
      if (k.needs_email && !(message && encode::to_lower(*message).find("email") != std::string::npos))
        break;
      return Error(kind_of(k.sentence), std::string(k.sentence));
    }
  }
  // Reached when no known code settled it, so a 429 with "over_email_send_rate_limit" keeps its
  // more exact sentence.
  if (status == 429) return Error(base::ErrorKind::Unavailable, std::string(kTooMany));
  // Below 500 the server's message is worth showing; from 500 on it is dropped for a general
  // sentence.
  if (status <= 499) {
    if (!message) return Error(base::ErrorKind::Other, std::string(kSomethingWrong));
    if (auto plain = internal_message(*message)) return Error(kind_of(*plain), std::string(*plain));
    return Error(base::ErrorKind::Other, *message);
  }
  return Error(base::ErrorKind::Unavailable, "The quillmesh servers had a problem. Try again in a moment.");
}

Error timed_out() { return Error(base::ErrorKind::TimedOut, std::string(kTimedOut)); }
Error unreachable() { return Error(base::ErrorKind::Unavailable, std::string(kUnreachable)); }
Error sentence(std::string_view text, base::ErrorKind kind) { return Error(kind, std::string(text)); }

}  // namespace account::error
