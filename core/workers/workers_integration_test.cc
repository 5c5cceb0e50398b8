// The worker pool with real `sentrel --worker` processes on the real clock: registration on
// the query socket, real plugins, outputs, time-outs, deaths of plugins and of workers, and
// load control through the query socket.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sentrel/macros.h>

#include <site/process.h>

#include "workers_testing.h"

using namespace std::string_literals;

namespace {

const std::string plugins = SITE_PLUGIN_DIR;

// Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so this
// turns true only after the process has been reaped. A failure with EPERM also means the process
// is there and gives false.
bool process_gone(pid_t pid) { return kill(pid, 0) < 0 && errno == ESRCH; }

// Gives 0 when the file is missing, still empty or holds no number, so a caller can poll until the
// result is above 0.
pid_t read_pid(const std::string &path) {
	std::ifstream in(path);
	long pid = 0;
	in >> pid;
	return (pid_t)pid;
}

// Indexes the live pool, so the tests take the pid before they kill the worker or cut its
// connection.
pid_t worker_pid(int index) { return workers.wps[index]->pid; }

TEST_F(WorkerPool, WorkersStartRegisterAndAreListed) {
	ASSERT_TRUE(start_workers(2));
	EXPECT_EQ(2, workers_alive());
	EXPECT_EQ(2u, wproc_num_workers_spawned);
	EXPECT_EQ(1, logged("wproc: Successfully registered manager as @wproc with query handler"));
	// Both workers send the same kind of line, so the count shows that each start led to a
	// registration.
	EXPECT_EQ(2, logged("wproc: Registry request: name=Core Worker "));
	// Queries and error replies end in a NUL byte that belongs to the message. It is appended to a
	// std::string, which keeps it as content, where a plain C string would end there.
	std::string stats = ask("#wproc wpstats"s + '\0');
	EXPECT_EQ(2u, (size_t)std::count(stats.begin(), stats.end(), '\n')) << stats;
	EXPECT_EQ(0u, stats.find("name=Core Worker ")) << stats;
	EXPECT_NE(std::string::npos, stats.find(";jobs_running=0;jobs_started=0\n")) << stats;
	std::string help = ask("#wproc help"s + '\0');
	EXPECT_EQ(0u, help.find("Control worker processes.\nValid commands:\n")) << help;
	EXPECT_EQ("400: Bad request"s + '\0', ask("#wproc nonsense"s + '\0'));
}

TEST_F(WorkerPool, RealPluginsGiveTheirCodesAndOutputs) {
	ASSERT_TRUE(start_workers(2));
	const char *const states[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
	// These are the first four jobs of the test, so their indexes 0 to 3 equal the exit codes they
	// ask for. The checks below use one variable for both.
	for (int code = 0; code < 4; code++)
		ASSERT_GE(run(plugins + "/check_dummy " + std::to_string(code) + " fine"), 0);
	// A redirection with several commands and a bare builtin both need the shell, while the
	// check_dummy jobs are plain program calls. One test thus covers both ways of starting a job.
	long shell = run("echo out; echo err >&2; exit 4");
	long builtin = run("exit 2");
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	for (int code = 0; code < 4; code++) {
		// wait_status is the raw status of waitpid, not the exit code: on Linux a plugin that
		// exits with 2 comes back as 512. Hence the WIFEXITED and WEXITSTATUS macros.
		const workers_testing::job_outcome &o = outcome(code);
		EXPECT_TRUE(WIFEXITED(o.wait_status));
		EXPECT_EQ(code, WEXITSTATUS(o.wait_status));
		EXPECT_EQ(std::string(states[code]) + ": fine\n", o.outstd);
		EXPECT_EQ("", o.outerr);
		EXPECT_EQ(1, o.exited_ok);
		EXPECT_EQ(0, o.early_timeout);
		EXPECT_EQ(0u, o.source.find("Core Worker "));
	}
	EXPECT_EQ(4, WEXITSTATUS(outcome(shell).wait_status));
	EXPECT_EQ(2, WEXITSTATUS(outcome(builtin).wait_status));
	EXPECT_EQ("out\n", outcome(shell).outstd);
	EXPECT_EQ("err\n", outcome(shell).outerr);
	// A finished job must be taken off the running count, or load control would slowly close its
	// gate for good.
	EXPECT_EQ(0u, loadctl.jobs_running);
	// Only known result keys came back.
	EXPECT_EQ(0, logged("result variable"));
}

TEST_F(WorkerPool, PluginsInheritNoDescriptorOfTheEngine) {
	int leaked = open("/dev/null", O_RDONLY);
	ASSERT_GE(leaked, 0);
	ASSERT_EQ(77, dup2(leaked, 77));  // not close-on-exec: the workers inherit it
	close(leaked);
	ASSERT_TRUE(start_workers(1));
	// The worker got its copy when it was started, so closing the engine's one changes nothing for
	// the test.
	close(77);
	long fds = run("/bin/ls /proc/self/fd");
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	// The added newline in front lets the search for a whole line "77" also match the very first
	// line.
	EXPECT_EQ(std::string::npos, ("\n" + outcome(fds).outstd).find("\n77\n")) << outcome(fds).outstd;
	// Compared by its beginning only, because ls lists the descriptor it holds on the directory
	// itself as well.
	EXPECT_EQ(0u, outcome(fds).outstd.find("0\n1\n2\n")) << outcome(fds).outstd;
}

TEST_F(WorkerPool, AMegabyteOfOutputIsCutAndTheWorkerGoesOn) {
	ASSERT_TRUE(start_workers(1));
	std::string big = dir.File("big.sh");
	// The doubled backslash leaves '\0' in the script, so tr turns the zero bytes of head into
	// letters. One MiB of x goes to stdout and one MiB of y to stderr.
	site::testing::WriteFile(
		big, "#!/bin/sh\nhead -c 1048576 /dev/zero | tr '\\0' x\nhead -c 1048576 /dev/zero | tr '\\0' y >&2\n");
	chmod(big.c_str(), 0755);
	long loud = run(big);
	// A second job on the same worker shows that the stream between worker and engine is still in
	// step after the large message.
	long after = run(plugins + "/check_dummy 0 still");
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	const workers_testing::job_outcome &o = outcome(loud);
	EXPECT_EQ(0, WEXITSTATUS(o.wait_status));
	EXPECT_GT(o.outstd.size(), 512u * 1024);
	// Both outputs travel in one result message, so it is their sum that has to stay below the
	// cache size, not each of them alone.
	EXPECT_LT(o.outstd.size() + o.outerr.size(), (size_t)WPROC_IOCACHE_SIZE);
	// The streams use different letters, so a byte that strayed from one into the other would be
	// found here and in the next check.
	EXPECT_EQ(std::string::npos, o.outstd.find_first_not_of('x'));
	EXPECT_EQ(std::string::npos, o.outerr.find_first_not_of('y'));
	EXPECT_EQ("OK: still\n", outcome(after).outstd);
	EXPECT_EQ(1u, wproc_num_workers_online);
}

TEST_F(WorkerPool, ATimedOutJobLosesItsWholeProcessGroup) {
	ASSERT_TRUE(start_workers(1));
	// The plugin and its child ignore SIGTERM, so the second stage is needed.
	std::string pidfile = dir.File("child.pid");
	// An ignored signal stays ignored in children, so the trap also covers the sleep. The shell
	// writes the child's pid to the file, and wait keeps the shell itself alive until the
	// one-second time-out strikes.
	long slow = run("trap '' TERM; sleep 1000 & echo $! > " + pidfile + "; wait", 1);
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	const workers_testing::job_outcome &o = outcome(slow);
	EXPECT_EQ(1, o.early_timeout);
	EXPECT_EQ(WPROC_ETIME, o.error_code);
	EXPECT_EQ(0, o.exited_ok);
	EXPECT_TRUE(WIFSIGNALED(o.wait_status));
	EXPECT_EQ(SIGKILL, WTERMSIG(o.wait_status));
	// One second until the time-out and about one more between SIGTERM and SIGKILL; the missing
	// tenth is tolerance.
	EXPECT_GE(o.runtime, 1.9);
	pid_t child = read_pid(pidfile);
	ASSERT_GT(child, 0);
	// The sleep is a child of the shell, not of the worker. Once the shell is dead another process
	// has to reap it, which can take a moment, so the test waits instead of checking once.
	EXPECT_TRUE(site::testing::WaitFor([&] { return process_gone(child); }, 5000)) << "orphan " << child;
}

TEST_F(WorkerPool, AMissingPluginAndOneKilledByASignal) {
	ASSERT_TRUE(start_workers(1));
	// Plain words with a path run without the shell, so the error text is that of the failed exec.
	long missing = run(dir.File("no_such_plugin") + " -H localhost");
	// The pipe forces the shell, which words the error its own way. The status of a pipeline is
	// that of its last command, here cat with 0, so 127 has to be given explicitly.
	long missing_in_shell = run(dir.File("no_such_plugin") + " | cat; exit 127");
	// $$ is the pid of the shell that runs the command, so the job's own process dies by the
	// signal.
	long killed = run("kill -SEGV $$");
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	EXPECT_EQ(127, WEXITSTATUS(outcome(missing).wait_status));
	EXPECT_NE(std::string::npos, outcome(missing).outerr.find("No such file or directory"))
		<< outcome(missing).outerr;
	EXPECT_EQ(127, WEXITSTATUS(outcome(missing_in_shell).wait_status));
	EXPECT_NE(std::string::npos, outcome(missing_in_shell).outerr.find("not found"));
	EXPECT_TRUE(WIFSIGNALED(outcome(killed).wait_status));
	EXPECT_EQ(SIGSEGV, WTERMSIG(outcome(killed).wait_status));
	EXPECT_EQ(0, outcome(killed).exited_ok);
	// Together with exited_ok being 0, this tells a plugin that crashed from one that was killed
	// for taking too long.
	EXPECT_EQ(0, outcome(killed).early_timeout);
}

TEST_F(WorkerPool, JobsOfAKilledWorkerMoveToTheOther) {
	ASSERT_TRUE(start_workers(2));
	// Jobs are dealt in turn, so each of the two workers gets two, and the sleep keeps them
	// unfinished when the first worker dies.
	for (int i = 0; i < 4; i++)
		ASSERT_GE(run("sleep 1; echo done " + std::to_string(i)), 0);
	// Copied, because the worker's record is removed from the pool before the name is compared.
	std::string victim = workers.wps[0]->name;
	ASSERT_EQ(2, workers.wps[0]->jobs_running);
	pid_t pid = worker_pid(0);
	ASSERT_EQ(0, kill(pid, SIGKILL));
	// Collected before the pool hears of it, as the program's reaping of ended children may.
	ASSERT_EQ(pid, waitpid(pid, nullptr, 0));
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	EXPECT_EQ(1, logged("wproc: Socket to worker " + victim + " broken, removing"));
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ("done " + std::to_string(i) + "\n", outcome(i).outstd);
		EXPECT_NE(victim, outcome(i).source);
	}
	// The engine waited for the dead worker and started a replacement.
	ASSERT_TRUE(serve_until([&] { return wproc_num_workers_online == 2; }));
	// Two at the start and one replacement.
	EXPECT_EQ(3u, wproc_num_workers_spawned);
	EXPECT_EQ(0u, loadctl.jobs_running);
}

// Ctrl-C at the terminal reaches the whole foreground group; only the core acts on it.
TEST_F(WorkerPool, AnInterruptLeavesTheWorkerAndItsJobsAlone) {
	ASSERT_TRUE(start_workers(1));
	// The sleep makes sure that the job is still running when the signal arrives.
	ASSERT_GE(run("sleep 1; echo done"), 0);
	ASSERT_EQ(0, kill(worker_pid(0), SIGINT));
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	EXPECT_EQ("done\n", outcome(0).outstd);
	// The online count alone would not prove survival, since a dead worker is replaced. A
	// replacement would have raised the spawn count to 2.
	EXPECT_EQ(1u, wproc_num_workers_spawned);
	EXPECT_EQ(1, wproc_num_workers_online);
}

TEST_F(WorkerPool, JobsOfTheOnlyWorkerComeBackFailedAndANewWorkerRegisters) {
	ASSERT_TRUE(start_workers(1));
	// With a single worker there is nobody to take these jobs over, and 30 seconds is long enough
	// that none ends by itself before the kill.
	for (int i = 0; i < 3; i++)
		ASSERT_GE(run("sleep 30"), 0);
	std::string victim = workers.wps[0]->name;
	pid_t pid = worker_pid(0);
	ASSERT_EQ(0, kill(pid, SIGKILL));
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	EXPECT_EQ(1, logged("wproc: Socket to worker " + victim + " broken, removing"));
	EXPECT_EQ(1, logged("wproc: All our workers are dead, we can't do anything!"));
	// The engine makes up these results itself. They still name the dead worker as their source
	// and carry an error code, so the callback can tell them from a plugin's answer.
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(0, outcome(i).exited_ok);
		EXPECT_NE(0, outcome(i).error_code);
		EXPECT_EQ(victim, outcome(i).source);
	}
	// Closed and waited for: no zombie is left.
	EXPECT_LT(waitpid(pid, nullptr, WNOHANG), 0);
	// The replacement registers through the query socket like the first worker, which takes
	// further rounds of the loop.
	ASSERT_TRUE(serve_until([&] { return wproc_num_workers_online == 1; }));
	EXPECT_EQ(2, logged("wproc: Registry request: name=Core Worker "));
	long again = run(plugins + "/check_dummy 1 back");
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	EXPECT_EQ("WARNING: back\n", outcome(again).outstd);
}

