#pragma once
// Which agent tools are installed: looked up once, as a job, on
// the login shell's PATH, so start-up never waits for the shell.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// `detect_agents` on the login shell's PATH: it starts a shell, so it runs
// as a job.
AgentList detect_login_agents();

}  // namespace ui::app
