// Tests of the module loader with real module files: small C modules built as shared
// objects (testmodules/), named on broker_module lines of a real main configuration file
// that the real reader reads, loaded, called and unloaded through the core's own loader.
// The modules write what happens to them to a trace file that the tests read.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sentrel/configuration.h>
#include <sentrel/objects.h>

#include "broker_testing.h"

// Every module exports __neb_api_version and modules are opened global, so under
// AddressSanitizer several libraries define one global name by design.
extern "C" __attribute__((used, visibility("default"))) const char *__asan_default_options() {
	// The AddressSanitizer runtime calls this function by name at start-up and reads the returned
	// string as its options; in a build without the sanitizer nothing calls it.
	return "detect_odr_violation=0";
}

namespace {

using broker_testing::BrokerTest;
using broker_testing::lines_of;
using broker_testing::slurp;

// Loaded modules are found by comparing this string with their stored filename, and log lines are
// matched against it too, so it must spell the path exactly as the configuration line does.
std::string module_path(const std::string &name) { return std::string(NEB_TEST_MODULE_DIR) + "/" + name + ".so"; }

// Adds real module files to the broker fixture. A test writes its module lines with read_config(),
// calls neb_load_all_modules(), fires broker functions, and then compares the trace file and the
// main log with the expected lines.
class ModuleFiles : public BrokerTest {
protected:
	void SetUp() override {
		// The base goes first because it sets dir, from which the trace path is built.
		BrokerTest::SetUp();
		trace = dir + "/trace.txt";
		// The refusal test expects a trace line from neb_test_badinit, whose only argument is "d",
		// so the path must also be available outside the out= argument.
		setenv("NEB_TEST_TRACE", trace.c_str(), 1);
	}
	void TearDown() override {
		// Modules are unloaded while the trace variable is still set, so their deinit can still
		// write. The base TearDown repeats the same four calls, and some tests have already made
		// them, so each call must tolerate finding nothing left.
		shut_down(NEBMODULE_NEB_SHUTDOWN);
		unsetenv("NEB_TEST_TRACE");
		BrokerTest::TearDown();
	}
	// Writes the main configuration and reads it with the core's reader.
	void read_config(const std::string &lines) {
		std::string path = dir + "/sentrel.cfg";
		// The temporary stream is destroyed at the end of this statement, which flushes and closes
		// the file before the reader opens it. Each call replaces the previous configuration.
		std::ofstream(path) << "log_file=" << dir << "/sentrel.log\n"
				    << "event_broker_options=-1\n"
				    << lines;
		// A failed ASSERT here leaves only this helper, not the calling test, which then goes on
		// with whatever was read.
		ASSERT_EQ(reset_variables(), OK);
		ASSERT_EQ(read_main_config_file(path.c_str()), OK);
	}
	std::string line(const std::string &module, const std::string &args) {
		return "broker_module=" + module_path(module) + " " + args + "\n";
	}
	// Shutdown in the core's order: lists first, then the modules.
	void shut_down(int reason) {
		// Freeing the lists first means a module's deinit runs with no callback list. The reason
		// is handed on to deinit, where the traces show a shutdown as 1 and a restart as 2. A test
		// that goes on afterwards needs a new callback list.
		neb_free_callback_list();
		neb_unload_all_modules(NEBMODULE_FORCE_UNLOAD, reason);
		neb_free_module_list();
		neb_deinit_modules();
	}
	// Searches every listed module, loaded or not, so refused modules are found too; null means
	// the module is not listed.
	nebmodule *module_named(const std::string &name) {
		for (nebmodule *m = neb_module_list; m; m = m->next)
			if (m->filename && module_path(name) == m->filename)
				return m;
		return nullptr;
	}
	std::vector<std::string> trace_lines() { return lines_of(slurp(trace)); }
	// Trace lines that begin with prefix.
	std::vector<std::string> traced(const std::string &prefix) {
		// The prefix may end in the middle of a number: "rec: kind=1" would also match a kind=19
		// line. Add the following " type=" when that matters. Lines shorter than the prefix never
		// match.
		std::vector<std::string> hits;
		for (const std::string &l : trace_lines())
			if (l.compare(0, prefix.size(), prefix) == 0)
				hits.push_back(l);
		return hits;
	}
	// Compares whole lines without their time stamps, so a message with a variable ending needs
	// its own prefix search.
	bool logged(const std::string &text) {
		std::vector<std::string> texts = main_log_texts();
		return std::find(texts.begin(), texts.end(), text) != texts.end();
	}

