/*
 * Sets up the conditions under which two sides are timed against each other and condenses the
 * timings into a ratio. CPU sets for the benchmark and its helpers are chosen once per process, on
 * first use, and shared by the pinning, the report context and each helper started. A helper is
 * forked with a pipe on its standard input and another on its output, and then talks in lines; a
 * server helper's first line gives its port. The CPUs must be chosen before the process pins
 * itself, because the choice starts from the affinity it has at that moment.
 */
#include "bench/common/peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace norvik::bench {

namespace {

// "2,3" or "2-3,6" into a CPU set; false when the text names no CPU.
bool parseCpus(const char *text, cpu_set_t &set) {
  // Each pass takes one number or range and then a comma or the end of the text: "2-3,6" sets 2, 3
  // and 6. A descending range such as "3-2" and a number from CPU_SETSIZE up are refused.
  CPU_ZERO(&set);
  bool any = false;
  for (const char *p = text; *p;) {
    char *end = nullptr;
    const long first = std::strtol(p, &end, 10);
    if (end == p || first < 0 || first >= CPU_SETSIZE) return false;
    long last = first;
    p = end;
    if (*p == '-') {
      last = std::strtol(p + 1, &end, 10);
      if (end == p + 1 || last < first || last >= CPU_SETSIZE) return false;
      p = end;
    }
    for (long c = first; c <= last; ++c) CPU_SET(int(c), &set);
    any = true;
    if (*p == ',')
      ++p;
    else if (*p)
      return false;
  }
  return any;
}

std::string listCpus(const cpu_set_t &set) {
  std::string out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out += (out.empty() ? "" : ",") + std::to_string(c);
  return out;
}

// Idle time of each CPU so far, from /proc/stat ("cpuN user nice system idle iowait ...").
std::vector<std::pair<int, unsigned long long>> idleTimes() {
  std::vector<std::pair<int, unsigned long long>> out;
  FILE *f = std::fopen("/proc/stat", "r");
  if (!f) return out;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    int cpu = -1;
    unsigned long long user, nice, system, idle;
    if (std::sscanf(line, "cpu%d %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle) == 5)
      out.emplace_back(cpu, idle);
  }
  std::fclose(f);
  return out;
}

// The usable CPUs, idlest first over a short look at the machine: on a shared machine a pinned
// benchmark cannot move away from a busy CPU.
std::vector<int> idlestCpus(const cpu_set_t &allowed) {
  const auto before = idleTimes();
  usleep(300000);
  const auto after = idleTimes();
  std::vector<std::pair<unsigned long long, int>> idle;
  // The counters run from boot, so only their growth over the pause tells how idle a CPU is now.
  // If CPU 0 gained 5 ticks and CPU 1 gained 29, CPU 1 comes first; equal gains keep the order of
  // /proc/stat.
  for (const auto &[cpu, t] : after)
    for (const auto &[cpu0, t0] : before)
      if (cpu == cpu0 && CPU_ISSET(cpu, &allowed)) idle.emplace_back(t - t0, cpu);
  std::stable_sort(idle.begin(), idle.end(), [](auto &a, auto &b) { return a.first > b.first; });
  std::vector<int> out;
  for (const auto &i : idle) out.push_back(i.second);
  // Without any usable counters the allowed CPUs are taken in ascending order.
  if (out.empty())
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &allowed)) out.push_back(c);
  return out;
}

struct Cpus {
  cpu_set_t bench{}, peer{};
  Cpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&bench);
    CPU_ZERO(&peer);
    const char *benchText = std::getenv("NORVIK_BENCH_CPUS");
    const char *peerText = std::getenv("NORVIK_BENCH_PEER_CPUS");
    const bool chosen = benchText && *benchText && peerText && *peerText;
    // With both variables set the look at the machine and its 0.3 s pause are skipped, and CPU 0
    // only fills the place until the texts are parsed.
    const std::vector<int> usable = chosen ? std::vector<int>{0} : idlestCpus(allowed);
    CPU_SET(usable[0], &bench);
    // With a single usable CPU both sides share it.
    CPU_SET(usable.size() > 1 ? usable[1] : usable[0], &peer);
    for (auto [name, set] :
         {std::pair{"NORVIK_BENCH_CPUS", &bench}, std::pair{"NORVIK_BENCH_PEER_CPUS", &peer}}) {
      const char *text = std::getenv(name);
      if (text && *text && !parseCpus(text, *set)) {
        std::fprintf(stderr, "bench: %s=%s is no CPU list; using %s\n", name, text,
                     listCpus(*set).c_str());
      }
    }
  }
};

const Cpus &cpus() {
  static const Cpus c;
  return c;
}

}  // namespace

std::string benchCpus() { return listCpus(cpus().bench); }
std::string peerCpus() { return listCpus(cpus().peer); }

