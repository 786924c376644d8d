/*
 * Lets a test drive the program through a named FIFO and capture its window. A reader thread
 * splits the FIFO's bytes into lines, sends each into a channel shared with the hooks and calls
 * the waker, so commands can be carried out on the frame loop's thread. Without QM_TEST_PIPE there
 * are neither hooks nor thread. The capture reads the current GL context's back buffer, so it
 * belongs after drawing and before the swap, which leaves that buffer undefined.
 */
#include "ui/shell/test_hooks.hpp"

#include <SDL_opengl.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace ui {

bool onboarding_off_for_tests() {
  const char* pipe = std::getenv("QM_TEST_PIPE");
  const char* off = std::getenv("QM_TEST_ONBOARDING");
  return pipe && *pipe && off && std::string_view(off) == "off";
}

std::unique_ptr<TestHooks> TestHooks::from_environment(base::Waker wake) {
  const char* pipe = std::getenv("QM_TEST_PIPE");
  if (!pipe || !*pipe) return nullptr;
  std::unique_ptr<TestHooks> hooks(new TestHooks());
  hooks->commands_ = std::make_shared<base::Channel<std::string>>();
  auto commands = hooks->commands_;
  std::string path = pipe;
  // A pipe wakes the reader when the hooks are dropped, so it never polls.
  int stop_pipe[2];
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return nullptr;
  hooks->stop_fd_ = stop_pipe[1];
  hooks->reader_ = std::jthread([commands, path, wake, stop_rd = stop_pipe[0]](std::stop_token stop) {
    // Named, so that a test watching the program's threads rest can tell
    // the one its own questions wake.
    pthread_setname_np(pthread_self(), "qm-test-pipe");
    // Opened read-write so the FIFO never reports end-of-file between writers.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    std::string buf;
    char chunk[4096];
    while (fd >= 0 && !stop.stop_requested()) {
      pollfd p[2] = {{fd, POLLIN, 0}, {stop_rd, POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0) continue;
      if (p[1].revents) break;
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) continue;
      buf.append(chunk, std::size_t(n));
      // Whole lines leave the buffer after each read, so this bounds an unfinished one to 1 MiB.
      if (buf.size() > (1u << 20)) buf.clear();
      std::size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        commands->send(buf.substr(0, nl));
        buf.erase(0, nl + 1);
        // Sent first, then woken: the loop finds the command waiting when it looks.
        wake();
      }
    }
    if (fd >= 0) ::close(fd);
    ::close(stop_rd);
  });
  return hooks;
}

TestHooks::~TestHooks() {
  if (commands_) commands_->close();
  if (stop_fd_ >= 0) {
    reader_.request_stop();
    // The reader waits in poll without a timeout, so the stop request alone would not wake it and
    // the join would hang; the byte does.
    char b = 1;
    (void)!::write(stop_fd_, &b, 1);
    reader_.join();
    ::close(stop_fd_);
  }
}

bool write_screenshot_for_tests(const std::string& path, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  std::vector<unsigned char> px(std::size_t(width) * std::size_t(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // GL rows run bottom-up.
  std::vector<unsigned char> flipped(px.size());
  const std::size_t row = std::size_t(width) * 4;
  // With a height of 3, image row 0 comes from GL row 2.
  for (int y = 0; y < height; ++y)
    std::copy_n(px.data() + std::size_t(height - 1 - y) * row, row, flipped.data() + std::size_t(y) * row);
  // Every fourth byte from index 3 is alpha; the picture is opaque whatever the buffer held.
  for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  // Renamed only once complete, so a test waiting for the path never reads half a picture.
  std::string tmp = path + ".tmp";
  if (!stbi_write_png(tmp.c_str(), width, height, 4, flipped.data(), int(row))) return false;
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace ui
