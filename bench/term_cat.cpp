// End to end: `cat` of 25 MB in a terminal card of the real window under
// Xvfb until the last line shows, against xterm, alacritty, kitty and st run
// one after another under the same X server at the same columns and rows.
// Prints each time and its ratio to the card's. Terminals not installed are
// skipped (bench/term_cat_setup installs them).
//   bench_term_cat [megabytes]
//
// In every terminal the same script runs: it notes the time, cats the file,
// then asks for the cursor position (DSR) and reads the answer. A terminal
// answers only once it has taken in every byte before the question, so the
// time covers parsing the whole output, not just the pty's write. For the
// card the benchmark also waits until the window's state report shows the
// file's last line, and counts that time if it is later.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/harness.hpp"
#include "gui/spawned.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char *kEndLine = "quillmesh-cat-end-of-output";
constexpr auto kLimit = 15min;

// Output as a build would print it: paths, numbers and some colour, lines
// shorter than the screen so that wrapping plays no part.
void write_output(const fs::path &path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  std::size_t written = 0;
  for (unsigned i = 0; written < bytes; ++i) {
    char buf[160];
    const unsigned h = i * 2654435761u;
    int n;
    if (h % 7 == 0)
      n = std::snprintf(
          buf, sizeof buf,
          "\x1b[1;31merror:\x1b[0m src/mod%02u/file%04u.cpp:%u: expected ';'\n",
          h % 97, i % 9973, h % 4000);
    else if (h % 5 == 0)
      n = std::snprintf(
          buf, sizeof buf,
          "[%7u/%7u] \x1b[32mBuilding CXX object\x1b[0m mod%02u/obj%05u.o\n", i,
          i + h % 1000, h % 97, i % 99991);
    else
      n = std::snprintf(buf, sizeof buf,
                        "%08x  line %9u of the output, %5u ms, ratio %.3f ok\n",
                        h, i, h % 60000, double(h % 1000) / 7.0);
    out.write(buf, n);
    written += std::size_t(n);
  }
  out << kEndLine << '\n';
}

// The script every terminal runs: `bash cat.sh FILE RESULT`. RESULT gets
// "ROWS COLS NANOSECONDS" when the terminal has answered.
void write_script(const fs::path &path) {
  std::ofstream(path) << R"(size=$(stty size)
t0=$(date +%s%N)
cat "$1"
stty -icanon -echo
printf '\033[6n'
IFS= read -r -d R reply
t1=$(date +%s%N)
stty icanon echo
echo "$size $((t1 - t0)) $t0" > "$2.part" && mv "$2.part" "$2"
)";
}

struct Result {
  int rows = 0, cols = 0;
  double seconds = 0;
  long long start_ns = 0;
};

std::optional<Result> read_result(const fs::path &path) {
  std::ifstream in(path);
  Result r;
  long long ns = 0;
  if (!(in >> r.rows >> r.cols >> ns >> r.start_ns))
    return std::nullopt;
  r.seconds = double(ns) / 1e9;
  return r;
}

