// Object-model construction at the sizes of large sites: sorted insertion into a host
// group of up to 100,000 members (added in shuffled order, the worst case for a sorted
// list) and de-duplication of many dependencies on one host, each against a std::
// container doing the same ordering or uniqueness work. Prints the time per member at
// each size, so a quadratic path shows as a per-member time growing with the size.
//   ./core_objects_bench
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>

namespace {

// Times the core's own object functions beside a standard container given the same input, then
// turns the recorded times into ratios. Each core iteration rebuilds the whole object model with
// the clock stopped, times only the calls under test, and frees the model before the next one. The
// reporter collects each run's time by benchmark name while the table is printed and computes its
// summary lines at the end, so those names must match the registered functions and sizes exactly.
std::vector<std::string> host_names(int n) {
	std::vector<std::string> names;
	for (int i = 0; i < n; i++)
		names.push_back("host" + std::to_string(i));
	// The fixed seed gives the same order on every call, so the core list and the multiset receive
	// identical input at each size.
	std::shuffle(names.begin(), names.end(), std::mt19937(42));
	return names;
}

// Builds the model from the names: tables sized for exactly these hosts and one host group, then
// one host per name. Each host gets its own heap copy of the name, so the caller's vector stays
// untouched and can be reused by the next iteration.
void fresh_model(const std::vector<std::string> &names) {
	verify_config = 1;
	unsigned int counts[NUM_INDEXED_OBJECT_TYPES] = {0};
	counts[OBJTYPE_HOST] = (unsigned int)names.size();
	counts[OBJTYPE_HOSTGROUP] = 1;
	create_object_tables(counts);
	for (const std::string &n : names)
		add_host(sl_strdup(n.c_str()), nullptr, nullptr, nullptr, nullptr, 0, 5, 1, 3, 0, 0,
			 0, nullptr, 1, nullptr, 1, 1, nullptr, 1, 1, 0, 0, 0, 0, 1, 0, 0, nullptr,
			 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 1,
			 1, 1, 1, 0);
}

void BM_hostgroup_sorted_insert(benchmark::State &state) {
	std::vector<std::string> names = host_names((int)state.range(0));
	for (auto _ : state) {
		state.PauseTiming();
		fresh_model(names);
		hostgroup *g = add_hostgroup(sl_strdup("all"), nullptr, nullptr, nullptr, nullptr);
		// Only the member insertions are timed; building and freeing the model happen while the
		// clock is paused. The timer must be running again when the loop body ends.
		state.ResumeTiming();
		for (std::string &n : names)
			add_host_to_hostgroup(g, n.data());
		state.PauseTiming();
		free_object_data();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_multiset_sorted_insert(benchmark::State &state) {
	std::vector<std::string> names = host_names((int)state.range(0));
	for (auto _ : state) {
		// The views point into names, which outlives the set. The set is local to the iteration,
		// so every pass starts empty.
		std::multiset<std::string_view> members;
		for (const std::string &n : names)
			members.insert(n);
		benchmark::DoNotOptimize(members);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_host_dependency_dedupe(benchmark::State &state) {
	std::vector<std::string> names = {"master", "dependent"};
	const int n = (int)state.range(0);
	for (auto _ : state) {
		state.PauseTiming();
		fresh_model(names);
		state.ResumeTiming();
		// The first round adds n dependencies that differ only in opts, and the second repeats
		// them all. With n = 1000 that is 2000 calls, half of them duplicates, hence the n * 2
		// items below.
		for (int round = 0; round < 2; round++)
			for (int opts = 0; opts < n; opts++)
				add_host_dependency(names[1].data(), names[0].data(), EXECUTION_DEPENDENCY, 0,
						    opts, nullptr);
		state.PauseTiming();
		free_object_data();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * n * 2);
}

void BM_set_dedupe(benchmark::State &state) {
	const int n = (int)state.range(0);
	for (auto _ : state) {
		std::set<std::tuple<const void *, const void *, int, int>> unique;
		for (int round = 0; round < 2; round++)
			for (int opts = 0; opts < n; opts++)
				unique.emplace(&state, &n, EXECUTION_DEPENDENCY, opts);
		benchmark::DoNotOptimize(unique);
	}
	state.SetItemsProcessed(state.iterations() * n * 2);
}

BENCHMARK(BM_hostgroup_sorted_insert)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_multiset_sorted_insert)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_host_dependency_dedupe)->Arg(1000)->Arg(20000);
BENCHMARK(BM_set_dedupe)->Arg(1000)->Arg(20000);

class RatioReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override {
		for (const Run &r : runs)
			if (r.run_type == Run::RT_Iteration && !r.error_occurred)
				ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
		ConsoleReporter::ReportRuns(runs);
	}
	void Finalize() override {
		ConsoleReporter::Finalize();
		static const std::pair<const char *, const char *> pairs[] = {
			{"BM_hostgroup_sorted_insert/100000", "BM_multiset_sorted_insert/100000"},
			{"BM_host_dependency_dedupe/20000", "BM_set_dedupe/20000"},
		};
		for (const auto &[core, base] : pairs)
			if (ns_.count(core) && ns_.count(base))
				printf("ratio %s / %s: %.2f\n", core, base, ns_[core] / ns_[base]);
		// Per-member time at the smallest and largest size: near 1 means no quadratic path.
		static const std::pair<const char *, const char *> growth[] = {
			{"BM_hostgroup_sorted_insert/100000", "BM_hostgroup_sorted_insert/1000"},
			{"BM_host_dependency_dedupe/20000", "BM_host_dependency_dedupe/1000"},
		};
		// Size quotients of the growth pairs, in the same order: 100000 / 1000 and 20000 / 1000.
		// If 1000 members take 50 us and 100000 take 5000 us, the result is 5000 / 100 / 50 = 1;
		// quadratic work would give about 100.
		static const double sizes[] = {100.0, 20.0};
		for (size_t i = 0; i < 2; i++) {
			const auto &[big, small] = growth[i];
			if (ns_.count(big) && ns_.count(small))
				printf("per-member growth %s vs %s: %.2f\n", big, small,
				       ns_[big] / sizes[i] / ns_[small]);
		}
	}

private:
	std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}
