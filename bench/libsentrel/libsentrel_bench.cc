// Scheduling queue and two-key hash of the utility library against std::
// containers doing the same work, in one run. After the usual table the
// reporter prints each pair's time ratio (library / baseline; below 1 means
// the library is faster).
#include <benchmark/benchmark.h>
#include <libsentrel/dkhash.h>
#include <libsentrel/squeue.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Events of a core with 100k services and hosts: the queue holds n events,
// each iteration takes the earliest and queues it again a check interval
// later (what the main loop does for every recurring check).
std::vector<long> intervals(std::size_t n) {
  // The fixed seed gives both sides of a pair the same intervals, from 60 to 659 seconds: a draw
  // of 1234 becomes 60 + 34 = 94.
  std::mt19937 rng(1);
  std::vector<long> v(n);
  for (long &x : v) x = 60 + static_cast<long>(rng() % 600);
  return v;
}

// Each iteration pops one event and adds one, so the queue stays at n events and every operation
// is timed at full depth.
void BM_squeue_churn(benchmark::State &state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  std::vector<long> iv = intervals(n);
  // Sized once and never grown, because the queue holds pointers to its elements. Each element
  // stores its own index, which leads from an event back to its interval.
  std::vector<long> ids(n);
  squeue_t *q = squeue_create(static_cast<unsigned>(n));
  for (std::size_t i = 0; i < n; i++) {
    ids[i] = static_cast<long>(i);
    // First due times fall within 0 to 299 seconds, and the microsecond part spreads events that
    // share a second. Event 1500 with interval 400 starts at 100 s and 500 us.
    squeue_add_usec(q, iv[i] % 300, static_cast<time_t>(i % 1000), &ids[i]);
  }
  time_t now = 0;
  for (auto _ : state) {
    long *id = static_cast<long *>(squeue_peek(q));
    // Simulated time, one second per event, independent of the real clock. At now = 5 an event
    // with interval 120 goes back in at 125, among those still waiting.
    now = static_cast<time_t>(now + 1);
    squeue_pop(q);
    squeue_add(q, now + iv[static_cast<std::size_t>(*id)], id);
  }
  squeue_destroy(q, 0);
}

void BM_priority_queue_churn(benchmark::State &state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  std::vector<long> iv = intervals(n);
  using Entry = std::tuple<time_t, long, unsigned long, long *>;  // sec, usec, seq, data
  // std::greater puts the earliest entry on top. The sequence number is unique, so entries with
  // equal times leave in insertion order and the data pointers are never compared.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> q;
  std::vector<long> ids(n);
  unsigned long seq = 0;
  for (std::size_t i = 0; i < n; i++) {
    ids[i] = static_cast<long>(i);
    q.emplace(iv[i] % 300, static_cast<long>(i % 1000), seq++, &ids[i]);
  }
  time_t now = 0;
  for (auto _ : state) {
    // The pointer is copied out first, because pop destroys the entry that top refers to.
    long *id = std::get<3>(q.top());
    now = static_cast<time_t>(now + 1);
    q.pop();
    q.emplace(now + iv[static_cast<std::size_t>(*id)], 0L, seq++, id);
  }
}

// Removal by handle (rescheduling a check before it is due): the library's
// handle against a multimap iterator; a priority_queue cannot do it.
void BM_squeue_remove_readd(benchmark::State &state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  std::vector<long> iv = intervals(n);
  std::vector<squeue_event *> handles(n);
  std::vector<long> ids(n);
  squeue_t *q = squeue_create(static_cast<unsigned>(n));
  for (std::size_t i = 0; i < n; i++) {
    ids[i] = static_cast<long>(i);
    handles[i] = squeue_add(q, iv[i], &ids[i]);
  }
  std::mt19937 rng(2);
  for (auto _ : state) {
    // The multimap version uses the same seed and draws the same sequence of events.
    std::size_t i = rng() % n;
    squeue_remove(q, handles[i]);
    // The old handle is dead after the removal, so the new one must replace it before this event
    // is drawn again. Taking the interval seven places on usually moves the event to another time;
    // the index wraps, so 99,998 of 100,000 uses interval 5.
    handles[i] = squeue_add(q, iv[(i + 7) % n], &ids[i]);
  }
  squeue_destroy(q, 0);
}

// A multimap allows equal due times, and its iterators stay valid while other entries come and go,
// so each can serve as a handle until its own entry is erased.
void BM_multimap_remove_readd(benchmark::State &state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  std::vector<long> iv = intervals(n);
  using Map = std::multimap<std::pair<time_t, long>, long *>;
  Map q;
  std::vector<Map::iterator> handles(n);
  std::vector<long> ids(n);
  for (std::size_t i = 0; i < n; i++) {
    ids[i] = static_cast<long>(i);
    handles[i] = q.emplace(std::make_pair(static_cast<time_t>(iv[i]), 0L), &ids[i]);
  }
  std::mt19937 rng(2);
  for (auto _ : state) {
    std::size_t i = rng() % n;
    q.erase(handles[i]);
    handles[i] = q.emplace(std::make_pair(static_cast<time_t>(iv[(i + 7) % n]), 0L), &ids[i]);
  }
}

// Service lookups by (host name, service description).
struct Keys {
  std::vector<std::string> hosts, services;
  // Twenty services per host, so every pair is unique while host names repeat: i = 47 gives
  // host-2.example.net with "Service check number 7".
  explicit Keys(std::size_t n) {
    for (std::size_t i = 0; i < n; i++) {
      hosts.push_back("host-" + std::to_string(i / 20) + ".example.net");
      services.push_back("Service check number " + std::to_string(i % 20));
    }
  }
};

