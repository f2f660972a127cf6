#pragma once
// What every ratio benchmark shares: the cores it runs on, the plain programs it starts as the
// other end of a connection, and the alternation of its two sides.
//
// Cores: the benchmark process (both of the sides it compares) runs on NORVIK_BENCH_CPUS, the
// peer processes it starts (servers) on NORVIK_BENCH_PEER_CPUS; both are lists as taskset takes
// them ("3" or "2,3" or "2-3"). Unset, the benchmark takes the CPU that was idlest over a short
// look at the machine when it started, and its peers the next idlest.
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace norvik::bench {

// Pins this process (and the threads it starts later) to the benchmark's CPUs and records both
// CPU lists in the report's context. Call first in main().
void pinProcess();
// The CPU lists in effect ("3", "2,3").
std::string benchCpus();
std::string peerCpus();

// The path of a helper program built beside the benchmarks (build/<preset>/bench/peers/NAME).
std::string helperPath(const std::string &name);

// A program started as a child process (a bare name: one of bench/peers; a path: that program),
// pinned to the peer CPUs (or, with `onBenchCpus`, to the benchmark's own), talked to over its
// standard input and output. It is stopped (SIGTERM, then waited for) when the object goes.
class Peer {
 public:
  Peer(const std::string &name, const std::vector<std::string> &args, bool onBenchCpus = false);
  ~Peer();
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  bool running() const { return pid_ > 0; }
  const std::string &error() const { return error_; }
  // One line the program wrote (without its line feed); empty at its end or when it wrote
  // nothing for two minutes.
  std::string readLine();
  bool writeLine(const std::string &line);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string pending_, error_;
};

// The seconds a peer printed as its next line (a peer that times itself); -1 when the line
// holds no number ("error ...", or the peer ended).
double secondsIn(Peer &peer);

// A server of bench/peers that prints the TCP port it listens on as its first line.
struct ServerPeer : Peer {
  ServerPeer(const std::string &name, const std::vector<std::string> &args);
  uint16_t port = 0;
};

using Clock = std::chrono::steady_clock;
inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds `f` took, or -1 when it returned false.
template <class F>
double timed(F &&f) {
  const auto start = Clock::now();
  const bool ok = f();
  const double s = secondsSince(start);
  return ok ? s : -1;
}

// The rounds of a ratio benchmark. Each round runs `ours` and `theirs` once, in an order that
// alternates from round to round so that neither side always runs first; each returns the
// seconds it took (-1: failed). The ratio is the median over the rounds of theirs / ours, each
// round's two sides having run next to each other under the same load.
class Rounds {
 public:
  template <class Ours, class Theirs>
  bool run(Ours &&ours, Theirs &&theirs) {
    double a = 0, b = 0;
    if (ours_.size() % 2) {
      a = ours();
      b = theirs();
    } else {
      b = theirs();
      a = ours();
    }
    if (a < 0 || b < 0) return false;
    ours_.push_back(a);
    theirs_.push_back(b);
    return true;
  }
  // Median of theirs / ours (above 1: ours is faster); 0 without rounds.
  double ratio() const;
  // Median seconds of one side.
  double oursMedian() const { return median(ours_); }
  double theirsMedian() const { return median(theirs_); }
  size_t size() const { return ours_.size(); }
  // Sets vs_<name> to ratio() and ours_ms / <name>_ms to the medians.
  void report(benchmark::State &state, const std::string &name) const;

 private:
  static double median(std::vector<double> v);
  std::vector<double> ours_, theirs_;
};

// Standard main body: pins the process, runs the selected benchmarks.
int runBenchmarks(int argc, char **argv);

}  // namespace norvik::bench