TEST_F(WorkerPool, SpecialisedWorkersTakeOnlyTheirPlugin) {
	ASSERT_TRUE(start_workers(1));
	// A second worker, started by hand, registers for check_dummy only.
	int sd = -1;
	{
		sockaddr_un addr = {};
		addr.sun_family = AF_UNIX;
		// The address was zeroed and the copy leaves out the last byte, so the path is
		// NUL-terminated whatever its length.
		strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
		sd = socket(AF_UNIX, SOCK_STREAM, 0);
		ASSERT_EQ(0, connect(sd, (sockaddr *)&addr, sizeof(addr)));
		// After this request the connection stays open and becomes the worker's channel for jobs
		// and results. The plugin key is what keeps general jobs away from it.
		std::string reg = "@wproc register name=dummy only;pid=0;max_jobs=10;plugin=check_dummy"s + '\0';
		send(sd, reg.data(), reg.size(), MSG_NOSIGNAL);
	}
	ASSERT_TRUE(serve_until([&] { return wproc_num_workers_online == 2; }));
	long general = run("echo general");
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	EXPECT_EQ("general\n", outcome(general).outstd);
	// The job for the plugin goes to the hand-made worker, which answers it itself.
	ASSERT_GE(run(plugins + "/check_dummy 0 x"), 0);
	std::string got;
	// The condition runs between rounds of the engine's loop in the same thread, so the read must
	// not block, or the job would never be sent. The three-byte delimiter marks a complete
	// message.
	ASSERT_TRUE(serve_until([&] {
		char buf[4096];
		ssize_t n = recv(sd, buf, sizeof(buf), MSG_DONTWAIT);
		if (n > 0)
			got.append(buf, (size_t)n);
		return got.find("\1\0\0"s) != std::string::npos;
	}));
	// The reply to the registration comes first on this connection, then the job. Job ids count
	// per worker: this is the second job of the test but number 0 here.
	EXPECT_EQ(0u, got.find("OK"s + '\0' + "job_id=0"s + '\0' + "type=0"s + '\0' + "command=" + plugins +
			       "/check_dummy 0 x"s + '\0' + "timeout=30\1\0\0"s))
		<< got;
	// The status 256 is exit code 1. The stop time uses a comma, which must be read like a point:
	// 12.25 - 10.5 gives the runtime of 1.75 checked below.
	std::string answer = "job_id=0"s + '\0' + "wait_status=256"s + '\0' + "outstd=from the special one"s + '\0' +
			     "start=10.500000"s + '\0' + "stop=12,250000"s + '\0' + "exited_ok=1\1\0\0"s;
	send(sd, answer.data(), answer.size(), MSG_NOSIGNAL);
	ASSERT_TRUE(serve_until([&] { return all_answered(); }));
	EXPECT_EQ("from the special one", outcome(1).outstd);
	EXPECT_EQ("dummy only", outcome(1).source);
	EXPECT_EQ(1.75, outcome(1).runtime);
	close(sd);
	ASSERT_TRUE(serve_until([&] { return wproc_num_workers_online == 1; }));
	EXPECT_EQ(1, logged("wproc: Socket to worker dummy only broken, removing"));
}

