#pragma once
// The peer protocol above the secure channel: frames and messages, the
// client session, the host server with its core loop and admission, and LAN
// discovery.
#include "net/core.hpp"
#include "net/discovery.hpp"
#include "net/frame.hpp"
#include "net/guard.hpp"
#include "net/message.hpp"
#include "net/name.hpp"
#include "net/server.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
