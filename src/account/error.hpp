#pragma once
// The failure of every backend call: one finished sentence for the person
// using the program. Sentences never carry a token, a code or a key.
//
// Words for this desktop, in every sentence a person reads (here and across
// the interface): a computer is "computer" ("this computer", "Allowed
// computers", "Your computers"), the secret store is the "keyring", and the
// folder browser is the "file manager". Sentences that the backend sends and
// the code compares ("removed from your account", "20 Macs registered") stay
// exactly as the backend writes them.
#include <cstdint>
#include <string_view>

#include "account/json.hpp"
#include "base/error.hpp"

namespace account::error {

using Error = base::Error;

// Transport failures.
inline constexpr std::string_view kTimedOut = "The quillmesh servers took too long to answer. Try again.";
inline constexpr std::string_view kUnreachable =
    "Couldn't reach the quillmesh servers. Check your internet connection.";
// Sentences the account worker compares by value: keep them exactly.
inline constexpr std::string_view kSessionEnded = "Your session ended. Sign in again.";
inline constexpr std::string_view kSuspended = "This account has been suspended.";
// Other fixed sentences of the client.
inline constexpr std::string_view kSignInIncomplete = "Sign-in didn't finish. Try again.";
inline constexpr std::string_view kNoSignInOptions = "Couldn't read the sign-in options.";
inline constexpr std::string_view kProfileNotReady = "Your profile isn't ready yet. Try again in a moment.";
inline constexpr std::string_view kSomethingWrong = "Something went wrong. Try again.";
inline constexpr std::string_view kNoPermission = "You don't have permission to do that.";
inline constexpr std::string_view kNoBackend =
    "Sign-in isn't set up in this copy of quillmesh: no server address is configured.";

// The sentence for an error reply of the backend (status 300 or more).
Error api_error(std::uint16_t status, const json::Json& body);

Error timed_out();
Error unreachable();
// An error with a fixed sentence of its own.
Error sentence(std::string_view text, base::ErrorKind kind = base::ErrorKind::Other);

}  // namespace account::error
