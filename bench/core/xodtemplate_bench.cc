// Object definition reading at large-site sizes: directive lookup by each kind's hash
// against a chain of name comparisons over the same table, a group whose "members" line
// repeats up to 20,000 times (per-line time must not grow with the count), and the heap
// taken per host record of a realistic definition (reported as a counter).
//   ./core_xodtemplate_bench
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/xodtemplate.h>
#include "xodtemplate_internal.h"

namespace {

// Measures directive lookup in the host kind's table and the reading of generated object files.
// The lookup pair runs over one list of names taken from that table, so the two times compare
// directly. The file benchmarks write their input to a temporary file before the timed loop, read
// it in every iteration between a reset and a release of the reader, and delete it afterwards. The
// reporter keeps the times by name and prints the ratios after the table.
std::vector<std::string> host_directive_names()
{
	const xod::Kind &kind = *xod::kind_of(XODTEMPLATE_HOST);
	std::vector<std::string> names;
	for (size_t i = 0; i < kind.table_size; i++)
		for (const char *n : kind.table[i].names)
			if (n)
				names.push_back(n);
	return names;
}

void BM_directive_hash_lookup(benchmark::State &state)
{
	const xod::Kind &kind = *xod::kind_of(XODTEMPLATE_HOST);
	std::vector<std::string> names = host_directive_names();
	for (auto _ : state)
		for (const std::string &n : names)
			benchmark::DoNotOptimize(xod::find_directive(kind, n));
	state.SetItemsProcessed(state.iterations() * names.size());
}

// The baseline: walk the rows comparing every name, as a chain of comparisons would.
void BM_directive_compare_chain(benchmark::State &state)
{
	const xod::Kind &kind = *xod::kind_of(XODTEMPLATE_HOST);
	std::vector<std::string> names = host_directive_names();
	for (auto _ : state) {
		for (const std::string &n : names) {
			const xod::Directive *found = nullptr;
			// The outer loop stops after the row that matched, so a name costs more the further
			// down the table its row is.
			for (size_t i = 0; i < kind.table_size && !found; i++)
				for (const char *alias : kind.table[i].names)
					if (alias && !strcmp(alias, n.c_str()))
						found = &kind.table[i];
			benchmark::DoNotOptimize(found);
		}
	}
	state.SetItemsProcessed(state.iterations() * names.size());
}

// The process id in the path keeps simultaneous runs apart. The stream is a temporary, so the file
// is flushed and closed before the path is returned.
std::string write_file(const std::string &name, const std::string &text)
{
	std::string path = "/tmp/xodtemplate_bench_" + std::to_string(getpid()) + "_" + name;
	std::ofstream(path) << text;
	return path;
}

// The status is saved before the reader is released, so the caller can still check it.
int quiet_read(const std::string &path)
{
	xodtemplate_reset_reader();
	int result = xodtemplate_process_config_file(path.c_str(), READ_ALL_OBJECT_DATA);
	xodtemplate_release_reader();
	return result;
}

void BM_members_lines(benchmark::State &state)
{
	std::string text = "define hostgroup {\nhostgroup_name g\n";
	for (int i = 0; i < state.range(0); i++)
		text += "members host" + std::to_string(i) + "\n";
	text += "}\n";
	std::string path = write_file("members.cfg", text);
	// A failed read marks the run as an error, which the reporter leaves out, so no growth figure
	// comes from it. The file is still deleted below.
	for (auto _ : state)
		if (quiet_read(path) != OK)
			state.SkipWithError("read failed");
	unlink(path.c_str());
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_hosts_heap(benchmark::State &state)
{
	std::string text;
	for (int i = 0; i < state.range(0); i++)
		text += "define host {\nhost_name host" + std::to_string(i) +
				"\nalias Host number " + std::to_string(i) + "\naddress 192.0.2." +
				std::to_string(i % 250) +
				"\nuse generic-host\ncheck_command check-host-alive\nhostgroups web,linux\n"
				"contact_groups admins\nnotes_url http://example.org/hosts/host" +
				std::to_string(i) + "\nmax_check_attempts 3\n_OWNER ops\n}\n";
	std::string path = write_file("hosts.cfg", text);
	double per_host = 0;
	for (auto _ : state) {
		xodtemplate_reset_reader();
		// Heap in use is sampled after the reset and again before the release, while the records
		// still exist; quiet_read would have released them already. A rise of 8,000,000 bytes over
		// 10,000 hosts gives 800 per host. The last iteration's value is the one reported.
		size_t before = mallinfo2().uordblks;
		xodtemplate_process_config_file(path.c_str(), READ_ALL_OBJECT_DATA);
		per_host = double(mallinfo2().uordblks - before) / double(state.range(0));
		xodtemplate_release_reader();
	}
	unlink(path.c_str());
	state.counters["heap_bytes_per_host"] = per_host;
	// The fixed size of the record itself, to set against the measured heap per host.
	state.counters["record_bytes"] = sizeof(xodtemplate_host);
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_directive_hash_lookup);
BENCHMARK(BM_directive_compare_chain);
// The reporter looks these sizes up by name and divides by their quotient, so a change here needs
// one there.
BENCHMARK(BM_members_lines)->Arg(1000)->Arg(20000);
BENCHMARK(BM_hosts_heap)->Arg(10000);

class RatioReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &r : runs)
			if (r.run_type == Run::RT_Iteration && !r.error_occurred)
				ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
		ConsoleReporter::ReportRuns(runs);
	}
	void Finalize() override
	{
		ConsoleReporter::Finalize();
		const char *hash = "BM_directive_hash_lookup", *chain = "BM_directive_compare_chain";
		if (ns_.count(hash) && ns_.count(chain))
			printf("ratio %s / %s: %.2f\n", hash, chain, ns_[hash] / ns_[chain]);
		// Per-line time at 20,000 lines against 1,000: near 1 means no quadratic path.
		const char *big = "BM_members_lines/20000", *small = "BM_members_lines/1000";
		// If 1,000 lines take 2 ms and 20,000 take 40 ms, this prints 40 / 20 / 2 = 1.00;
		// quadratic reading would take about 800 ms and print 20.
		if (ns_.count(big) && ns_.count(small))
			printf("per-line growth %s vs %s: %.2f\n", big, small, ns_[big] / 20.0 / ns_[small]);
	}

private:
	std::map<std::string, double> ns_;
};

} // namespace

int main(int argc, char **argv)
{
	// Globals of the core, set once here because no main configuration file is read that could set
	// them.
	verify_config = 1;
	use_syslog = 0;
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}