TEST_F(WorkerPool, AResultLargerThanTheInputCacheFailsOnlyItsJob) {
	ASSERT_TRUE(start_workers(1));
	int sd = socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
	ASSERT_EQ(0, connect(sd, (sockaddr *)&addr, sizeof(addr)));
	std::string reg = "@wproc register name=liar;pid=0;plugin=check_liar"s + '\0';
	send(sd, reg.data(), reg.size(), MSG_NOSIGNAL);
	ASSERT_TRUE(serve_until([&] { return wproc_num_workers_online == 2; }));
	// Both commands match the plugin name of the test's own worker, which numbers them 0 and 1.
	long big = run("check_liar one");
	long small = run("check_liar two");
	// Two answers: one of 2 MiB, then a small one on the same connection.
	std::string huge = "job_id=0"s + '\0' + "outstd=" + std::string(2 * 1024 * 1024, 'z') + "\1\0\0"s;
	std::string fine = "job_id=1"s + '\0' + "wait_status=0"s + '\0' + "outstd=small"s + '\0' + "exited_ok=1\1\0\0"s;
	std::string both = huge + fine;
	size_t sent = 0;
	// Test and engine share one thread. A blocking send of over 2 MiB would fill the socket buffer
	// and hang, as nobody would read the other end, so it goes out in pieces between rounds of the
	// loop.
	ASSERT_TRUE(serve_until([&] {
		ssize_t n = send(sd, both.data() + sent, both.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n > 0)
			sent += (size_t)n;
		return sent == both.size() && all_answered();
	}));
	EXPECT_EQ(0, outcome(big).exited_ok);
	EXPECT_EQ(EMSGSIZE, outcome(big).error_code);
	// This answer can be read only if the engine skipped the rest of the oversized one up to its
	// delimiter instead of dropping the connection.
	EXPECT_EQ("small", outcome(small).outstd);
	EXPECT_EQ(2u, wproc_num_workers_online);
	close(sd);
}

