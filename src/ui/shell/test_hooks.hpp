#pragma once
// A command pipe for the GUI test harness, off unless QM_TEST_PIPE names a
// FIFO. A reader thread takes one command a line and wakes the loop; the loop
// carries the commands out between frames:
//   screenshot PATH    write the next frame's pixels to PATH (PNG)
//   state PATH         write App's state as JSON to PATH
//   toast LEVEL TEXT   push a toast
//   open REL           open a file of the workspace as a card (as the file list does)
//   folder PATH        switch to another workspace folder (as the folder picker does)
//   frame [PATH]       draw one more frame; with PATH, write the number of
//                      frames drawn to PATH once it is (a light "state")
//   idle PATH          write at once, drawing no frame for it, the frames
//                      drawn so far and the next frame time asked for
//                      (JSON: {"frames": N, "wake": seconds or null})
//   zoom Z [X Y]       the camera at zoom Z, centred on world point (X, Y)
//   toasts hold        keep toasts from expiring (and "toasts release")
//   fonts settle       finish the font atlas for what frames met so far
//   quit               close the window as the close button does
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/channel.hpp"
#include "base/waker.hpp"

namespace ui {

class TestHooks {
 public:
  // None unless the environment asks for the hooks.
  static std::unique_ptr<TestHooks> from_environment(base::Waker wake);
  ~TestHooks();
  std::optional<std::string> next() { return commands_->try_recv(); }

 private:
  TestHooks() = default;
  std::shared_ptr<base::Channel<std::string>> commands_;
  int stop_fd_ = -1;
  std::jthread reader_;
};

// With the test pipe on, QM_TEST_ONBOARDING=off keeps a signed-out start in
// the workspace instead of the first-run flow (tests of other areas).
bool onboarding_off_for_tests();

// Writes the current GL back buffer (width × height) to a PNG, atomically.
bool write_screenshot_for_tests(const std::string& path, int width, int height);

}  // namespace ui
