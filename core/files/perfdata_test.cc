// Performance data: lines through the default and configured templates, the empty-result
// rule, the file modes, the processing command and its event, and missing commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <libsentrel/squeue.h>

#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/macros.h>
#include <sentrel/perfdata.h>

#include "files_testing.h"

namespace {

using files_testing::kStart;
using files_testing::slurp;

// Drives the performance data writer end to end: each case configures it, updates a host or
// service, then compares the bytes that reached a file or pipe. init() loads the objects and
// settings, rebuilds the event queue, fills web01 and its HTTP service with fixed results, and
// starts the module last, so a case has to set objects_extra before calling it. The files are read
// back while the module still holds them open. TearDown() shuts the module down before the base
// fixture's own teardown.
class Perfdata : public files_testing::Site {
protected:
	void TearDown() override {
		cleanup_performance_data();
		Site::TearDown();
	}
	std::string path(const char *name) const { return (dir / name).string(); }
	std::string extra_objects() override { return objects_extra; }
	// The settings of one case read by the real reader on top of the fixture's, then the
	// performance data set up as at start.
	void init(const std::string &more) {
		ASSERT_EQ(OK,
			  load(std::string(object_load::base) + files_testing::site + objects_extra, settings() + more))
			<< out;
		verify_config = FALSE;
		// The old queue goes together with its events, so that a case counting queued events sees
		// just those that initialize_performance_data() schedules.
		squeue_destroy(zurize_squeue, SQUEUE_FREE_DATA);
		zurize_squeue = nullptr;
		init_event_queue();
		fill();
		ASSERT_EQ(OK, initialize_performance_data(nullptr));
	}
	void fill() {
		process_performance_data = TRUE;
		host *h = find_host("web01");
		// These strings are heap memory owned by the object, hence free() before each strdup(); a
		// literal here would later be passed to free().
		free(h->plugin_output);
		h->plugin_output = strdup("UP - fine");
		free(h->perf_data);
		h->perf_data = strdup("rta=1.5ms;2;3");
		// 0.125, 2.5 and 0.25 are exact in binary, so the three-decimal output 0.125, 2.500 and
		// 0.250 has no rounding doubt.
		h->execution_time = 0.125;
		service *s = find_service("web01", "HTTP");
		free(s->plugin_output);
		s->plugin_output = strdup("HTTP OK");
		free(s->perf_data);
		s->perf_data = strdup("time=0.2s size=512B");
		s->execution_time = 2.5;
		s->latency = 0.25;
	}
	// Extra object definitions of a case; set them before init(), which passes them to the loader.
	std::string objects_extra;
	// The extra lines come after the defaults, so a mode repeated there replaces the "a" given
	// above it, as FileModes relies on.
	std::string files(const std::string &extra = "") {
		// The modes are spelled out: the reader keeps a mode of an earlier read when none is given.
		return "host_perfdata_file=" + path("host-perf") + "\nservice_perfdata_file=" + path("service-perf") +
		       "\nhost_perfdata_file_mode=a\nservice_perfdata_file_mode=a\n" + extra;
	}
};

TEST_F(Perfdata, DefaultTemplatesGiveTheirLinesByteForByte) {
	init(files());
	ASSERT_EQ(OK, update_host_performance_data(find_host("web01")));
	ASSERT_EQ(OK, update_service_performance_data(find_service("web01", "HTTP")));
	EXPECT_EQ("[HOSTPERFDATA]\t1812967200\tweb01\t0.125\tUP - fine\trta=1.5ms;2;3\n", slurp(path("host-perf")));
	EXPECT_EQ("[SERVICEPERFDATA]\t1812967200\tweb01\tHTTP\t2.500\t0.250\tHTTP OK\ttime=0.2s size=512B\n",
		  slurp(path("service-perf")));
	EXPECT_STREQ(path("host-perf").c_str(), get_global_macros()->x[MACRO_HOSTPERFDATAFILE]);
	EXPECT_STREQ(path("service-perf").c_str(), get_global_macros()->x[MACRO_SERVICEPERFDATAFILE]);
}

TEST_F(Perfdata, TemplateEscapesBecomeCharactersAndOthersStay) {
	// The doubled backslashes put a literal \t, \n, \r and \x into the settings. The first three
	// become control characters, while \x stays as two characters. The newline closing the
	// expected text is not in the template: the writer adds it after the decoded \r.
	init(files("service_perfdata_file_template=$HOSTNAME$\\t$SERVICEDESC$\\x\\n$SERVICEPERFDATA$\\r\n"));
	update_service_performance_data(find_service("web01", "HTTP"));
	EXPECT_EQ("web01\tHTTP\\x\ntime=0.2s size=512B\r\n", slurp(path("service-perf")));
}

TEST_F(Perfdata, EmptyResultsAndSwitches) {
	struct Case {
		const char *what;
		std::string settings;
		const char *perf_data;
		int global, own;
		std::string want;
	} cases[] = {
		{"empty data is skipped", files("service_perfdata_process_empty_results=0\n"), "", TRUE, TRUE, ""},
		{"empty data written when asked", files("service_perfdata_process_empty_results=1\n"), "", TRUE, TRUE,
		 "[SERVICEPERFDATA]\t1812967200\tweb01\tHTTP\t2.500\t0.250\tHTTP OK\t\n"},
		{"global switch off", files(), "a=1", FALSE, TRUE, ""},
		{"object's flag off", files(), "a=1", TRUE, FALSE, ""},
	};
	for (const Case &c : cases) {
		// Removed before each case, since append mode would otherwise leave the line of the
		// previous case in the file.
		unlink(path("service-perf").c_str());
		cleanup_performance_data();
		init(c.settings);
		service *s = find_service("web01", "HTTP");
		free(s->perf_data);
		// Replaced after init(), because fill() has just stored non-empty data. The two switch
		// cases use "a=1", so emptiness cannot be what holds their line back.
		s->perf_data = strdup(c.perf_data);
		process_performance_data = c.global;
		s->process_performance_data = c.own;
		update_service_performance_data(s);
		EXPECT_EQ(c.want, slurp(path("service-perf"))) << c.what;
	}
}

TEST_F(Perfdata, FileModes) {
	std::ofstream(path("host-perf")) << "kept\n";
	std::ofstream(path("service-perf")) << "dropped\n";
	init(files("host_perfdata_file_mode=a\nservice_perfdata_file_mode=w\n"));
	update_host_performance_data(find_host("web01"));
	update_service_performance_data(find_service("web01", "HTTP"));
	// find() giving 0 means the file starts with this text: the old line survived and the new
	// record follows it directly. For the service file, a record at offset 0 shows that "dropped"
	// was truncated away.
	EXPECT_EQ(0u, slurp(path("host-perf")).find("kept\n[HOSTPERFDATA]"));
	EXPECT_EQ(0u, slurp(path("service-perf")).find("[SERVICEPERFDATA]"));
	cleanup_performance_data();

	// Pipe mode: a missing host path is made as a file and appended to; a missing service
	// path is refused with the warning.
	unlink(path("host-perf").c_str());
	std::ofstream(path("host-perf")) << "old\n";
	unlink(path("service-perf").c_str());
	init(files("host_perfdata_file_mode=p\nservice_perfdata_file_mode=p\n"));
	EXPECT_EQ(1, logged("Warning: File '" + path("service-perf") +
				    "' could not be opened - service performance data will not be written to file!",
			    NSLOG_RUNTIME_WARNING));
	update_host_performance_data(find_host("web01"));
	EXPECT_EQ(0u, slurp(path("host-perf")).find("old\n[HOSTPERFDATA]"));

	// A real named pipe receives the line.
	cleanup_performance_data();
	unlink(path("host-perf").c_str());
	ASSERT_EQ(0, mkfifo(path("host-perf").c_str(), 0600));
	// The reading end is opened before init(), because a FIFO opened for writing needs a reader:
	// without one the open blocks, or fails when non-blocking. O_NONBLOCK lets this open return
	// with no writer present.
	int reader = open(path("host-perf").c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(reader, 0);
	init(files("host_perfdata_file_mode=p\n"));
	update_host_performance_data(find_host("web01"));
	char buf[256] = {};
	ssize_t n = read(reader, buf, sizeof buf - 1);
	close(reader);
	EXPECT_EQ("[HOSTPERFDATA]\t1812967200\tweb01\t0.125\tUP - fine\trta=1.5ms;2;3\n",
		  std::string(buf, n > 0 ? n : 0));
}

TEST_F(Perfdata, ProcessingCommandTakesTheFileOverAtItsInterval) {
	// The script sleeps before moving the file, so a timeout of 0 taken as "no time at all" would
	// show up as a timeout message or a missing file.
	std::ofstream(path("move.sh")) << "sleep 0.2\nmv " << path("service-perf") << " " << path("moved") << "\n";
	objects_extra = "define command {\n command_name move\n command_line /bin/sh " + path("move.sh") + "\n}\n";
	// perfdata_timeout 0: no limit, the command runs to its end.
	init(files("service_perfdata_file_processing_interval=60\nservice_perfdata_file_processing_command=move\n"
		   "host_perfdata_file_processing_interval=60\nhost_perfdata_file_processing_command=nosuch\n"
		   "perfdata_timeout=0\n"));
	EXPECT_EQ(1, logged("Warning: Host performance file processing command 'nosuch' was not found - host "
			    "performance data file will not be processed!",
			    NSLOG_RUNTIME_WARNING));
	ASSERT_EQ(1u, squeue_size(zurize_squeue));  // the unknown host command schedules nothing
	timed_event *ev = static_cast<timed_event *>(squeue_peek(zurize_squeue));
	ASSERT_EQ(EVENT_USER_FUNCTION, ev->event_type);
	EXPECT_EQ(kStart + 60, ev->run_time);
	EXPECT_EQ(60ul, ev->event_interval);

	update_service_performance_data(find_service("web01", "HTTP"));
	// The event is run by hand instead of waiting the 60 seconds; squeue_peek() left it in the
	// queue.
	handle_timed_event(ev);
	EXPECT_EQ(0u, slurp(path("moved")).find("[SERVICEPERFDATA]"));
	EXPECT_EQ(0, logged("timed out"));
	// The file is open again for the next line.
	update_service_performance_data(find_service("web01", "HTTP"));
	// The first file now lives under "moved", so a record at offset 0 here belongs to a newly
	// created file. A handle kept open across the rename would have gone on writing to the moved
	// one.
	EXPECT_EQ(0u, slurp(path("service-perf")).find("[SERVICEPERFDATA]"));
}

}  // namespace