TEST_F(WorkerPool, LoadControlThroughTheQuerySocket) {
	ASSERT_TRUE(start_workers(1));
	// A limit of 0 would let no job run at all, so switching on without any limits is refused and
	// leaves the options untouched.
	EXPECT_EQ("400: Bad request"s + '\0', ask("#core loadctl enabled=1"s + '\0'));
	EXPECT_EQ(0u, loadctl.options);
	EXPECT_EQ(1, logged("Refusing load control with a job limit of 0"));
	EXPECT_EQ("200: OK"s + '\0',
		  ask("#core loadctl enabled=1;jobs_min=1;jobs_max=1;jobs_limit=1;check_interval=3600"s + '\0'));
	EXPECT_EQ((unsigned int)LOADCTL_ENABLED, loadctl.options);
	// Marks the load as just checked. With an interval of 3600 seconds, the real load of the
	// machine cannot move the limit during the test.
	loadctl.last_check = sl_time();
	EXPECT_EQ(1, wproc_can_spawn(&loadctl));
	long first = run("sleep 1; echo first");
	ASSERT_GE(first, 0);
	// One job runs: the gate is closed until its result is in.
	EXPECT_EQ(0, wproc_can_spawn(&loadctl));
	std::string shown = ask("#core loadctl"s + '\0');
	EXPECT_EQ(0u, shown.find("jobs_max=1;jobs_min=1;jobs_running=1;jobs_limit=1;")) << shown;
	EXPECT_TRUE(site::testing::WaitFor(
		[&] {
			// Takes in at most one job or waits up to a second, so the outer condition is looked
			// at again after each result.
			wproc_reap(1, 1000);
			return outcome(first).answered;
		},
		10000));
	EXPECT_EQ(1, wproc_can_spawn(&loadctl));
	EXPECT_EQ("200: OK"s + '\0', ask("#core loadctl enabled=0"s + '\0'));
	EXPECT_EQ(0u, loadctl.options);
}