	std::string trace;
};

TEST_F(ModuleFiles, ModulesLoadInReverseOrderOfTheirLinesWithTheirArguments) {
	read_config(line("neb_test_recorder", "out=" + trace + " name=first prio=5") +
		    line("neb_test_answer", "out=" + trace + " name=second kind=6 answer=0"));
	ASSERT_EQ(neb_load_all_modules(), OK);
	std::vector<std::string> inits;
	for (const std::string &l : trace_lines())
		if (l.find(": init") != std::string::npos)
			inits.push_back(l);
	// Stops the test before the indexing below could run past the end of a short list.
	ASSERT_EQ(inits.size(), 2u);
	EXPECT_EQ(inits[0], "second: init registered=0");
	// The options value is the -1 from the configuration as the module sees it: 1048575, which is
	// 2^20 - 1.
	EXPECT_EQ(inits[1],
		  "first: init flags=0 args=out=" + trace + " name=first prio=5 info=0 registered=26 options=1048575");
	EXPECT_TRUE(logged("Event broker module '" + module_path("neb_test_recorder") + "' initialized successfully."));
	nebmodule *rec = module_named("neb_test_recorder");
	ASSERT_NE(rec, nullptr);
	EXPECT_EQ(rec->is_currently_loaded, TRUE);
	EXPECT_NE(rec->deinit_func, nullptr);
	EXPECT_STREQ(rec->info[NEBMODULE_MODINFO_TITLE], "recorder");
}

TEST_F(ModuleFiles, RecorderReceivesEveryRecordAcrossTheModuleBoundary) {
	read_config(line("neb_test_recorder", "out=" + trace + " name=rec"));
	ASSERT_EQ(neb_load_all_modules(), OK);
	// The recorder hears its own load announced in the main log.
	std::vector<std::string> own = traced("rec: kind=2 type=300");
	ASSERT_EQ(own.size(), 1u);
	EXPECT_NE(own[0].find(" data=Event broker module '" + module_path("neb_test_recorder") +
			      "' initialized successfully."),
		  std::string::npos)
		<< own[0];

	service svc{};
	svc.host_name = const_cast<char *>("web1");
	svc.description = const_cast<char *>("http");
	svc.current_state = STATE_CRITICAL;
	svc.plugin_output = const_cast<char *>("down");
	host hst{};
	hst.name = const_cast<char *>("web1");
	hst.current_attempt = 1;
	hst.max_attempts = 4;
	// The stamp shows up in the traces as ts=1000.000042, the microseconds padded to six digits.
	struct timeval tv = {10, 0}, stamp = {1000, 42};
	// Only the first '!' splits the command: "check_http!-H!x" becomes command check_http with
	// arguments "-H!x".
	EXPECT_EQ(broker_service_check(NEBTYPE_SERVICECHECK_PROCESSED, NEBFLAG_PROCESS_INITIATED, NEBATTR_CHECK_ALERT,
				       &svc, 0, tv, tv, (char *)"check_http!-H!x", 0, 0, 30, 0, 2, nullptr, &stamp,
				       nullptr),
		  OK);
	// "ping" has no '!', so the record carries no arguments and the trace prints (null).
	EXPECT_EQ(broker_host_check(NEBTYPE_HOSTCHECK_ASYNC_PRECHECK, 0, 0, &hst, 0, 0, 0, tv, tv, (char *)"ping", 0.75,
				    0, 30, 0, 0, nullptr, nullptr, nullptr, nullptr, &stamp, nullptr),
		  OK);
	broker_downtime_data(NEBTYPE_DOWNTIME_ADD, 0, 0, HOST_DOWNTIME, hst.name, nullptr, 5, (char *)"ann",
			     (char *)"patching", 10, 20, 1, 0, 3600, 12, &stamp);
	sl_log(NSLOG_INFO_MESSAGE, "hello %d\n", 42);

	// Comparing the whole list also proves that the call produced exactly one record of this kind.
	EXPECT_EQ(traced("rec: kind=6"),
		  (std::vector<std::string>{"rec: kind=6 type=701 flags=1 attr=1 ts=1000.000042 "
					    "host=web1 service=http command=check_http args=-H!x "
					    "state=2 output=down return_code=2"}));
	EXPECT_EQ(traced("rec: kind=7"), (std::vector<std::string>{"rec: kind=7 type=804 flags=0 attr=0 ts=1000.000042 "
								   "host=web1 attempt=1/4 command=ping args=(null) "
								   "latency=0.75"}));
	EXPECT_EQ(traced("rec: kind=9"),
		  (std::vector<std::string>{"rec: kind=9 type=1100 flags=0 attr=0 ts=1000.000042 "
					    "host=web1 author=ann duration=3600 id=12"}));
	// Index 0 is still the recorder's own load message, so the logged greeting is index 1.
	std::vector<std::string> hello = traced("rec: kind=2 type=300");
	ASSERT_EQ(hello.size(), 2u);
	EXPECT_NE(hello[1].find(" data_type=262144 "), std::string::npos) << hello[1];
	// The expected ending " data=hello 42" is 14 characters long. The subtraction cannot wrap, as
	// every line matched above has at least the 20 characters of its prefix.
	EXPECT_EQ(hello[1].substr(hello[1].size() - 14), " data=hello 42");
}

TEST_F(ModuleFiles, AnAnswerOf206Or207EndsTheWalkBeforeLaterModules) {
	for (int answer : {NEBERROR_CALLBACKOVERRIDE, NEBERROR_CALLBACKCANCEL}) {
		SCOPED_TRACE(answer);
		// Both rounds use one trace path; without the removal the second round would also find the
		// lines of the first.
		std::remove(trace.c_str());
		// Priority -1 puts the answering module ahead of the recorder at 0, so the recorder can
		// only miss the record if the walk stops early.
		read_config(line("neb_test_recorder", "out=" + trace + " name=rec prio=0") +
			    line("neb_test_answer",
				 "out=" + trace + " name=ans kind=6 prio=-1 answer=" + std::to_string(answer)));
		ASSERT_EQ(neb_load_all_modules(), OK);
		service svc{};
		svc.host_name = const_cast<char *>("h");
		svc.description = const_cast<char *>("s");
		struct timeval tv = {0, 0};
		// The module's answer comes back as the broker function's own result, which is how a
		// caller learns of an override or a cancel.
		EXPECT_EQ(broker_service_check(NEBTYPE_SERVICECHECK_ASYNC_PRECHECK, 0, 0, &svc, 0, tv, tv, nullptr, 0,
					       0, 0, 0, 0, nullptr, nullptr, nullptr),
			  answer);
		EXPECT_EQ(traced("ans: answered"),
			  (std::vector<std::string>{"ans: answered kind=6 type=704 with " + std::to_string(answer)}));
		EXPECT_TRUE(traced("rec: kind=6").empty());
		// Records of other kinds still reach the recorder.
		broker_program_state(NEBTYPE_PROCESS_EVENTLOOPSTART, 0, 0, nullptr);
		EXPECT_EQ(traced("rec: kind=0 type=105").size(), 1u);
		// Shutting down frees the callback list, so a new one is made for the next round's modules
		// to register in.
		shut_down(NEBMODULE_NEB_RESTART);
		neb_init_callback_list();
	}
}

TEST_F(ModuleFiles, RefusedModulesAreLoggedUnloadedAndNeverDeinitialised) {
	// Lines load in reverse, so the recorder on the last line is loaded first and is already
	// listening when the others are refused.
	read_config(line("neb_test_api3", "a") + line("neb_test_noapi", "b") + line("neb_test_noinit", "c") +
		    line("neb_test_badinit", "d") + "broker_module=" + dir + "/missing.so\n" +
		    line("neb_test_recorder", "out=" + trace + " name=rec"));
	// One failure makes the overall result ERROR but does not stop the loading of the remaining
	// modules.
	EXPECT_EQ(neb_load_all_modules(), ERROR);

	auto path = [](const char *name) { return module_path(name); };
	EXPECT_TRUE(logged("Error: Module '" + path("neb_test_api3") +
			   "' is using an old or unspecified version of the event broker API.  "
			   "Module will be unloaded."));
	EXPECT_TRUE(logged("Error: Module '" + path("neb_test_noapi") +
			   "' is using an old or unspecified version of the event broker API.  "
			   "Module will be unloaded."));
	EXPECT_TRUE(logged("Error: Could not locate nebmodule_init() in module '" + path("neb_test_noinit") +
			   "'.  Module will be unloaded."));
	EXPECT_TRUE(logged("Error: Function nebmodule_init() in module '" + path("neb_test_badinit") +
			   "' returned an error.  Module will be unloaded."));
	std::vector<std::string> log = main_log_texts();
	std::string missing = dir + "/missing.so";
	// Only the start is compared, because the reason after the arrow is not fixed by this test.
	EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string &l) {
		return l.rfind("Error: Could not load module '" + missing + "' -> ", 0) == 0;
	}));
	for (const char *name : {"neb_test_api3", "neb_test_noapi", "neb_test_noinit", "neb_test_badinit"})
		EXPECT_TRUE(logged("Error: Failed to load module '" + path(name) + "'.")) << name;
	EXPECT_TRUE(logged("Error: Failed to load module '" + missing + "'."));

	// Only the module whose init ran and failed has been called; its callback is gone.
	std::vector<std::string> calls;
	// The recorder also traces the records it receives, such as those for the error messages; they
	// are dropped so that only direct calls into modules remain.
	for (const std::string &l : trace_lines())
		if (l.rfind("rec: kind=", 0) != 0)
			calls.push_back(l);
	EXPECT_EQ(calls, (std::vector<std::string>{"rec: init flags=0 args=out=" + trace +
							   " name=rec info=0 registered=26 options=1048575",
						   "neb_test_badinit: init args=d registered=0"}))
		<< "a deinit function or a callback of a refused module was called";
	for (const char *name : {"neb_test_api3", "neb_test_noapi", "neb_test_noinit", "neb_test_badinit"}) {
		nebmodule *m = module_named(name);
		ASSERT_NE(m, nullptr) << name;  // still listed
		EXPECT_EQ(m->is_currently_loaded, FALSE) << name;
		EXPECT_EQ(m->module_handle, nullptr) << name;
	}
	int callbacks = 0;
	// neb_test_badinit traced registered=0 in its init before failing, so a callback left behind
	// by it would raise this count to 2.
	for (nebcallback *cb = neb_callback_list[NEBCALLBACK_PROCESS_DATA]; cb; cb = cb->next)
		callbacks++;
	EXPECT_EQ(callbacks, 1);  // the recorder's
	broker_program_state(NEBTYPE_PROCESS_START, 0, 0, nullptr);
	EXPECT_EQ(traced("neb_test_badinit: callback").size(), 0u);
	EXPECT_EQ(module_named("neb_test_recorder")->is_currently_loaded, TRUE);
}