// Waits for `path` while `alive` holds.
template <class F> bool wait_file(const fs::path &path, F alive) {
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(path))
      return true;
    if (!alive())
      return fs::exists(path);
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<Result> run_card(const qmgui::Xvfb &x, const fs::path &dir,
                               const fs::path &script, const fs::path &data) {
  qmgui::TempDir home;
  const auto prefs = home.path() / ".local/share/Quillmesh/prefs.json";
  fs::create_directories(prefs.parent_path());
  std::ofstream(prefs) << R"({"auto_updates": false})";
  qmgui::Options o;
  o.home = home.path();
  o.env["SHELL"] = "/bin/sh";
  o.env["ENV"] = "";
  o.env["PS1"] = "$ ";
  auto app = qmgui::Program::start(&x, o);
  auto st = app->state();
  auto id = app->window_id();
  if (!st || !id) {
    std::fprintf(stderr, "quillmesh did not start: %s\n",
                 app->stderr_text().c_str());
    return std::nullopt;
  }
  const std::size_t cards = (*st)["pages"][0]["nodes"].size();
  qmgui::run_tool(x, {"xdotool", "windowactivate", "--sync", *id});
  qmgui::run_tool(x, {"xdotool", "key", "--window", *id, "ctrl+shift+t"});
  // The new card's shell shows its prompt.
  std::string term;
  auto rows_of = [&](const nlohmann::json &s) -> std::vector<std::string> {
    if (term.empty() || !s["terms"].contains(term))
      return {};
    return s["terms"][term]["rows"].get<std::vector<std::string>>();
  };
  if (!qmgui::eventually(
          [&] {
            auto s = app->state();
            if (!s || (*s)["pages"][0]["nodes"].size() <= cards)
              return false;
            for (const auto &[k, v] : (*s)["terms"].items())
              term = k;
            for (const std::string &r : rows_of(*s))
              if (r.find('$') != std::string::npos ||
                  r.find('#') != std::string::npos)
                return true;
            return false;
          },
          60s)) {
    std::fprintf(stderr, "no terminal card with a prompt\n");
    return std::nullopt;
  }
  const fs::path result = dir / "card.result";
  const std::string line =
      "bash " + script.string() + " " + data.string() + " " + result.string();
  qmgui::run_tool(x, {"xdotool", "type", "--window", *id, line});
  qmgui::run_tool(x, {"xdotool", "key", "--window", *id, "Return"});
  const auto end = std::chrono::steady_clock::now() + kLimit;
  long long shown_ns = 0;
  while (std::chrono::steady_clock::now() < end && shown_ns == 0) {
    auto s = app->state();
    if (!s)
      break;
    for (const std::string &r : rows_of(*s))
      if (r == kEndLine)
        shown_ns = now_ns();
  }
  std::optional<Result> r = wait_file(result, [] { return true; })
                                ? read_result(result)
                                : std::nullopt;
  app->screenshot("bench-term-cat-card.png");
  app->send("quit");
  app->wait_exit();
  if (!r || shown_ns == 0) {
    std::fprintf(stderr, "the card did not show the last line\n");
    return std::nullopt;
  }
  const double shown = double(shown_ns - r->start_ns) / 1e9;
  std::printf("%-10s answered after %.2f s, last line in the state report after %.2f s\n", "card", r->seconds, shown);
  r->seconds = std::max(r->seconds, shown);
  return r;
}

} // namespace

int main(int argc, char **argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 25;
  auto x = qmgui::Xvfb::start();
  if (!x) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x->display().c_str(), 1);
  qmgui::TempDir dir;
  const fs::path data = dir.path() / "output.txt",
                 script = dir.path() / "cat.sh";
  write_output(data, std::size_t(megabytes * 1024 * 1024));
  write_script(script);
  std::printf("cat of %.1f MB (%ju bytes) until the terminal has taken in the "
              "last line\n",
              megabytes, std::uintmax_t(fs::file_size(data)));

  const std::optional<Result> card = run_card(*x, dir.path(), script, data);
  if (!card)
    return 1;
  std::printf("%-10s %8.2f s  %dx%d\n", "card", card->seconds, card->cols,
              card->rows);
  std::fflush(stdout);

  const std::string cols = std::to_string(card->cols),
                    rows = std::to_string(card->rows);
  const std::string geometry = cols + "x" + rows;
  struct Other {
    std::string name, program;
    std::vector<std::string> args; // before the command
  };
  const std::vector<Other> others{
      {"xterm",
       "xterm",
       {"-geometry", geometry, "-fa", "DejaVu Sans Mono", "-fs", "10", "-e"}},
      {"alacritty",
       "alacritty",
       {"-o", "window.dimensions.columns=" + cols, "-o",
        "window.dimensions.lines=" + rows, "-e"}},
      {"kitty",
       "kitty",
       {"--config", "NONE", "-o", "remember_window_size=no", "-o",
        "initial_window_width=" + cols + "c", "-o",
        "initial_window_height=" + rows + "c"}},
      {"st", "st", {"-g", geometry, "-e"}},
  };
  for (const Other &o : others) {
    const fs::path program = qmgui::on_path(o.program);
    if (program.empty()) {
      std::printf("%-10s not installed, skipped (bench/term_cat_setup)\n",
                  o.name.c_str());
      continue;
    }
    const fs::path result = dir.path() / (o.name + ".result");
    std::vector<std::string> cmd{program.string()};
    cmd.insert(cmd.end(), o.args.begin(), o.args.end());
    cmd.insert(cmd.end(),
               {"bash", script.string(), data.string(), result.string()});
    std::optional<Result> r;
    {
      qmgui::Spawned child(cmd);
      if (wait_file(result, [&] { return child.running(); }))
        r = read_result(result);
    }
    if (!r) {
      std::printf("%-10s did not finish\n", o.name.c_str());
      continue;
    }
    std::printf("%-10s %8.2f s  %dx%d  card is %.2fx as fast\n", o.name.c_str(),
                r->seconds, r->cols, r->rows, r->seconds / card->seconds);
    std::fflush(stdout);
  }
  return 0;
}
