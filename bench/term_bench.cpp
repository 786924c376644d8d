// Throughput of a busy terminal, in MB/s:
//  - raw libvterm (screen layer, no callbacks) fed the bytes in 64 KiB pieces;
//  - our emulator alone (parser, engine, scrollback), on synthetic
//    compiler-like output and on ~25 MB of real output (ls -lR and git log -p
//    with colour, line feeds as a terminal driver turns them);
//  - end to end: a real program (cat, terminal in raw mode) writing into a
//    pseudo-terminal, the reader thread parsing into the emulator, the bounded
//    queue and Term::pump, as the GUI's per-frame upkeep drives it.
// Also: the GUI thread's CPU per frame (pump and snapshot) while a terminal
// floods, the memory of 5000 lines of history at 120 columns, and the
// snapshots of eight full 120x40 screens (one frame's worth of terminal
// cards), when each changed a little and when each scrolled.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <malloc.h>
#include <time.h>
#include <string>
#include <vector>

#include "term/emulator.hpp"
#include "term/term.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds of this process (all its threads; not the child program's).
// The machine may be busy with other work: CPU time is steadier than wall time.
std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

double cpu_now() {
  timespec ts;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int keep_line(int, const VTermScreenCell*, void*) { return 1; }
constexpr int kRows = 40, kCols = 120;
constexpr std::size_t kPiece = 65536;

// Compiler-and-log-like output: paths, numbers, colour, some wide text.
std::string make_output(std::size_t bytes) {
  std::mt19937 rng(42);
  const char* words[] = {"error:", "warning:", "note:", "expected", "token", "before", "in", "function",
                         "template", "instantiation", "required", "from", "here", "declared", "GET", "200"};
  std::string out;
  out.reserve(bytes + 256);
  int n = 0;
  while (out.size() < bytes) {
    ++n;
    char head[96];
    std::snprintf(head, sizeof head, "[%6d.%03d] src/module_%02u/file_%03u.cpp:%u:%u: ", n / 1000, n % 1000,
                  unsigned(rng() % 40), unsigned(rng() % 500), unsigned(rng() % 900), unsigned(rng() % 80));
    out += head;
    unsigned kind = rng() % 10;
    if (kind < 3) out += "\x1b[1;31merror:\x1b[0m ";
    else if (kind < 5) out += "\x1b[35mwarning:\x1b[0m \x1b[2m(dim)\x1b[22m ";
    else if (kind == 5) out += "\x1b[38;5;208m\xe6\x9e\x84\xe5\xbb\xba\xe5\xa4\xb1\xe8\xb4\xa5\x1b[0m ";
    else if (kind == 6) out += "\x1b[38;2;120;200;80mok\x1b[0m ";
    int nw = 3 + int(rng() % 8);
    for (int w = 0; w < nw; ++w) {
      out += words[rng() % std::size(words)];
      out += ' ';
    }
    out += "\r\n";
  }
  return out;
}

// Real program output, ~25 MB: what ls -lR and git log -p print with colour,
// repeated when the machine has less, with each line feed as the terminal
// driver hands it over (CR LF).
const std::string& real_output() {
  static const std::string data = [] {
    constexpr std::size_t kWant = 25u << 20;
    std::string raw;
    if (FILE* p = ::popen("ls -lR --color=always /usr/share /usr/lib /usr/include 2>/dev/null; "
                          "git log -p --color=always -n 400 2>/dev/null", "r")) {
      char buf[65536];
      std::size_t n;
      while (raw.size() < kWant && (n = std::fread(buf, 1, sizeof buf, p)) > 0) raw.append(buf, n);
      ::pclose(p);
    }
    if (raw.empty()) raw = "empty\n";
    std::string out;
    out.reserve(kWant + 65536);
    while (out.size() < kWant)
      for (char c : raw) {
        if (c == '\n') out += '\r';
        out += c;
        if (out.size() >= kWant) break;
      }
    return out;
  }();
  return data;
}

const std::string& output() {
  static const std::string data = make_output(24u << 20);
  return data;
}

// `with_push`: libvterm hands each line that scrolls off to a callback (which
// drops it): the least any scrollback on top of libvterm costs.
double raw_libvterm_seconds(const std::string& data, bool with_push = false) {
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* vs = vterm_obtain_screen(vt);
  static const VTermScreenCallbacks push = {.damage = nullptr, .moverect = nullptr, .movecursor = nullptr,
                                            .settermprop = nullptr, .bell = nullptr, .resize = nullptr,
                                            .sb_pushline = &keep_line, .sb_popline = nullptr};
  if (with_push) vterm_screen_set_callbacks(vs, &push, nullptr);
  vterm_screen_enable_altscreen(vs, 1);
  vterm_screen_reset(vs, 1);
  double start = cpu_now();
  for (std::size_t pos = 0; pos < data.size(); pos += kPiece)
    vterm_input_write(vt, data.data() + pos, std::min(kPiece, data.size() - pos));
  double s = cpu_now() - start;
  vterm_free(vt);
  return s;
}

double emulator_seconds(const std::string& data) {
  term::Emulator e(kRows, kCols);
  double start = cpu_now();
  for (std::size_t pos = 0; pos < data.size(); pos += kPiece)
    e.feed(std::string_view(data).substr(pos, kPiece));
  return cpu_now() - start;
}

std::filesystem::path data_file() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / ("qm-term-bench-" + std::to_string(::getpid()));
    std::ofstream(p, std::ios::binary) << output();
    return p;
  }();
  return path;
}

