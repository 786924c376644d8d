#pragma once
// Closing summaries for benchmark programs: every run's time is kept (the
// median when --benchmark_repetitions asks for several), and after the runs
// the program prints, for each of its targets, the ratio or figure the target
// names against the reference it names, all measured in this same run, with
// the growth factors of the programs that time 1k / 10k / 100k cards.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The machine's load, printed with every summary: the figures of a busy
// machine are only comparable with figures taken under a similar load.
inline std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a.empty() ? "unknown" : a + " " + b + " " + c;
}

class Summary : public benchmark::ConsoleReporter {
 public:
  struct Figure {
    double real = 0;  // seconds per iteration, wall clock
    double cpu = 0;   // seconds per iteration, this thread's CPU
    std::map<std::string, double> counters;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const double unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
      Figure f{r.GetAdjustedRealTime() / unit, r.GetAdjustedCPUTime() / unit, {}};
      for (const auto& [name, c] : r.counters) f.counters[name] = c.value;
      std::string key = r.run_name.function_name;
      if (!r.run_name.args.empty()) key += "/" + r.run_name.args;
      if (r.run_name.threads.size()) key += "/" + r.run_name.threads;
      // A median, once there, wins over the single repetitions.
      if (r.run_type == Run::RT_Aggregate) medians_[key] = f;
      else figures_[key] = f;
    }
  }

  // By the benchmark's name, with "/arg" when it has one.
  std::optional<Figure> get(const std::string& key) const {
    if (auto it = medians_.find(key); it != medians_.end()) return it->second;
    if (auto it = figures_.find(key); it != figures_.end()) return it->second;
    return std::nullopt;
  }

 private:
  std::map<std::string, Figure> figures_, medians_;
};

inline std::string pretty_seconds(double s) {
  char buf[32];
  if (s >= 1) std::snprintf(buf, sizeof buf, "%.2f s", s);
  else if (s >= 1e-3) std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  else std::snprintf(buf, sizeof buf, "%.1f us", s * 1e6);
  return buf;
}

// One line per family timed at 1k, 10k and 100k cards: the three times and
// the growth of each tenfold step (linear work grows x10).
// CPU time by default: on a machine shared with other work, wall time mostly
// measures the others.
inline void growth_line(const Summary& s, const std::string& what, const std::string& name, bool cpu = true) {
  const int sizes[] = {1000, 10000, 100000};
  std::optional<double> t[3];
  for (int i = 0; i < 3; ++i)
    if (auto f = s.get(name + "/" + std::to_string(sizes[i]))) t[i] = cpu ? f->cpu : f->real;
  std::printf("  %-40s", what.c_str());
  const char* label[] = {"1k", "10k", "100k"};
  for (int i = 0; i < 3; ++i)
    std::printf(" %4s %10s", label[i], t[i] ? pretty_seconds(*t[i]).c_str() : "-");
  std::printf("   growth");
  for (int i = 1; i < 3; ++i) {
    if (t[i] && t[i - 1] && *t[i - 1] > 0) std::printf(" x%.1f", *t[i] / *t[i - 1]);
    else std::printf(" -");
  }
  std::printf("  (linear x10)\n");
}

// "target: <what> under <limit>: <figure> met/missed".
inline void under_line(const std::string& what, std::optional<double> seconds, double limit) {
  if (!seconds) {
    std::printf("  target: %s under %s: not measured\n", what.c_str(), pretty_seconds(limit).c_str());
    return;
  }
  std::printf("  target: %s under %s: %s  %s\n", what.c_str(), pretty_seconds(limit).c_str(),
              pretty_seconds(*seconds).c_str(), *seconds < limit ? "met" : "MISSED");
}

// Runs the program's benchmarks, then its closing summary.
inline int run_with_summary(int argc, char** argv, const std::function<void(const Summary&)>& closing) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string load_before = load_average();
  Summary s;
  benchmark::RunSpecifiedBenchmarks(&s);
  benchmark::Shutdown();
  std::printf("\nsummary (load average before %s, after %s; %s):\n", load_before.c_str(), load_average().c_str(),
              "figures of one run; pass --benchmark_repetitions=5 for medians");
  closing(s);
  return 0;
}

}  // namespace bench