TEST_F(ModuleFiles, ShutdownDeinitialisesAfterTheListsAreGone) {
	read_config(line("neb_test_recorder", "out=" + trace + " name=rec"));
	ASSERT_EQ(neb_load_all_modules(), OK);
	shut_down(NEBMODULE_NEB_SHUTDOWN);
	std::vector<std::string> deinit = traced("rec: deinit");
	// The 201 is the result traced for deregistering during deinit, when the callback lists are
	// already freed.
	EXPECT_EQ(deinit, (std::vector<std::string>{"rec: deinit flags=1 reason=1 deregister=201"}));
	EXPECT_TRUE(
		logged("Event broker module '" + module_path("neb_test_recorder") + "' deinitialized successfully."));
	EXPECT_EQ(neb_module_list, nullptr);
	EXPECT_EQ(neb_callback_list, nullptr);
}

TEST_F(ModuleFiles, RestartReadsTheConfigurationAgainAndLoadsAFreshList) {
	read_config(line("neb_test_recorder", "out=" + trace + " name=rec"));
	ASSERT_EQ(neb_load_all_modules(), OK);
	shut_down(NEBMODULE_NEB_RESTART);
	EXPECT_EQ(traced("rec: deinit"), (std::vector<std::string>{"rec: deinit flags=1 reason=2 deregister=201"}));
	// The module list must be initialised before the configuration is read, since the reader adds
	// modules to it.
	neb_init_modules();
	neb_init_callback_list();
	// The trace file still holds the first load, so a new name tells the two apart and shows that
	// the new arguments were used.
	read_config(line("neb_test_recorder", "out=" + trace + " name=again"));
	ASSERT_EQ(neb_load_all_modules(), OK);
	EXPECT_EQ(traced("again: init").size(), 1u);
	broker_retention_data(NEBTYPE_RETENTIONDATA_STARTLOAD, 0, 0, nullptr);
	EXPECT_EQ(traced("again: kind=19 type=1600").size(), 1u);
}