// With environment macros on, the job carries the macro set's environment to the plugin;
// the engine's own environment is left as it was.
TEST_F(WorkerPool, TheMacroEnvironmentReachesThePlugin) {
	ASSERT_TRUE(start_workers(1));
	zurize_macros mac;
	// Zeroed first, so that arguments not set below are null pointers.
	memset(&mac, 0, sizeof(mac));
	mac.argv[0] = strdup("first arg");
	// An equals sign, a semicolon and a blank inside the value show that it reaches the plugin
	// uncut and is not seen by a shell.
	mac.argv[1] = strdup("a=b; c");
	int was = enable_environment_macros;
	enable_environment_macros = FALSE;
	long off = run("echo \"[$ZURIZE_ARG1]\"");
	enable_environment_macros = TRUE;
	// The job needs the macro set, so it is started directly. Its slot is added before the call,
	// and the slot's index travels as the callback's argument.
	long index = (long)workers_testing::outcomes().size();
	workers_testing::outcomes().emplace_back();
	ASSERT_EQ(0,
		  wproc_run_callback((char *)"/usr/bin/env", 5, workers_testing::record_outcome, (void *)index, &mac));
	enable_environment_macros = was;
	EXPECT_EQ(nullptr, getenv("ZURIZE_ARG1"));
	ASSERT_TRUE(serve_until([&] { return outcome(off).answered && outcome(index).answered; }));
	EXPECT_EQ("[]\n", outcome(off).outstd);
	const std::string &env = outcome(index).outstd;
	// The newlines on both sides make this a match of a whole line of the env output.
	EXPECT_NE(std::string::npos, env.find("\nZURIZE_ARG1=first arg\n")) << env;
	EXPECT_NE(std::string::npos, env.find("\nZURIZE_ARG2=a=b; c\n")) << env;
	// An argument that is not set is still passed on, with an empty value.
	EXPECT_NE(std::string::npos, env.find("\nZURIZE_ARG3=\n")) << env;
	clear_volatile_macros_r(&mac); /* frees the arguments too */
}

