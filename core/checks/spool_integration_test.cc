// A spool file dropped into check_result_path of an engine started on a real main
// configuration and object files reaches process_check_result for the right objects, through
// the check reaper of the running main loop (on the virtual clock).
#include <gtest/gtest.h>

#include <utime.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sentrel/checks.h>
#include <sentrel/events.h>

#include "engine_testing.h"
#include "processed_results.h"

namespace {

using engine_testing::kStart;
namespace fs = std::filesystem;

class SpoolThroughTheLoop : public Engine {
protected:
	std::optional<processed_results_ear> ear;  // the results the state machines processed
	std::string main_settings() override {
		return "check_result_reaper_frequency=10\nmax_check_result_file_age=3600\n";
	}
};

struct Dropper {
	fs::path dir;
	std::string text;
	std::string name;
};

void drop_now(void *arg) {
	Dropper *d = (Dropper *)arg;
	std::string path = (d->dir / d->name).string();
	std::ofstream(path) << d->text;
	// The files' age counts on the engine's clock, which is virtual here.
	struct utimbuf times = {sl_time(), sl_time()};
	utime(path.c_str(), &times);
	std::ofstream(path + ".ok");
}

TEST_F(SpoolThroughTheLoop, DroppedResultsReachTheirObjects) {
	ASSERT_STREQ(dir.c_str(), check_result_path);
	EXPECT_EQ(10, check_reaper_interval);
	ear.emplace();
	init_timing_loop();

	// Dropped while the loop runs, 25 s after start: the reaper at 30 s takes it.
	Dropper d{dir,
		  "host_name=db01\nservice_description=MySQL\nreturn_code=1\noutput=WARNING - slow\n\n"
		  "host_name=web01\nreturn_code=0\noutput=PING OK\n",
		  "cq7Ab9z"};
	schedule_new_event(EVENT_USER_FUNCTION, FALSE, kStart + 25, FALSE, 0, nullptr, TRUE, (void *)drop_now, &d, 0);
	run_until(kStart + 29);
	EXPECT_TRUE(processed_results().empty());
	EXPECT_TRUE(fs::exists(dir / "cq7Ab9z"));

	run_until(kStart + 31);
	ASSERT_EQ(2u, processed_results().size());
	const processed_result &s = processed_results()[0];
	EXPECT_EQ(find_service("db01", "MySQL"), s.svc);
	EXPECT_EQ(1, s.cr.return_code);
	EXPECT_EQ("WARNING - slow", s.output);
	EXPECT_EQ("check result spool dir", s.source);
	const processed_result &h = processed_results()[1];
	EXPECT_EQ(find_host("web01"), h.hst);
	EXPECT_EQ("PING OK", h.output);
	EXPECT_FALSE(fs::exists(dir / "cq7Ab9z"));
	EXPECT_FALSE(fs::exists(dir / "cq7Ab9z.ok"));

	// The reaper keeps coming back: a second file an hour later is read too.
	d.name = "c0000ff";
	d.text = "host_name=db01\noutput=DOWN\nreturn_code=2\n";
	schedule_new_event(EVENT_USER_FUNCTION, FALSE, kStart + 3600, FALSE, 0, nullptr, TRUE, (void *)drop_now, &d, 0);
	run_until(kStart + 3615);
	ASSERT_EQ(3u, processed_results().size());
	EXPECT_EQ(find_host("db01"), processed_results()[2].hst);
	EXPECT_EQ(2, processed_results()[2].cr.return_code);
}

}  // namespace