TEST_F(ModuleFiles, RequestedUnloadCanBeRefusedForcedOneCannot) {
	read_config(line("neb_test_answer", "out=" + trace + " name=ans kind=0 answer=1 refuse=1"));
	ASSERT_EQ(neb_load_all_modules(), OK);
	nebmodule *ans = module_named("neb_test_answer");
	ASSERT_NE(ans, nullptr);
	// A request calls deinit with flags=0 and respects its refusal; the forced unload below calls
	// it again with flags=1 and goes ahead despite the same refusal.
	EXPECT_EQ(neb_unload_module(ans, NEBMODULE_REQUEST_UNLOAD, NEBMODULE_NEB_RESTART), ERROR);
	EXPECT_EQ(ans->is_currently_loaded, TRUE);
	nebstruct_process_data record{};
	// The 1 is the module's configured answer=1 for kind 0, so its callback really ran.
	EXPECT_EQ(neb_make_callbacks(NEBCALLBACK_PROCESS_DATA, &record), 1)
		<< "the refusing module keeps its callbacks";
	EXPECT_EQ(neb_unload_module(ans, NEBMODULE_FORCE_UNLOAD, NEBMODULE_NEB_SHUTDOWN), OK);
	EXPECT_EQ(ans->is_currently_loaded, FALSE);
	// No callback is left to receive the null record, and a walk that calls nothing yields OK.
	EXPECT_EQ(neb_make_callbacks(NEBCALLBACK_PROCESS_DATA, nullptr), OK);
	EXPECT_EQ(traced("ans: deinit"), (std::vector<std::string>{"ans: deinit flags=0 reason=2 refuse=1",
								   "ans: deinit flags=1 reason=1 refuse=1"}));
	// Loading it again opens the file anew.
	EXPECT_EQ(neb_load_module(ans), OK);
	EXPECT_EQ(ans->is_currently_loaded, TRUE);
}