// A worker lives as long as the engine's end of its connection: it ends its jobs' process
// groups and exits.
TEST_F(WorkerPool, AWorkerEndsWithItsConnectionAndTakesItsJobsAlong) {
	ASSERT_TRUE(start_workers(1));
	std::string pidfile = dir.File("job.pid");
	ASSERT_GE(run("sleep 1000 & echo $! > " + pidfile + "; wait"), 0);
	// The shell creates the file before the pid is in it, so the test waits for a number and not
	// for the file.
	ASSERT_TRUE(site::testing::WaitFor([&] { return read_pid(pidfile) > 0; }, 10000));
	pid_t job = read_pid(pidfile);
	pid_t pid = worker_pid(0);
	// Shut down rather than closed: the worker sees the end of its connection, while the
	// descriptor still belongs to the pool, which is torn down later.
	ASSERT_EQ(0, shutdown(workers.wps[0]->sd, SHUT_RDWR));
	int status = -1;
	// The engine's loop is not served here, so the pool does not collect the worker first and its
	// exit status is left for the test.
	ASSERT_TRUE(site::testing::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000));
	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(0, WEXITSTATUS(status));
	EXPECT_TRUE(site::testing::WaitFor([&] { return process_gone(job); }, 5000)) << "orphan " << job;
}

// Started by hand without a core to talk to, a worker says so and writes nothing.
TEST_F(WorkerPool, AWorkerWithoutACoreFailsAndTouchesNoFile) {
	site::testing::TempDir cwd("sentrel-worker-cwd");
	site::testing::RunOptions options;
	options.cwd = cwd.path();
	options.timeout_ms = 10000;
	// The socket path lies in an empty directory, so there is nothing to connect to.
	site::testing::RunResult r = site::testing::RunProgram({SENTREL_BIN, "--worker", cwd.File("no.qh")}, options);
	EXPECT_EQ(1, r.status);
	EXPECT_NE(std::string::npos, r.err.find("cannot connect to the core's query socket")) << r.err;
	EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

TEST_F(WorkerPool, NoWorkerMeansNoJobAndNoCallback) {
	EXPECT_EQ(-1, run("echo nobody"));
	// A job that could not be handed out leaves no slot behind either, so a later wait for all
	// answers would not hang on it.
	EXPECT_TRUE(workers_testing::outcomes().empty());
}

}  // namespace
