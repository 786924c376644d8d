#pragma once
// Which agent tools are installed: looked up once, on a thread of its own, on
// the login shell's PATH, so start-up never waits for the shell.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/waker.hpp"

namespace ui::app {

using AgentList = std::vector<std::pair<std::string, std::string>>;  // (label, command)

// The known tools, in the order they are offered.
const AgentList& known_agents();
// The list offered until detection reports, and when nothing is found.
AgentList default_agents();
// Whether `command` is a regular file (links followed) in one of the entries
// of `path_list` (":"-separated; an empty entry means the current folder).
bool on_path_in(std::string_view path_list, std::string_view command);
// The same on the login shell's PATH.
bool on_path(std::string_view command);
// The installed tools of `known_agents` in that order, or `default_agents`.
AgentList detect_agents(std::string_view path_list);

// Starts the detection thread: it sends one list and wakes the GUI.
void start_agent_detection(std::shared_ptr<base::Channel<AgentList>> tx, base::Waker wake);

}  // namespace ui::app