TEST_F(ModuleFiles, LoaderWritesItsDebugLines) {
	std::string path = module_path("neb_test_recorder");
	// The reader adds its modules before the debug log is open, so the module is added here.
	read_config("debug_file=" + dir + "/sentrel.debug\ndebug_level=64\ndebug_verbosity=0\n");
	ASSERT_EQ(open_debug_log(), OK);
	ASSERT_EQ(neb_add_module(path.c_str(), ("out=" + trace + " name=rec").c_str(), TRUE), OK);
	ASSERT_EQ(neb_load_all_modules(), OK);
	shut_down(NEBMODULE_NEB_SHUTDOWN);
	close_debug_log();
	std::vector<std::string> texts;
	// Drops everything up to the first "] " after the process id, since the time stamp and pid
	// differ between runs.
	for (const std::string &l : lines_of(slurp(dir + "/sentrel.debug")))
		texts.push_back(l.substr(l.find("] ", l.find("[pid=")) + 2));
	EXPECT_EQ(texts,
		  (std::vector<std::string>{
			  "Added module: name='" + path + "', args='out=" + trace + " name=rec', should_be_loaded='1'",
			  "Module '" + path + "' loaded with return code of '0'", "nebmodule_deinit() found",
			  "Attempting to unload module '" + path + "': flags=1, reason=1",
			  "Module '" + path + "' unloaded successfully."}));
}

