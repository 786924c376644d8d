#pragma once
// The stand-in backend as the programs of a session see it: its address in
// their environment, and a sign-in as the sign-in screen makes it.
#include <string>

#include "account/fake_backend.hpp"
#include "gui/harness.hpp"

namespace qmgui {

// Every program the session starts from now on talks to the stand-in.
inline void use_backend(Session& session, const fake::Backend& backend) {
  session.env["QUILLMESH_BACKEND_URL"] = backend.url();
  session.env["QUILLMESH_BACKEND_KEY"] = backend.key();
}

// Signs the program in as the user, with a session the stand-in issues (the
// reply a finished sign-in request gets).
inline void sign_in(AppWindow& window, fake::Backend& backend, const std::string& user_id) {
  window->send("account sign-in " + backend.issue_session(user_id).dump());
}

}  // namespace qmgui
