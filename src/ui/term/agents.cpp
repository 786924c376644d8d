/*
 * Finds which of a fixed table of agent programs are installed by testing for a file in the
 * entries of a colon-separated path list. Detection walks the table in order, so results keep that
 * order, and an empty result becomes the default list. The login variants run the same search on
 * the login shell's path.
 */
#include "ui/term/agents.hpp"

#include <filesystem>

#include "platform/login_shell.hpp"

namespace ui::app {

const AgentList& known_agents() {
  static const AgentList list = {
      {"Claude Code", "claude"}, {"Codex", "codex"}, {"Gemini CLI", "gemini"},
      {"OpenCode", "opencode"},  {"Pi", "pi"},       {"Amp", "amp"},
      {"Cursor Agent", "cursor-agent"}, {"Copilot CLI", "copilot"}, {"Qwen Code", "qwen"},
      {"Aider", "aider"},
  };
  return list;
}

AgentList default_agents() { return {{"Claude Code", "claude"}}; }

bool on_path_in(std::string_view path_list, std::string_view command) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path_list.find(':', start);
    std::string_view entry = path_list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // With "/usr/bin::/bin" the middle entry is empty, so the bare command is tried, relative to
    // the process's current folder.
    std::string candidate = entry.empty() ? std::string(command) : std::string(entry) + "/" + std::string(command);
    std::error_code ec;
    // The error code overload doesn't throw: a missing or unreadable entry counts as no match.
    if (std::filesystem::is_regular_file(std::filesystem::status(candidate, ec))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool on_path(std::string_view command) { return on_path_in(platform::login_shell::login_path(), command); }

AgentList detect_agents(std::string_view path_list) {
  AgentList found;
  for (const auto& row : known_agents())
    if (on_path_in(path_list, row.second)) found.push_back(row);
  return found.empty() ? default_agents() : found;
}

AgentList detect_login_agents() { return detect_agents(platform::login_shell::login_path()); }

}  // namespace ui::app