// Module arguments may carry a key: its value, and a password's, never reach the debug log.
TEST_F(ModuleFiles, AddedModuleLineStarsKeysAndPasswords) {
	read_config("debug_file=" + dir + "/sentrel.debug\ndebug_level=64\ndebug_verbosity=0\n");
	ASSERT_EQ(open_debug_log(), OK);
	// The names are matched whole and without regard to case: KEY and --Password are starred,
	// while keyfile and monkey keep their values.
	ASSERT_EQ(neb_add_module("/m.so",
				 "server=a:1 key=s3cret --password=pw keyfile=/k monkey=x KEY=s3 --Password=p2", TRUE),
		  OK);
	close_debug_log();
	std::string log = slurp(dir + "/sentrel.debug");
	EXPECT_NE(log.find("args='server=a:1 key=*** --password=*** keyfile=/k monkey=x KEY=*** --Password=***'"),
		  std::string::npos)
		<< log;
	// The short values are searched with their '=' so that the same letters elsewhere in the log
	// do not count as a leak.
	for (const char *secret : {"s3cret", "=pw", "=s3", "=p2"})
		EXPECT_EQ(log.find(secret), std::string::npos) << secret;
	// "/m.so" was only added, never loaded; its entry is dropped before the teardown walks the
	// list.
	neb_free_module_list();
}

// A module exports its entry points and nothing else: the test modules are built that way,
// and the loader finds the entry points on the module's own handle.
TEST_F(ModuleFiles, TestModulesExportOnlyTheirEntryPoints) {
	std::string command = "nm -D --defined-only '" + module_path("neb_test_recorder") + "'";
	FILE *nm = popen(command.c_str(), "r");
	ASSERT_NE(nm, nullptr);
	std::set<std::string> names;
	char buf[512];
	while (fgets(buf, sizeof(buf), nm)) {
		std::string entry(buf);
		// Strips the line ending; for a line of nothing else, npos + 1 wraps to 0 and the whole
		// entry is erased.
		entry.erase(entry.find_last_not_of("\r\n") + 1);
		// The symbol name is the last column of nm's output, as in "0000000000001139 T
		// nebmodule_init".
		std::string name = entry.substr(entry.rfind(' ') + 1);
		if (name.rfind("_", 0) != 0 || name == "__neb_api_version")  // skip toolchain names
			names.insert(name);
	}
	// A non-zero status means nm was not found or failed, so an incomplete list is not mistaken
	// for the module's exports.
	ASSERT_EQ(pclose(nm), 0);
	EXPECT_EQ(names, (std::set<std::string>{"__neb_api_version", "nebmodule_deinit", "nebmodule_init"}));
}

}  // namespace