void pinProcess() {
  // The argument is evaluated before the call, so a first use of cpus() here still sees the
  // affinity from before the pinning.
  if (sched_setaffinity(0, sizeof(cpu_set_t), &cpus().bench) != 0)
    std::perror("bench: sched_setaffinity");
  benchmark::AddCustomContext("bench_cpus", benchCpus());
  benchmark::AddCustomContext("peer_cpus", peerCpus());
}

std::string helperPath(const std::string &name) {
  char self[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. If it
  // fails, "./x" leaves "." as the directory.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string("./x");
  dir.erase(dir.rfind('/'));
  return dir + "/peers/" + name;
}

Peer::Peer(const std::string &name, const std::vector<std::string> &args, bool onBenchCpus) {
  const std::string path = name.find('/') == std::string::npos ? helperPath(name) : name;
  int toChild[2], fromChild[2];
  // Close-on-exec keeps these descriptors out of helpers started later; an inherited write end
  // would hide the end of input from this one. The dup2 copies on 0 and 1 lack the flag and
  // survive execv.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    error_ = "pipe: " + std::string(std::strerror(errno));
    return;
  }
  // Built before the fork, so the child needs no allocation between fork and execv. The pointers
  // borrow from path and args, which outlive the call.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(path.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const cpu_set_t set = onBenchCpus ? cpus().bench : cpus().peer;
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The child ends with the benchmark, however the benchmark ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come; the changed parent
    // id reveals that.
    if (getppid() != parent) _exit(127);
    sched_setaffinity(0, sizeof set, &set);
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    execv(path.c_str(), argv.data());
    static const char failed[] = "bench: cannot start a helper program of bench/peers\n";
    (void)!write(2, failed, sizeof failed - 1);
    // Unlike exit, this neither runs the exit handlers inherited from the benchmark nor flushes
    // its copied stdio buffers.
    _exit(127);
  }
  // The parent drops the child's ends; were it to keep fromChild[1], readLine would never see the
  // end of the output.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (pid_ < 0) error_ = "fork: " + std::string(std::strerror(errno));
}

Peer::~Peer() {
  if (in_ >= 0) close(in_);
  if (pid_ > 0) {
    // waitpid blocks until the helper has ended and reaps it, so no zombie remains.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

std::string Peer::readLine() {
  for (;;) {
    // One read may bring several lines: after "12\n34\n" this call returns "12", and the next
    // returns "34" from pending_ without reading.
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    // A helper that stops answering ends the line instead of hanging the benchmark.
    pollfd p{out_, POLLIN, 0};
    // The two minutes start afresh with each read, so they bound a silence, not the whole line.
    if (poll(&p, 1, 120000) <= 0) {
      error_ = "no answer from the helper program";
      return {};
    }
    char buf[512];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // At the end of the output an unfinished last line is handed out once; later calls return an
    // empty string.
    if (n <= 0) {
      std::string rest;
      rest.swap(pending_);
      return rest;
    }
    pending_.append(buf, size_t(n));
  }
}

bool Peer::writeLine(const std::string &line) {
  const std::string text = line + '\n';
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A pipe may accept only part of the text, so the next write resumes after the bytes taken.
    done += size_t(n);
  }
  return true;
}

ServerPeer::ServerPeer(const std::string &name, const std::vector<std::string> &args)
    : Peer(name, args) {
  if (!running()) return;
  const std::string line = readLine();
  // Text without a leading number converts to 0, which leaves port at 0, as does a value above
  // 65535.
  const long p = std::strtol(line.c_str(), nullptr, 10);
  if (p > 0 && p < 65536) port = uint16_t(p);
}

// Takes its own copy, since sorting would break the pairing of ours_ and theirs_ by round. An even
// count averages the middle two: 1, 2, 4, 10 gives 3.
double Rounds::median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Divides within each round first: ours 2 and 4 against theirs 4 and 4 gives 2 and 1, so 1.5,
// where dividing the medians would give 1.33. A round in which ours took 0 s is left out.
double Rounds::ratio() const {
  std::vector<double> r;
  for (size_t i = 0; i < ours_.size(); ++i)
    if (ours_[i] > 0) r.push_back(theirs_[i] / ours_[i]);
  return median(r);
}

double secondsIn(Peer &peer) {
  const std::string line = peer.readLine();
  char *end = nullptr;
  const double seconds = std::strtod(line.c_str(), &end);
  // A negative number also becomes -1, the value Rounds::run takes as a failed side.
  return end == line.c_str() || seconds < 0 ? -1 : seconds;
}

void Rounds::report(benchmark::State &state, const std::string &name) const {
  if (ours_.empty()) return;
  state.counters["vs_" + name] = ratio();
  state.counters["ours_ms"] = oursMedian() * 1000;
  state.counters[name + "_ms"] = theirsMedian() * 1000;
}

int runBenchmarks(int argc, char **argv) {
  // Pinned ahead of everything else, because threads inherit the affinity of the thread that
  // starts them.
  pinProcess();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace norvik::bench