double thread_cpu_now() {
  timespec ts;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct PumpRun {
  double gui_seconds = 0;      // CPU of the thread that pumps (the GUI thread)
  double process_seconds = 0;  // CPU of the whole process (reader thread included)
  std::size_t fed = 0;
};

// cat of the data file in a raw-mode terminal (no output processing, so the
// emulator sees exactly the file's bytes), with the wake-up the GUI waits on.
struct Wake {
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
};

base::Result<term::Term> spawn_cat(Wake& w) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  term::ProgramSpec cat{"/bin/sh", {"-c", "stty raw -echo; exec cat '" + data_file().string() + "'"}, env, ""};
  base::Waker wake([&w] {
    std::lock_guard lock(w.mu);
    w.woken = true;
    w.cv.notify_one();
  });
  return term::Term::spawn_program(cat, std::nullopt, kCols, kRows, wake);
}

// Runs cat on the file in a raw-mode terminal (no output processing, so the
// emulator sees exactly the file's bytes) and drives it as the GUI does: wait
// for the reader's wake-up, run a frame that pumps once, run another frame at
// once while more is pending.
PumpRun pump_run() {
  Wake w;
  auto& [mu, cv, woken] = w;
  auto t = spawn_cat(w);
  if (!t) {
    std::fprintf(stderr, "spawn failed: %s\n", t.error().message.c_str());
    std::exit(1);
  }
  PumpRun run;
  double cpu0 = cpu_now(), gui0 = thread_cpu_now();
  while (!t->exit_code()) {
    {
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::milliseconds(16), [&] { return woken; });
      woken = false;
    }
    do run.fed += t->pump().size();
    while (t->more_pending);
  }
  run.gui_seconds = thread_cpu_now() - gui0;
  run.process_seconds = cpu_now() - cpu0;
  return run;
}

// A frame's terminal part while a terminal floods: cat of the data file
// into a 120x40 card; every frame (each wake-up, at most every 16 ms) the
// GUI thread pumps and takes the snapshot. GUI-thread CPU per frame.
struct FloodFrames {
  std::vector<double> ms;
  double wall_seconds = 0;
};

FloodFrames flood_frames() {
  Wake w;
  auto& [mu, cv, woken] = w;
  auto t = spawn_cat(w);
  if (!t) std::exit(1);
  FloodFrames out;
  const auto start = Clock::now();
  while (!t->exit_code()) {
    {
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::milliseconds(16), [&] { return woken; });
      woken = false;
    }
    const double c0 = thread_cpu_now();
    benchmark::DoNotOptimize(t->pump().size());
    benchmark::DoNotOptimize(t->parser.screen().cells.data());
    out.ms.push_back((thread_cpu_now() - c0) * 1000);
  }
  out.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return out;
}

// Heap taken by one terminal whose 5000 lines of history at 120 columns are
// full (coloured text on every line).
double history_megabytes() {
  const std::size_t before = ::mallinfo2().uordblks;
  auto* e = new term::Emulator(kRows, kCols);
  std::string line = "\x1b[32m";
  for (int c = 0; c < kCols; ++c) line += char('a' + c % 26);
  line += "\x1b[0m\r\n";
  std::string block;
  for (int i = 0; i < 100; ++i) block += line;
  for (int i = 0; i < 52; ++i) e->feed(block);
  benchmark::DoNotOptimize(e->screen().cells.data());
  const double mb = double(::mallinfo2().uordblks - before) / (1 << 20);
  if (e->scrollback_len() != term::kScrollbackRows) std::printf("  [history holds %zu lines!]\n", e->scrollback_len());
  delete e;
  return mb;
}

