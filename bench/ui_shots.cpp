// Screenshots for comparing the look of two builds: runs a quillmesh program
// (this build's by default) under Xvfb on a folder whose canvas holds a note
// and a file card, and keeps the whole window as it shows the canvas and the
// dock, the zoom popover of the top bar, and the settings window. Crop and
// put side by side with ImageMagick.
//   bench_ui_shots OUTDIR [PROGRAM]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/harness.hpp"
#include "ui/store/persist.hpp"
#include "ui/store/persist_format.hpp"

namespace {

doc::Page two_cards() {
  doc::Page page;
  page.id = 1;
  page.name = "Main";
  doc::Node note;
  note.id = 1;
  note.kind = doc::Kind::Note;
  note.name = "Plan";
  note.text = "Ship the quiet frame.\nThen measure again.";
  note.rect = {{-300, -150}, {-20, 50}};
  doc::Node file;
  file.id = 2;
  file.kind = doc::Kind::File;
  file.name = "main.cpp";
  file.path = "src/main.cpp";
  file.text = "#include <cstdio>\n\nint main() {\n  std::puts(\"hello\");\n  return 0;\n}\n";
  file.rect = {{40, -150}, {400, 110}};
  file.order = 1;
  page.nodes = {note, file};
  page.resort();
  return page;
}

bool settle(qmgui::Program& app) {
  app.send("fonts settle");
  return qmgui::eventually(
      [&] {
        auto s = app.state();
        return s && !(*s)["fonts"]["building"].get<bool>() && (*s)["fonts"]["pending"].get<int>() == 0;
      },
      std::chrono::seconds(60));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_ui_shots OUTDIR [PROGRAM]\n");
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(out);
  setenv("QM_GUI_SHOTS", out.c_str(), 1);
  auto x = qmgui::Xvfb::start();
  if (!x) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  qmgui::TempDir home;
  const std::filesystem::path folder = std::filesystem::canonical(home.path()) / "project";
  std::filesystem::create_directories(folder / "src");
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("QUILLMESH_PROFILE");
  auto path = ui::persist::path_for(folder);
  if (!path) return 1;
  std::filesystem::create_directories(path->parent_path());
  ui::persist::Saved saved;
  saved.root = folder;
  saved.pages.push_back(two_cards());
  saved.next_id = 3;
  if (!ui::persist::write_saved(*path, saved)) return 1;

  qmgui::Options o;
  o.home = home.path();
  o.cwd = folder;
  o.font_cache = home.path() / "font-cache";
  // Absolute: the program runs in the canvas folder.
  if (argc > 2) o.program = std::filesystem::absolute(argv[2]);
  auto app = qmgui::Program::start(x.get(), o);
  if (!app->state() || !settle(*app)) {
    std::fprintf(stderr, "quillmesh did not start: %s\n", app->stderr_text().c_str());
    return 1;
  }
  const auto id = app->window_id();
  if (!id) return 1;
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    qmgui::run_tool(*x, args);
  };
  // The pointer away from every card and control, so nothing shows hovered.
  xdo({"mousemove", "--window", *id, "900", "600"});
  app->state();
  app->screenshot("canvas.png");
  // The zoom popover hangs under the zoom figure at the right of the top bar.
  const char* zx = std::getenv("QM_SHOTS_ZOOM_X");
  const char* zy = std::getenv("QM_SHOTS_ZOOM_Y");
  xdo({"mousemove", "--window", *id, zx ? zx : "1373", zy ? zy : "21"});
  xdo({"click", "1"});
  settle(*app);
  xdo({"mousemove", "--window", *id, "900", "600"});
  app->state();
  app->screenshot("popover.png");
  xdo({"key", "Escape"});
  xdo({"mousemove", "--window", *id, "900", "600"});
  xdo({"click", "1"});
  xdo({"key", "ctrl+comma"});
  // The settings window fades in over a few frames.
  for (int i = 0; i < 40; ++i) app->state();
  settle(*app);
  app->screenshot("settings.png");
  app->send("quit");
  app->wait_exit();
  return 0;
}
