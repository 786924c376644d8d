#pragma once
// Reaps child processes that nobody else waits for, on one thread of its
// own, so a module that starts or kills children needs no thread per child.
// Each child handed over is watched through a pidfd (or, where the kernel
// has none, looked at a few times a second), reaped as it ends and reported
// to the callback given with it. Dropping the reaper wakes its thread and
// joins it at once; children still running then are left to init.
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class Reaper {
 public:
  // `thread_name` (up to 15 bytes) tells the thread apart in a listing.
  explicit Reaper(const char* thread_name);
  ~Reaper();
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  // Takes over the waiting for `pid`, a child of this process; `ended`, when
  // given, runs on the reaper's thread with the child's wait status.
  void watch(pid_t pid, std::function<void(int status)> ended = {});
  // Waits until every child handed over so far has been reaped.
  void wait_idle();

 private:
  struct Child {
    pid_t pid = -1;
    int pidfd = -1;  // -1: looked at on a short beat instead
    std::function<void(int)> ended;
  };
  void run();

  std::mutex mu_;
  std::condition_variable idle_;
  std::vector<Child> added_;  // handed over, not yet taken by the thread
  std::size_t watching_ = 0;  // handed over and not yet reaped
  bool stop_ = false;
  int wake_ = -1;  // an eventfd the thread polls beside the children
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace base