void BM_RawLibvterm(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(raw_libvterm_seconds(output()));
  state.SetBytesProcessed(std::int64_t(state.iterations() * output().size()));
}
BENCHMARK(BM_RawLibvterm)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EmulatorFeed(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(emulator_seconds(output()));
  state.SetBytesProcessed(std::int64_t(state.iterations() * output().size()));
}
BENCHMARK(BM_EmulatorFeed)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PtyPumpEmulator(benchmark::State& state) {
  std::size_t total = 0;
  for (auto _ : state) {
    PumpRun run = pump_run();
    state.SetIterationTime(run.gui_seconds);
    total += run.fed;
  }
  state.SetBytesProcessed(std::int64_t(total));
}
BENCHMARK(BM_PtyPumpEmulator)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Eight terminal cards whose screens all changed since the last frame:
// a little (argument 0: one character each) or by scrolling (argument 1:
// every row rebuilt).
void BM_EightFullScreenSnapshots(benchmark::State& state) {
  std::vector<term::Emulator> screens;
  for (int i = 0; i < 8; ++i) {
    screens.emplace_back(kRows, kCols);
    screens.back().feed(output().substr(std::size_t(i) * 20000, 20000));
  }
  const char* change = state.range(0) == 0 ? "x" : "x\r\n";
  for (auto _ : state) {
    for (auto& s : screens) {
      s.feed(change);
      benchmark::DoNotOptimize(s.screen().cells.data());
    }
  }
}
BENCHMARK(BM_EightFullScreenSnapshots)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Each figure is printed as soon as it is measured, and raw libvterm runs
// last: libvterm 0.1.4 corrupts memory on some real output, and a crash
// there must not lose the figures of our own engine.
void summary() {
  const std::string& data = output();
  const std::string& real = real_output();
  const double mb = double(data.size()) / 1e6, mb_real = double(real.size()) / 1e6;
  std::printf("\nbusy terminal, %dx%d, best of 3, MB per CPU second (load average %s):\n", kCols, kRows,
              load_average().c_str());
  PumpRun best;
  for (int i = 0; i < 3; ++i) {
    PumpRun run = pump_run();
    if (run.process_seconds < best.process_seconds || i == 0) best = run;
  }
  std::printf("  pty > reader (parsing) > queue > pump: %6.1f MB/s of process CPU; GUI thread %.1f ms in all\n",
              mb / best.process_seconds, best.gui_seconds * 1000);
  if (best.fed != data.size()) std::printf("  [the pump delivered %zu bytes of %zu!]\n", best.fed, data.size());

  FloodFrames f = flood_frames();
  std::sort(f.ms.begin(), f.ms.end());
  if (!f.ms.empty()) {
    const double worst = f.ms.back(), median = f.ms[f.ms.size() / 2], p99 = f.ms[f.ms.size() * 99 / 100];
    std::printf("  a frame while a terminal floods (%.1f MB in %.2f s, %zu frames): GUI-thread CPU median %.3f ms, "
                "99th percentile %.3f ms, worst %.3f ms  (target < 2 ms: %s)\n",
                mb, f.wall_seconds, f.ms.size(), median, p99, worst, p99 < 2 ? "met" : "MISSED");
  }
  const double hist = history_megabytes();
  std::printf("  memory of one terminal with 5000 lines of history at 120 columns: %.1f MB  (target < 12 MB: %s)\n",
              hist, hist < 12 ? "met" : "MISSED");
  std::fflush(stdout);

  double raw = 1e9, emu = 1e9, raw_real = 1e9, emu_real = 1e9;
  for (int i = 0; i < 3; ++i) {
    raw = std::min(raw, raw_libvterm_seconds(data));
    emu = std::min(emu, emulator_seconds(data));
  }
  std::printf("  synthetic output, %.1f MB: raw libvterm %6.1f MB/s, our emulator %6.1f MB/s: %.2fx\n", mb, mb / raw,
              mb / emu, raw / emu);
  std::fflush(stdout);
  for (int i = 0; i < 3; ++i) {
    emu_real = std::min(emu_real, emulator_seconds(real));
    raw_real = std::min(raw_real, raw_libvterm_seconds(real));
  }
  std::printf("  real output,      %.1f MB: raw libvterm %6.1f MB/s, our emulator %6.1f MB/s: %.2fx  "
              "(target >= 1.5x: %s)\n",
              mb_real, mb_real / raw_real, mb_real / emu_real, raw_real / emu_real,
              raw_real / emu_real >= 1.5 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  std::filesystem::remove(data_file());
  return 0;
}