// The standard library has no hash for pairs. Mixing shifted copies of the first hash into the
// second makes the order of the two strings count, and two equal strings do not cancel out as they
// would under a plain XOR.
struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string> &p) const {
    std::size_t h = std::hash<std::string>()(p.first);
    return h ^ (std::hash<std::string>()(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

void BM_dkhash_get(benchmark::State &state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  Keys k(n);
  dkhash_table *t = dkhash_create(static_cast<unsigned>(n));
  // The stored values point into k.hosts, which is complete by now and no longer reallocates.
  for (std::size_t i = 0; i < n; i++) dkhash_insert(t, k.hosts[i].c_str(), k.services[i].c_str(), &k.hosts[i]);
  std::mt19937 rng(3);
  for (auto _ : state) {
    // The index is always below n, so every lookup asks for a key that was inserted; misses are
    // not measured.
    std::size_t i = rng() % n;
    benchmark::DoNotOptimize(dkhash_get(t, k.hosts[i].c_str(), k.services[i].c_str()));
  }
  dkhash_destroy(t);
}

void BM_unordered_map_get(benchmark::State &state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  Keys k(n);
  std::unordered_map<std::pair<std::string, std::string>, void *, PairHash> m;
  // Reserving for n entries keeps rehashing out of the fill, as the library table is also created
  // for n.
  m.reserve(n);
  std::vector<std::pair<std::string, std::string>> probes;
  for (std::size_t i = 0; i < n; i++) {
    m.emplace(std::make_pair(k.hosts[i], k.services[i]), &k.hosts[i]);
    probes.emplace_back(k.hosts[i], k.services[i]);  // keys ready-made: the baseline's best case
  }
  std::mt19937 rng(3);
  for (auto _ : state) {
    std::size_t i = rng() % n;
    benchmark::DoNotOptimize(m.find(probes[i]));
  }
}

void BM_dkhash_insert_remove(benchmark::State &state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  Keys k(n);
  dkhash_table *t = dkhash_create(static_cast<unsigned>(n));
  for (std::size_t i = 0; i < n; i++) dkhash_insert(t, k.hosts[i].c_str(), k.services[i].c_str(), &k.hosts[i]);
  std::mt19937 rng(4);
  for (auto _ : state) {
    std::size_t i = rng() % n;
    // The removed value goes straight back under the same key, so the table is full again after
    // each iteration and the next draw finds its key.
    void *d = dkhash_remove(t, k.hosts[i].c_str(), k.services[i].c_str());
    dkhash_insert(t, k.hosts[i].c_str(), k.services[i].c_str(), d);
  }
  dkhash_destroy(t);
}

void BM_unordered_map_insert_remove(benchmark::State &state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  Keys k(n);
  std::unordered_map<std::pair<std::string, std::string>, void *, PairHash> m;
  m.reserve(n);
  for (std::size_t i = 0; i < n; i++) m.emplace(std::make_pair(k.hosts[i], k.services[i]), &k.hosts[i]);
  std::mt19937 rng(4);
  for (auto _ : state) {
    std::size_t i = rng() % n;
    // The table copies the key texts, so the baseline copies them as well.
    auto node = m.extract(std::make_pair(k.hosts[i], k.services[i]));
    // The key is always present, so the node is never empty and mapped() may be called on it. The
    // node itself is freed at the end of the iteration, and the new entry gets a fresh one.
    m.emplace(std::make_pair(k.hosts[i], k.services[i]), node.mapped());
  }
}

constexpr long kEvents = 100000;
constexpr long kServices = 100000;

BENCHMARK(BM_squeue_churn)->Arg(kEvents);
BENCHMARK(BM_priority_queue_churn)->Arg(kEvents);
BENCHMARK(BM_squeue_remove_readd)->Arg(kEvents);
BENCHMARK(BM_multimap_remove_readd)->Arg(kEvents);
BENCHMARK(BM_dkhash_get)->Arg(kServices);
BENCHMARK(BM_unordered_map_get)->Arg(kServices);
BENCHMARK(BM_dkhash_insert_remove)->Arg(kServices);
BENCHMARK(BM_unordered_map_insert_remove)->Arg(kServices);

// The console table, then one ratio line per (library, baseline) pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so a saved run stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    static const std::pair<const char *, const char *> pairs[] = {
        {"BM_squeue_churn", "BM_priority_queue_churn"},
        {"BM_squeue_remove_readd", "BM_multimap_remove_readd"},
        {"BM_dkhash_get", "BM_unordered_map_get"},
        {"BM_dkhash_insert_remove", "BM_unordered_map_insert_remove"},
    };
    for (const auto &[lib, base] : pairs) {
      auto l = find(lib), b = find(base);
      // A time of 0 means the benchmark did not run, for example because of a filter; the pair is
      // then skipped, which also avoids dividing by zero.
      if (l > 0 && b > 0) std::printf("ratio %s / %s: %.2f\n", lib, base, l / b);
    }
  }

 private:
  // Finds a time without knowing the size: "BM_dkhash_get" matches "BM_dkhash_get/100000". The
  // added slash stops a name from matching a longer one that begins the same way. The first match
  // in name order wins, which is enough while each benchmark is registered with a single size.
  double find(const std::string &prefix) const {
    for (const auto &[name, ns] : ns_)
      if (name.rfind(prefix + "/", 0) == 0) return ns;
    return 0;
  }
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so anything left over is a mistake and ends
  // the program before a run starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
