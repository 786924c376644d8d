#pragma once
// What a team change says when it can't start.
#include <string_view>

namespace ui::accounts {

// Why a team change can't start without a session: signing in again can't
// help a copy that has no server to sign in to.
std::string_view team_needs_session_text(bool backend_configured);

}  // namespace ui::accounts
