// The real daemon against a real gearmand: jobs go in and results come out through the
// `gearman` command-line tool, as they would from the broker module.
#include <gtest/gtest.h>
#include <site/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <taskloom/job.h>
#include "perl_test_support.h"
#include "testsupport/gearmand_fixture.h"
#include <taskloom/tl_crypt.h>

namespace {

namespace fs = std::filesystem;
using taskloom_test::Gearmand;
using taskloom_test::RunProgram;
using taskloom_test::ToolResult;

// The check_dummy cases need real plugins; when this directory is empty, PluginsAndExitCodes is
// skipped.
const std::string plugin_dir = SITE_PLUGIN_DIR;
// Shared by both ends: SetUp gives it to the crypt code of the test process, and the encrypted
// test passes it to the daemon as its key option. The two must agree or nothing decodes.
const char *const key = "0123456789abcdef0123456789abcdef";

using Result = std::map<std::string, std::string>;

// One daemon with its own log, pid file and group queue.
class Worker {
  public:
    // Only builds the argument list; nothing runs until Start. The directory must exist by then,
    // because the log and the pid file go there.
    Worker(const Gearmand &server, const fs::path &dir, const std::string &group,
           std::vector<std::string> options)
        : dir_(dir), log_((dir / "worker.log").string()) {
        // The hostgroup option makes the daemon listen on the queue that WorkerDaemon::Queue
        // names, and the identifier shows up in the expected outputs as "(worker: testworker)".
        // One worker at a time is the default here, which is what lets tests rely on results
        // coming back in the order of submission.
        args_ = {TASKLOOM_WORKER_BIN, "server=" + server.address(), "identifier=testworker",
                 "hostgroup=" + group, "p1_file=" TASKLOOM_P1_SOURCE, "debug=2", "logfile=" + log_,
                 "min-worker=1", "max-worker=1", "pidfile=" + (dir / "worker.pid").string()};
        // A test's options come after the defaults so that they can replace them: max-worker=3 in
        // PopulationGrowsWhileWorkersAreBusy follows the max-worker=1 above and wins.
        args_.insert(args_.end(), options.begin(), options.end());
    }
    // Stops the daemon even when a failed ASSERT left the test early. After an explicit Stop this
    // does nothing, because pid_ is then -1.
    ~Worker() { Stop(); }

    // With pidfile_names_itself the pid file already holds the daemon's own process id, as one
    // left by an earlier process of the same number would.
    void Start(bool pidfile_names_itself = false) {
        // Returns as soon as the process is forked, without waiting for the daemon to be ready. A
        // test that needs it ready has to wait for a log line, the pid file or the status segment.
        pid_ = fork();
        if (pid_ == 0) {
            // Written in the child because exec keeps the process id: getpid() here is the number
            // the daemon will have. The temporary stream closes at the end of the statement, so
            // the file is complete before execv.
            if (pidfile_names_itself)
                std::ofstream((dir_ / "worker.pid").string()) << getpid() << "\n";
            // The pointers refer to the strings in args_, which stay in place until execv replaces
            // the process image. execv needs the null pointer at the end.
            std::vector<char *> argv;
            for (auto &a : args_)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv failed. _exit leaves without running the exit handlers and
            // buffered output that the forked copy of the test program inherited; 127 is the
            // shell's code for a command that was not found.
            _exit(127);
        }
    }
    // Returns the exit status, or -1 when it had to be killed.
    int Stop() {
        // Covers a daemon that was not started as well as a second call, such as the destructor's
        // after an explicit Stop.
        if (pid_ <= 0)
            return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        // 200 rounds of 50 ms give the daemon about ten seconds to end, so a check still running
        // at the stop must be shorter than that. The sleep 2 of StopDuringACheckLetsItFinish fits.
        for (int i = 0; i < 200; i++) {
            // With WNOHANG waitpid returns 0 while the daemon still runs and its pid once it has
            // ended. Clearing pid_ after the process is reaped matters, since the number may then
            // be given to another process and must not be signalled again. A death by signal is
            // reported as -1, like a forced kill.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // SIGKILL cannot be caught, so the blocking waitpid that follows returns. It is sent to
        // the daemon process alone, not to its group.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }
    pid_t pid() const { return pid_; }
    // Reads the whole file afresh on every call, so callers see what the daemon has written so
    // far. A log that does not exist yet gives an empty string, which lets WaitForLog start
    // polling before the daemon has opened it.
    std::string Log() const {
        std::ifstream f(log_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

  private:
    fs::path dir_;
    std::string log_;
    std::vector<std::string> args_;
    // -1 means that there is no process to signal or to wait for.
    pid_t pid_ = -1;
};

// Fixture that shares one gearmand among the tests while each test gets its own directory, queues
// and daemon, named after the test. A job text is built, encoded by Submit and put on Queue(); the
// daemon runs it and sends its answer to ResultQueue(), whose name travels inside the job;
// FetchResult takes it from there, decodes it and splits it into fields. Because the queues differ
// by test name, leftovers of one test do not reach another.
class WorkerDaemon : public ::testing::Test {
  protected:
    // Runs once for the suite. Since the server is shared, a test that kills it has to restart it,
    // as WorkersComeBackAfterAJobServerOutage does, or the tests after it have no server.
    static void SetUpTestSuite() {
        server_ = new Gearmand();
        ASSERT_TRUE(server_->Start()) << server_->error();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        tl_set_build_kind(TL_BUILD_WORKER);
        // The test name becomes the host group, the end of both queue names and part of the
        // directory name. The process id in the directory name keeps test programs that run at the
        // same time apart.
        name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::temp_directory_path() / ("worker_daemon." + std::to_string(getpid()) + "." + name_);
        fs::create_directories(dir_);
        // The key is state of the whole test process, so it is set again before each test in case
        // the previous one changed it.
        tlm_crypt_init(key);
    }
    void TearDown() override {
        // The daemon has to be stopped before its directory goes, because it still writes its log
        // there and removes its own pid file when it ends.
        worker_.reset();
        fs::remove_all(dir_);
    }

    // Jobs may be submitted right after this returns: gearmand keeps background jobs queued until
    // a worker asks for them. A second call in one test would first stop the earlier daemon, when
    // the old Worker is replaced.
    Worker &StartWorker(std::vector<std::string> options, bool pidfile_names_itself = false) {
        worker_ = std::make_unique<Worker>(*server_, dir_, name_, options);
        worker_->Start(pidfile_names_itself);
        return *worker_;
    }

    // Must match the hostgroup option that the Worker constructor passes, which is the bare test
    // name; the prefix is what the daemon puts before it.
    std::string Queue() const { return "hostgroup_" + name_; }
    // Read by the test alone. The job texts carry this name, and the daemon sends its results to
    // it.
    std::string ResultQueue() const { return "results_" + name_; }

    // Returns the payload as it goes over the wire. tlm_encrypt allocates the buffer; it is copied
    // into the string and freed here.
    static std::string Encode(const std::string &text, int mode) {
        char *out = nullptr;
        tlm_encrypt(&out, text.c_str(), mode);
        std::string s = out;
        free(out);
        return s;
    }

    // Sends a background job, so this returns without waiting for the check to run. The ASSERT
    // leaves only this helper: after a failed submission the test goes on and fails again where it
    // misses the result.
    void Submit(const std::string &text, int mode = TL_TRANSPORT_BASE64) {
        ToolResult r = taskloom_test::SubmitBackgroundJob(*server_, Queue(), Encode(text, mode));
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Builds the clear text of a service check whose description is fixed to "svc". An age of 100
    // moves both time values 100 seconds into the past, which is how TooOldJobIsNotRun gets past
    // max-age without waiting.
    std::string ServiceJob(const std::string &host, const std::string &command, int timeout = 10,
                           long age = 0) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        now.tv_sec -= age;
        char buf[TL_TEXT_BUFFER];
        tl_service_job_text(buf, sizeof buf, ResultQueue().c_str(), host.c_str(), "svc",
                            now.tv_sec, &now, timeout, command.c_str());
        return buf;
    }
    // Like ServiceJob but without a service description, so its result has no such field either;
    // the time-out is fixed to 10 seconds.
    std::string HostJob(const std::string &host, const std::string &command, long age = 0) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        now.tv_sec -= age;
        char buf[TL_TEXT_BUFFER];
        tl_host_job_text(buf, sizeof buf, ResultQueue().c_str(), host.c_str(), now.tv_sec, &now,
                         10, command.c_str());
        return buf;
    }
    // An event handler job is given neither a host nor a result queue, so a test can recognise
    // that it ran only by what its command does, such as touching a file.
    std::string EventHandlerJob(const std::string &command, long age = 0) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        now.tv_sec -= age;
        char buf[TL_TEXT_BUFFER];
        tl_eventhandler_job_text(buf, sizeof buf, now.tv_sec, &now, command.c_str());
        return buf;
    }

    // The next result text on this test's result queue, decoded; empty when none came.
    std::string FetchResultText(int mode = TL_TRANSPORT_BASE64, int timeout_ms = 15000) {
        ToolResult r = taskloom_test::FetchOneJob(*server_, ResultQueue(), timeout_ms);
        // Having no result is not an error here: FetchResult then returns an empty map, lookups in
        // it give empty strings, and the expectations of the test fail with readable values.
        if (r.status != 0)
            return "";
        // Decoded text is shorter than its base64 form, so the payload length plus 32 is enough
        // room, and the zero filling leaves the text terminated.
        std::vector<char> clear(r.out.size() + 32, '\0');
        tlm_decrypt(clear.data(), r.out.c_str(), mode);
        return clear.data();
    }

    // The next result is the job of host "slow" with this return code, and its text ends in the
    // output line, this output as the time-out path leaves it, and the closing newlines.
    void ExpectTimedOutResult(const std::string &rc, const std::string &output) {
        // Looks at the raw text because FetchResult stops at the first empty line and so cannot
        // tell one closing newline more from one less. The time-out path of the worker itself
        // leaves five newlines after the message, the one after a further child four.
        std::string text = FetchResultText();
        EXPECT_EQ(text.rfind("host_name=slow\n", 0), 0u) << text;
        EXPECT_NE(text.find("\nreturn_code=" + rc + "\n"), std::string::npos) << text;
        const std::string tail = "\noutput=" + output + "\n\n\n\n";
        // Without this check the subtraction below would wrap around for a short text, and substr
        // would throw instead of reporting a failure.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }

    // The next result on this test's result queue, its output unescaped.
    Result FetchResult(int mode = TL_TRANSPORT_BASE64, int timeout_ms = 15000) {
        Result result;
        std::istringstream lines(FetchResultText(mode, timeout_ms));
        std::string line;
        // The fields end at the first empty line. Splitting at the first '=' keeps later ones in
        // the value: "output=a=b" gives the key output and the value a=b. A line without '=' is
        // passed over.
        while (std::getline(lines, line) && !line.empty()) {
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                result[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // Output of several lines travels as one line with its newlines escaped; undoing that
        // gives text to compare with what the command printed. The unescaped copy is allocated and
        // has to be freed.
        if (result.count("output")) {
            char *plain = tl_unescape_newlines(result["output"].c_str());
            result["output"] = plain;
            free(plain);
        }
        return result;
    }

    static Gearmand *server_;
    std::string name_;
    fs::path dir_;
    std::unique_ptr<Worker> worker_;
};

Gearmand *WorkerDaemon::server_ = nullptr;

// Waits until the log holds text; false after about ten seconds.
bool WaitForLog(const Worker &w, const std::string &text) {
    // Matches text from any point since the daemon started, so a message that can occur twice does
    // not prove a second event.
    for (int i = 0; i < 500; i++) {
        if (w.Log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Sends the commands to a single worker and compares code and output. Codes 0 to 3 pass through;
// codes above 3 get an explaining line before the plugin's own output.
TEST_F(WorkerDaemon, PluginsAndExitCodes) {
    if (plugin_dir.empty())
        GTEST_SKIP() << "no plugins";
    std::string not_executable = (dir_ / "not_executable").string();
    std::ofstream(not_executable) << "#!/bin/sh\necho never\n";
    // Without execute permission the shell cannot start the file and returns 126, which has its
    // own message; a missing file gives 127.
    chmod(not_executable.c_str(), 0644);
    StartWorker({"encryption=no"});

    const std::string dummy = plugin_dir + "/check_dummy";
    // Codes 4, 5, 126, 127 and 137 are expected back as 2, while 25 keeps its number. The shell
    // that kills itself with signal 9 is seen as 128 + 9 = 137 and named SIGKILL. The last case
    // prints a backslash, which must survive the escaping of newlines, and writes to standard
    // error, which is added in brackets after the output.
    const struct {
        std::string command;
        int rc;
        std::string output;
    } cases[] = {
        {dummy + " 0 fine", 0, "OK: fine\n"},
        {dummy + " 1 watch", 1, "WARNING: watch\n"},
        {dummy + " 2 broken", 2, "CRITICAL: broken\n"},
        {dummy + " 3 unsure", 3, "UNKNOWN: unsure\n"},
        {"echo four; exit 4", 2, "CRITICAL: Return code of 4 is out of bounds. (worker: testworker)\nfour\n"},
        {"echo five; exit 5", 2, "CRITICAL: Return code of 5 is out of bounds. (worker: testworker)\nfive\n"},
        {"echo rc; exit 25", 25, "CRITICAL: Return code of 25 is out of bounds. (worker: testworker)\nrc\n"},
        {(dir_ / "missing_plugin").string() + " -w 1", 2,
         "CRITICAL: Return code of 127 is out of bounds. Make sure the plugin you're trying to run "
         "actually exists. (worker: testworker)"},
        {not_executable, 2,
         "CRITICAL: Return code of 126 is out of bounds. Make sure the plugin you're trying to run "
         "is executable. (worker: testworker)"},
        {"echo dying; kill -9 $$", 2,
         "CRITICAL: Return code of 137 is out of bounds. Plugin exited by signal SIGKILL. (worker: "
         "testworker)\ndying\n"},
        {"echo 'C:\\'; echo fault >&2; exit 1", 1, "C:\\\n\n[fault] "},
    };
    // Everything is queued before the first result is read. With one worker the answers return in
    // the same order, so host number i in the second loop belongs to cases[i].
    for (size_t i = 0; i < std::size(cases); i++)
        Submit(ServiceJob("host" + std::to_string(i), cases[i].command));
    for (size_t i = 0; i < std::size(cases); i++) {
        Result r = FetchResult();
        EXPECT_EQ(r["host_name"], "host" + std::to_string(i)) << cases[i].command;
        EXPECT_EQ(r["service_description"], "svc");
        EXPECT_EQ(r["return_code"], std::to_string(cases[i].rc)) << cases[i].command;
        EXPECT_EQ(r["output"], cases[i].output) << cases[i].command;
        EXPECT_EQ(r["exited_ok"], "1");
    }
}

TEST_F(WorkerDaemon, EncryptedHostJobAndWrongKey) {
    StartWorker({"key=" + std::string(key)});
    // Changes the key of the test process only; the daemon keeps the one from its command line and
    // cannot read the job sent next.
    tlm_crypt_init("another key that the worker does not know");
    Submit(HostJob("wrongkey", "echo never"), TL_TRANSPORT_AES);
    // Has to come back before the second job is encoded and before FetchResult, which decrypts
    // with the same process-wide key.
    tlm_crypt_init(key);
    Submit(HostJob("rightkey", "echo fine"), TL_TRANSPORT_AES);
    Result r = FetchResult(TL_TRANSPORT_AES);
    // The first result to arrive is that of the second job, so the unreadable one was dropped
    // without an answer.
    EXPECT_EQ(r["host_name"], "rightkey");
    EXPECT_EQ(r.count("service_description"), 0u);
    EXPECT_EQ(r["output"], "fine\n");
    EXPECT_NE(worker_->Log().find("check your encryption settings"), std::string::npos);
    EXPECT_EQ(worker_->Log().find("Warning: encryption is off"), std::string::npos);
}

TEST_F(WorkerDaemon, BrokenJobsAreDroppedOneByOne) {
    Worker &w = StartWorker({"encryption=no"});
    // Submitted directly, not through Submit, so that the payload reaches the worker without being
    // encoded.
    ToolResult r = taskloom_test::SubmitBackgroundJob(*server_, Queue(), "!!!!");
    ASSERT_EQ(r.status, 0) << r.err;
    // The job without a type does carry a command. If the worker ran it anyway, this file would
    // appear.
    std::string marker = (dir_ / "ran").string();
    Submit("type=service\nresult_queue=" + ResultQueue() + "\nhost_name=nocommand\n\n\n");
    Submit("result_queue=" + ResultQueue() + "\nhost_name=notype\ncommand_line=touch " + marker +
           "\n\n\n");
    // A good job goes last as a fence: with one worker, its result shows that the three before it
    // have been dealt with and that their log lines are written.
    Submit(ServiceJob("decodable", "echo fine"));
    Result result = FetchResult();
    EXPECT_EQ(result["host_name"], "decodable");
    EXPECT_EQ(result["output"], "fine\n");
    EXPECT_FALSE(fs::exists(marker));
    std::string log = w.Log();
    // The number before the arrow is the length of the payload, four here; the empty workload in
    // the next test shows 0.
    EXPECT_NE(log.find("4 +++>\n!!!!\n<+++\n"), std::string::npos) << log;
    EXPECT_NE(log.find("discarded invalid job, no command line given\n"), std::string::npos) << log;
    EXPECT_NE(log.find("discarded invalid job, no type given\n"), std::string::npos) << log;
    // A payload that does not decode fails that job alone: no back-off, no new connection.
    EXPECT_EQ(log.find("worker error"), std::string::npos) << log;
}

// An empty workload comes without a buffer; copying it was undefined behaviour, and a child that
// died of it left the job to be handed out again and again.
TEST_F(WorkerDaemon, AnEmptyWorkloadIsDroppedWithItsMessage) {
    Worker &w = StartWorker({"encryption=no"});
    ToolResult r = taskloom_test::SubmitBackgroundJob(*server_, Queue(), "");
    ASSERT_EQ(r.status, 0) << r.err;
    // Its result marks the point at which the empty job has been handled, so the log can be read
    // without further waiting.
    Submit(ServiceJob("afterempty", "echo fine"));
    Result result = FetchResult();
    EXPECT_EQ(result["host_name"], "afterempty");
    std::string log = w.Log();
    EXPECT_NE(log.find("0 +++>\n\n<+++\n"), std::string::npos) << log;
    EXPECT_NE(log.find("discarded invalid job (H:"), std::string::npos) << log;
    EXPECT_NE(log.find("), empty workload\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("worker error"), std::string::npos) << log;
    // Two jobs taken, each once.
    size_t taken = 0;
    for (size_t at = log.find("got new job"); at != std::string::npos; at = log.find("got new job", at + 1))
        taken++;
    EXPECT_EQ(taken, 2u) << log;
}

TEST_F(WorkerDaemon, ResultsAlsoGoToTheDuplicateServer) {
    // The duplicate server is the same gearmand, so both copies arrive on one result queue and can
    // be read one after the other.
    StartWorker({"encryption=no", "dupserver=" + server_->address()});
    Submit(ServiceJob("twice", "echo twice"));
    // The two initialisers run from left to right, so first holds the result that was queued
    // first. The second copy is expected to differ only by the type=passive line before it.
    std::string first = FetchResultText(), second = FetchResultText();
    EXPECT_EQ(first.rfind("host_name=twice\n", 0), 0u) << first;
    EXPECT_EQ(second, "type=passive\n" + first);
}

TEST_F(WorkerDaemon, NoResultsForEventHandlersOrWorkedAroundCode25) {
    std::string marker = (dir_ / "handler_ran").string();
    StartWorker({"encryption=no", "workaround_rc_25"});
    // Neither this job nor the one that exits with 25 may send a result. The third job follows so
    // that the first result fetched can show this: it must already be that of "after".
    Submit(EventHandlerJob("touch " + marker));
    Submit(ServiceJob("rc25", "exit 25"));
    Submit(ServiceJob("after", "exit 7"));
    Result r = FetchResult();
    EXPECT_EQ(r["host_name"], "after");
    // With this option code 7 is expected unchanged, whereas PluginsAndExitCodes, which does not
    // set it, expects 4 to come back as 2.
    EXPECT_EQ(r["return_code"], "7");
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_NE(worker_->Log().find("Warning: encryption is off"), std::string::npos);
}

TEST_F(WorkerDaemon, TooOldJobIsNotRun) {
    std::string marker = (dir_ / "ran").string();
    StartWorker({"encryption=no", "max-age=30"});
    // With max-age=30 the three jobs aged 100 seconds are refused and the one aged 20 runs. Every
    // refused command would touch a file of its own, so a job that ran by mistake can be named.
    Submit(ServiceJob("old", "touch " + marker + ".service", 10, 100));
    Submit(EventHandlerJob("touch " + marker + ".handler", 100));
    Submit(HostJob("oldhost", "touch " + marker + ".host", 100));
    Submit(ServiceJob("young", "echo young", 10, 20));
    Result r = FetchResult();
    EXPECT_EQ(r["host_name"], "old");
    EXPECT_EQ(r["service_description"], "svc");
    EXPECT_EQ(r["return_code"], "3");
    EXPECT_EQ(r["output"], "(Could Not Start Check In Time)");
    // The service and host jobs are answered with code 3 although they did not run; the event
    // handler between them gets no answer, so the next result is the host's.
    r = FetchResult();  // nothing for the event handler
    EXPECT_EQ(r["host_name"], "oldhost");
    EXPECT_EQ(r.count("service_description"), 0u);
    EXPECT_EQ(r["return_code"], "3");
    EXPECT_EQ(r["output"], "(Could Not Start Check In Time)");
    r = FetchResult();
    EXPECT_EQ(r["host_name"], "young");
    EXPECT_EQ(r["output"], "young\n");
    for (const char *kind : {".service", ".handler", ".host"})
        EXPECT_FALSE(fs::exists(marker + kind)) << kind;
    std::string log = worker_->Log();
    // The age is 100 seconds, or 101 when a second turned before the worker took the job.
    for (const char *line : {"service job: 10[01] > 30 \\(old - svc\\)\n",
                             "eventhandler job: 10[01] > 30\n",
                             "host job: 10[01] > 30 \\(oldhost\\)\n"})
        EXPECT_TRUE(std::regex_search(log, std::regex(std::string("discarded too old ") + line)))
            << line << log;
}

TEST_F(WorkerDaemon, JobWithoutTimeOutRunsWithJobTimeOut) {
    StartWorker({"encryption=no", "job_timeout=7"});
    std::string job = ServiceJob("untimed", "echo untimed");
    size_t at = job.find("timeout=10\n");
    ASSERT_NE(at, std::string::npos) << job;
    // Takes the time-out line out of a normal job, so the worker has to fall back on job_timeout;
    // the log lines below must show 7 and not 10. The ASSERT before it guards erase, which throws
    // when the position was not found.
    job.erase(at, strlen("timeout=10\n"));
    Submit(job);
    Result r = FetchResult();
    EXPECT_EQ(r["host_name"], "untimed");
    EXPECT_EQ(r["output"], "untimed\n");
    std::string log = worker_->Log();
    EXPECT_NE(log.find("timeout: 7, core latency: "), std::string::npos) << log;
    EXPECT_NE(log.find("execute_safe_command(7, echo untimed)\n"), std::string::npos) << log;
}

// Here the check runs in the worker itself, so its time-out ends that worker. The job "next" can
// then be answered only by a replacement, and the parent logs the slot it had to clear.
TEST_F(WorkerDaemon, TimeOutInTheWorkerEndsItAndAnotherTakesOver) {
    StartWorker({"encryption=no"});
    Submit(ServiceJob("slow", "/bin/sleep 30", 1));
    Submit(ServiceJob("next", "echo next"));
    // Sent from the time-out path, whose text ends in a newline: one more before the end.
    ExpectTimedOutResult("2", "(Service Check Timed Out On Worker: testworker)\n");
    Result r = FetchResult();
    EXPECT_EQ(r["host_name"], "next");
    EXPECT_EQ(r["output"], "next\n") << worker_->Log();
    std::string log = worker_->Log();
    EXPECT_NE(log.find("timeout (1s) hit for servicecheck: slow - svc"), std::string::npos) << log;
    EXPECT_NE(log.find("removed stale worker"), std::string::npos);
}

TEST_F(WorkerDaemon, TimeOutReachesAPluginCompilingForever) {
    StartWorker({"encryption=no"});
    // The plugin does not get past compilation, so the time-out has to interrupt the interpreter
    // and not just a running script or an outside process.
    Submit(ServiceJob("endless", TASKLOOM_WORKER_TESTDATA "/perl/check_compiles_forever.pl", 1));
    Submit(ServiceJob("next", "echo next"));
    Result r = FetchResult();
    EXPECT_EQ(r["host_name"], "endless");
    EXPECT_EQ(r["output"].rfind("(Service Check Timed Out On Worker: testworker)", 0), 0u);
    EXPECT_EQ(FetchResult()["host_name"], "next");
}

// With fork_on_exec the check runs in a process of its own, so the time-out ends that one and the
// worker goes on to the next job; the log must not mention a stale worker. timeout_return=3
// replaces the code 2 seen without it.
TEST_F(WorkerDaemon, TimeOutInAFurtherChildKeepsTheWorker) {
    StartWorker({"encryption=no", "fork_on_exec", "timeout_return=3"});
    Submit(ServiceJob("slow", "/bin/sleep 30", 1));
    Submit(ServiceJob("next", "echo next"));
    // The worker replaces the output with the text alone, no newline at its end.
    ExpectTimedOutResult("3", "(Service Check Timed Out On Worker: testworker)");
    Result r = FetchResult();
    EXPECT_EQ(r["host_name"], "next");
    EXPECT_EQ(worker_->Log().find("removed stale worker"), std::string::npos);
}

// The parent's shared-memory status segment, as an outside reader sees it.
class Segment {
  public:
    // The segment's key is the daemon's process id. shmget is called without IPC_CREAT, so it
    // fails until the daemon has made the segment; the loop retries for about four seconds. If
    // none appears cells() is null, which callers check before use.
    explicit Segment(pid_t parent) {
        for (int i = 0; i < 200 && id_ < 0; i++) {
            id_ = shmget(parent, 4096, 0600);
            if (id_ < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        cells_ = id_ < 0 ? nullptr : static_cast<int *>(shmat(id_, nullptr, 0));
    }
    ~Segment() {
        // Detaches this process only. The segment itself belongs to the daemon, which deletes it
        // when it stops.
        if (cells_ != nullptr)
            shmdt(cells_);
    }
    int *cells() const { return cells_; }
    // Waits until cell holds at least value; false after about ten seconds.
    bool WaitAtLeast(int cell, int value) const {
        for (int i = 0; i < 500; i++) {
            if (cells_[cell] >= value)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    int id_ = -1;
    int *cells_ = nullptr;
};

TEST_F(WorkerDaemon, StatusReplyCountsRequests) {
    Worker &w = StartWorker({"encryption=no"});
    Segment segment(w.pid());
    ASSERT_NE(segment.cells(), nullptr);
    // Sends a foreground job to the queue named "worker_" plus the identifier, which the status
    // worker answers. The reply comes back as the output of the command-line tool.
    auto ask = [&] {
        return RunProgram({"gearman", "-h", "127.0.0.1", "-p", std::to_string(server_->port()),
                           "-f", "worker_testworker"}, "status", 10000);
    };
    Submit(ServiceJob("one", "echo one"));
    FetchResult();
    // The reply counts what the parent saw at its last population tick: wait for one more.
    ASSERT_TRUE(segment.WaitAtLeast(1, segment.cells()[1] + 1));
    // One byte less than the buffer is offered, so the name stays terminated even if it is cut.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    ToolResult first = ask();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.rfind(std::string(host) + " has 1 worker and is working on 0 jobs. "
                              "Version: 1.5.5|worker=1;;;1;1 jobs=1c", 0), 0u) << first.out;
    // The first request is itself counted once it has been answered, so the job counter goes from
    // 1 after the service check to 2.
    ToolResult second = ask();
    EXPECT_NE(second.out.find("jobs=2c"), std::string::npos) << second.out;
}

TEST_F(WorkerDaemon, PidFileOfARunningDaemonIsRefused) {
    fs::path pidfile = dir_ / "worker.pid";
    // A child that has ended and been reaped gives a process id that was just valid but no longer
    // names a process, which makes the pid file stale.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    std::ofstream(pidfile) << " " << gone << " \n";  // a stale file, trimmed when read
    Worker &w = StartWorker({"encryption=no"});
    // The second daemon may start only after the first has replaced the stale file with its own
    // number; before that it could find the stale one and start.
    for (int i = 0; i < 100 && w.Log().find("pid file " + pidfile.string() + " written") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(w.Log().find("found pid file for: " + std::to_string(gone) + "\n"), std::string::npos);
    EXPECT_NE(w.Log().find("removed stale pidfile"), std::string::npos);
    ASSERT_TRUE(fs::exists(pidfile));
    // Uses the pid file of the running daemon but no log file, so the refusal is looked for in its
    // output.
    ToolResult second = RunProgram({TASKLOOM_WORKER_BIN, "server=" + server_->address(),
                                    "encryption=no", "p1_file=" TASKLOOM_P1_SOURCE,
                                    "pidfile=" + pidfile.string()}, "", 10000);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.out.find("pidfile already exists, cannot start!"), std::string::npos);
    EXPECT_EQ(w.Stop(), 0);
    EXPECT_FALSE(fs::exists(pidfile));
    std::string log = w.Log();
    EXPECT_NE(log.find("shared memory deleted"), std::string::npos);
    EXPECT_NE(log.find("taskloom worker exited"), std::string::npos);
}

TEST_F(WorkerDaemon, PidFileNamingTheDaemonItselfIsStale) {
    // The number in the file belongs to a live process, the daemon itself, so a plain check for a
    // running process would make it refuse to start.
    Worker &w = StartWorker({"encryption=no"}, true);
    ASSERT_TRUE(WaitForLog(w, "pid file " + (dir_ / "worker.pid").string() + " written"))
        << w.Log();
    std::string log = w.Log();
    EXPECT_NE(log.find("found pid file for: " + std::to_string(w.pid()) + "\n"), std::string::npos);
    EXPECT_NE(log.find("removed stale pidfile"), std::string::npos);
    EXPECT_EQ(w.Stop(), 0);
}

// Each plugin is also run by an ordinary perl through plain_perl_run, and the worker must give the
// same code and output whether it embeds the script or starts it as a process.
TEST_F(WorkerDaemon, PerlPluginsEmbeddedAndNot) {
    const std::string perl = TASKLOOM_WORKER_TESTDATA "/perl/";
    StartWorker({"encryption=no"});
    const std::string commands[] = {
        perl + "check_args_epn.pl 2 a 'b c'",
        perl + "check_args_noepn.pl 1 x",
        perl + "check_args_epn.pl 0",
    };
    for (size_t i = 0; i < std::size(commands); i++)
        Submit(ServiceJob("perl" + std::to_string(i), commands[i]));
    // A script that does not compile must give a result with code 3 and perl's message, and must
    // not take the worker down.
    Submit(ServiceJob("broken", perl + "check_syntax_error.pl"));
    for (size_t i = 0; i < std::size(commands); i++) {
        auto [code, output] = plain_perl_run(commands[i]);
        Result r = FetchResult();
        EXPECT_EQ(r["host_name"], "perl" + std::to_string(i));
        EXPECT_EQ(r["return_code"], std::to_string(code)) << commands[i];
        EXPECT_EQ(r["output"], output) << commands[i];
    }
    Result broken = FetchResult();
    EXPECT_EQ(broken["return_code"], "3");
    EXPECT_NE(broken["output"].find("syntax error"), std::string::npos) << broken["output"];
    std::string log = worker_->Log();
    EXPECT_NE(log.find("Using Embedded Perl interpreter for: " + perl + "check_args_epn.pl"),
              std::string::npos);
    // This plugin must run outside the interpreter even though embedding is on; the log line is
    // what tells the two ways apart, since their results look alike.
    EXPECT_EQ(log.find("Using Embedded Perl interpreter for: " + perl + "check_args_noepn.pl"),
              std::string::npos);
}

TEST_F(WorkerDaemon, PerlPluginsAsProcessesWhenEmbeddingIsOff) {
    const std::string command = TASKLOOM_WORKER_TESTDATA "/perl/check_args_epn.pl 1 y";
    StartWorker({"encryption=no", "enable_embedded_perl=no"});
    Submit(ServiceJob("plain", command));
    auto [code, output] = plain_perl_run(command);
    Result r = FetchResult();
    EXPECT_EQ(r["return_code"], std::to_string(code));
    EXPECT_EQ(r["output"], output);
    EXPECT_EQ(worker_->Log().find("Using Embedded Perl interpreter"), std::string::npos);
}

TEST_F(WorkerDaemon, StopDuringACheckLetsItFinish) {
    Worker &w = StartWorker({"encryption=no"});
    Submit(ServiceJob("long", "sleep 2; echo done"));
    // Stopping earlier could end the worker before it has taken the job, and then nothing would be
    // left to finish.
    ASSERT_TRUE(WaitForLog(w, "command: sleep 2"));
    EXPECT_EQ(w.Stop(), 0);
    // Fetched after the daemon has gone: the worker sent the result before it ended, and gearmand
    // kept it queued.
    Result r = FetchResult();
    EXPECT_EQ(r["host_name"], "long");
    EXPECT_EQ(r["output"], "done\n");
}

TEST_F(WorkerDaemon, ReloadLetsTheOldGenerationFinishItsJob) {
    Worker &w = StartWorker({"encryption=no"});
    Submit(ServiceJob("old", "sleep 1; echo old generation"));
    ASSERT_TRUE(WaitForLog(w, "command: sleep 1"));
    // Sent to the daemon process alone while the old worker is in its one-second sleep, so the
    // reload overlaps a running job.
    kill(w.pid(), SIGHUP);
    ASSERT_TRUE(WaitForLog(w, "reloading config was successful"));
    Result r = FetchResult();
    EXPECT_EQ(r["host_name"], "old");
    EXPECT_EQ(r["output"], "old generation\n");
    Submit(ServiceJob("new", "echo new generation"));
    EXPECT_EQ(FetchResult()["output"], "new generation\n");
    // Run once, by the worker that had it: a worker cut short would leave the job to be run
    // again and its slot to be found stale.
    std::string log = w.Log();
    size_t first = log.find("got service job: old - svc");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("got service job: old - svc", first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("removed stale worker"), std::string::npos) << log;
    EXPECT_EQ(w.Stop(), 0);
}

TEST_F(WorkerDaemon, WorkerEndsAfterMaxJobsAndIsReplaced) {
    // With one job per worker the second result can come only from a replacement.
    Worker &w = StartWorker({"encryption=no", "max-jobs=1"});
    Submit(ServiceJob("first", "echo 1"));
    Submit(ServiceJob("second", "echo 2"));
    EXPECT_EQ(FetchResult()["host_name"], "first");
    EXPECT_EQ(FetchResult()["host_name"], "second");
    EXPECT_NE(w.Log().find("jobs done: 1 -> exiting..."), std::string::npos);
}

// True while the process exists and has not ended (a zombie has ended).
bool Running(pid_t pid) {
    // The third field of the stat file is the state. The name before it is read as a single word,
    // so this suits programs without blanks in their names. For a process that is gone the file
    // does not open, reading fails and the result is false.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    return f >> pid_field >> name >> state && state != "Z";
}

// The daemon's status segment, read and written from outside as another process would.

TEST_F(WorkerDaemon, IdleWorkersEndThemselvesAndAreReplaced) {
    Worker &w = StartWorker({"encryption=no", "idle-timeout=1"});
    Segment segment(w.pid());
    ASSERT_NE(segment.cells(), nullptr);
    ASSERT_TRUE(WaitForLog(w, "job worker client started"));
    // Cell 5 is the first worker slot. An idle worker is stored there as its negated process id,
    // and -1 marks a slot without one.
    int first = segment.cells()[5];
    // 14 is SIGALRM on Linux: the idle time-out arrives as an alarm.
    ASSERT_TRUE(WaitForLog(w, "idle_sighandler(14)\n"));
    // Waits up to five seconds for the slot to pass from the old worker, through -1 while it is
    // free, to a new one.
    for (int i = 0; i < 250 && (segment.cells()[5] == first || segment.cells()[5] == -1); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(segment.cells()[5], -1);  // a new idle worker in the slot
    EXPECT_NE(segment.cells()[5], first);
    EXPECT_EQ(w.Log().find("removed stale worker"), std::string::npos);  // it freed its slot
    Submit(ServiceJob("fresh", "echo fresh"));
    EXPECT_EQ(FetchResult()["output"], "fresh\n");
}

// A worker that ran for a while is replaced as soon as it ends, between the parent's ticks;
// with one slot, a second start for the same place would end the daemon.
TEST_F(WorkerDaemon, WorkerThatRanAWhileIsReplacedWhenItEnds) {
    Worker &w = StartWorker({"encryption=no", "max-jobs=1"});
    // The 1.2 seconds are longer than the parent's one-second tick, so this worker counts as
    // having run for a while when max-jobs ends it.
    Submit(ServiceJob("long", "sleep 1.2; echo long"));
    Submit(ServiceJob("after", "echo after"));
    EXPECT_EQ(FetchResult()["output"], "long\n");
    EXPECT_EQ(FetchResult()["output"], "after\n");
    EXPECT_TRUE(Running(w.pid()));
    EXPECT_EQ(w.Log().find("unable to get next shm id"), std::string::npos) << w.Log();
}

// Children that end right after their start are restarted by the once-a-second tick only, not
// each time one ends.
TEST_F(WorkerDaemon, WorkerFailingAtStartIsNotRestartedInATightLoop) {
    // Works on a copy, so that removing it later breaks this daemon only and leaves the file the
    // other tests use. The option given here overrides the default p1_file.
    fs::path p1 = dir_ / "p1.pl";
    fs::copy_file(TASKLOOM_P1_SOURCE, p1);
    Worker &w = StartWorker({"encryption=no", "p1_file=" + p1.string()});
    Segment segment(w.pid());
    ASSERT_NE(segment.cells(), nullptr);
    ASSERT_TRUE(WaitForLog(w, "job worker client started"));
    int first = segment.cells()[5];
    // The value is negated below to get a process id. For an empty slot, -1, that would be process
    // 1, so the test must not go on with it.
    ASSERT_LT(first, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // it has run a while
    fs::remove(p1);  // from now on every new child fails at its start
    kill(-first, SIGKILL);

    const std::string failure = "required for embedded Perl interpreter is missing!";
    // Counts how often the message is in the log, which is once for each child that failed at its
    // start.
    auto failures = [&] {
        std::string log = w.Log();
        int n = 0;
        for (size_t at = log.find(failure); at != std::string::npos; at = log.find(failure, at + 1))
            n++;
        return n;
    };
    using Clock = std::chrono::steady_clock;
    Clock::time_point first_failure{}, deadline = Clock::now() + std::chrono::seconds(15);
    while (failures() < 3 && Clock::now() < deadline) {
        // A default time_point stands for "not seen yet". If the first three failures came between
        // two polls it would stay unset, and the ASSERT after the loop would fail, as it should
        // for a tight loop.
        if (failures() >= 1 && first_failure == Clock::time_point{})
            first_failure = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(failures(), 3) << w.Log();
    ASSERT_NE(first_failure, Clock::time_point{});
    // Two more starts after the first failure take at least one tick between them.
    EXPECT_GE(Clock::now() - first_failure, std::chrono::milliseconds(900)) << w.Log();
}

TEST_F(WorkerDaemon, ReloadKeepsTheOldOptionsWhenTheNewOnesFail) {
    fs::path config = dir_ / "worker.cfg";
    std::ofstream(config) << "# worker options\nencryption=no\n";
    Worker &w = StartWorker({"config=" + config.string()});
    ASSERT_TRUE(WaitForLog(w, "job worker client started"));

    // The stream is a temporary that truncates the file, writes it and closes it within this
    // statement, so the daemon reads complete contents when SIGHUP arrives. The missing include
    // makes reading the configuration fail.
    std::ofstream(config) << "include=" << (dir_ / "missing.cfg").string() << "\n";
    kill(w.pid(), SIGHUP);
    ASSERT_TRUE(WaitForLog(w, "reload config failed, check your config"));
    // Shows that the daemon still works with encryption=no, which the broken file no longer
    // contains.
    Submit(ServiceJob("kept", "echo kept"));
    EXPECT_EQ(FetchResult()["output"], "kept\n");

    std::ofstream(config) << "encryption=no\nidentifier=renamed\n";
    kill(w.pid(), SIGHUP);
    ASSERT_TRUE(WaitForLog(w, "reloading config was successful"));
    Submit(ServiceJob("renamed", "exit 9"));
    Result r = FetchResult();
    EXPECT_EQ(r["host_name"], "renamed");
    // The worker name in the message proves that the new options are in use: the command line
    // still says testworker.
    EXPECT_EQ(r["output"], "CRITICAL: Return code of 9 is out of bounds. (worker: renamed)\n");
    EXPECT_EQ(w.Stop(), 0);
}

// The pid of one child of the daemon, once it has one.
pid_t FirstChild(pid_t parent) {
    for (int i = 0; i < 200; i++) {
        // Linux lists the children of a thread in this file, separated by blanks; the first number
        // is enough here. It may be the status worker or a job worker. 0 is returned when none
        // appears within about four seconds.
        std::ifstream f("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                        "/children");
        pid_t child = 0;
        if (f >> child)
            return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

TEST_F(WorkerDaemon, OwnProcessGroupAndChildrenIgnoreHangUp) {
    Worker &w = StartWorker({"encryption=no"});
    pid_t child = FirstChild(w.pid());
    ASSERT_GT(child, 0);
    EXPECT_EQ(getpgid(w.pid()), w.pid());  // stop and reload signal this group, not ours
    EXPECT_EQ(getpgid(child), w.pid());
    // SIGHUP ends a process by default, so a child that did not ignore it would be lost whenever a
    // reload signals the group.
    kill(child, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Signal 0 delivers nothing and just asks whether the process exists.
    EXPECT_EQ(kill(child, 0), 0);
}

TEST_F(WorkerDaemon, DaemonKeepsStandardDescriptorsOnDevNull) {
    fs::path pidfile = dir_ / "daemon.pid";
    // With the daemon option the started process returns at once and the real one goes on
    // detached. It is therefore not a child of the test, and no Worker object stops it; the test
    // finds it through its own pid file.
    ToolResult start = RunProgram({TASKLOOM_WORKER_BIN, "server=" + server_->address(),
                                   "encryption=no", "daemon", "p1_file=" TASKLOOM_P1_SOURCE,
                                   "pidfile=" + pidfile.string(),
                                   "logfile=" + (dir_ / "daemon.log").string()}, "", 10000);
    ASSERT_EQ(start.status, 0);
    pid_t pid = 0;
    for (int i = 0; i < 200 && pid == 0; i++) {
        // While the file is missing or still empty pid stays 0, and the loop tries again.
        std::ifstream(pidfile) >> pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(pid, 0);
    // Being leader of its own session separates the daemon from the terminal it was started from.
    EXPECT_EQ(getsid(pid), pid);
    // Descriptors 0 to 2 must stay open: if they were closed, the next file or socket opened would
    // take one of these numbers and receive stray output.
    for (int fd = 0; fd <= 2; fd++)
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)),
                  "/dev/null") << fd;
    kill(pid, SIGTERM);
    // waitpid works only for children, so the end of the daemon is detected by signal 0 failing,
    // for about four seconds.
    for (int i = 0; i < 200 && kill(pid, 0) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(WorkerDaemon, WorkersComeBackAfterAJobServerOutage) {
    Worker &w = StartWorker({"encryption=no"});
    ASSERT_TRUE(WaitForLog(w, "job worker client started"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_->Kill();
    ASSERT_TRUE(WaitForLog(w, "worker error: "));
    // Needed for the rest of the suite as well as for this test, because all tests share this
    // server.
    ASSERT_TRUE(server_->Restart()) << server_->error();
    Submit(ServiceJob("after_outage", "echo back"));
    // Twice the usual wait, since the worker may pause after the lost connection before it tries
    // again.
    Result r = FetchResult(TL_TRANSPORT_BASE64, 30000);
    EXPECT_EQ(r["host_name"], "after_outage");
    EXPECT_EQ(r["output"], "back\n");
}

TEST_F(WorkerDaemon, PopulationGrowsWhileWorkersAreBusy) {
    Worker &w = StartWorker({"encryption=no", "max-worker=3", "spawn-rate=1"});
    Segment segment(w.pid());
    ASSERT_NE(segment.cells(), nullptr);
    for (int i = 0; i < 3; i++)
        Submit(ServiceJob("busy" + std::to_string(i), "sleep 3; echo done"));
    EXPECT_TRUE(segment.WaitAtLeast(1, 3)) << segment.cells()[1];  // one more per tick
    // The status worker has a cell of its own, so it does not take one of the job worker slots
    // that start at cell 5.
    EXPECT_LT(segment.cells()[3], -1);                                // -(status worker pid)
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(FetchResult()["output"], "done\n");
    EXPECT_TRUE(segment.WaitAtLeast(0, 3));  // jobs done
}

TEST_F(WorkerDaemon, StalledWorkersAreRestarted) {
    Worker &w = StartWorker({"encryption=no", "min-worker=2", "max-worker=2"});
    Segment segment(w.pid());
    ASSERT_NE(segment.cells(), nullptr);
    ASSERT_TRUE(segment.WaitAtLeast(1, 2));
    // Kept to recognise the old workers later, both by their slots and, negated, by their process
    // ids.
    int old_slots[] = {segment.cells()[5], segment.cells()[6]};
    // Writes into the daemon's own memory to save a real wait: cell 4 holds the time at which a
    // job last ended, and 121 seconds is just over the two-minute limit of 120.
    segment.cells()[4] = static_cast<int>(time(nullptr)) - 121;  // no job ended for 121 seconds
    ASSERT_TRUE(WaitForLog(w, "no checks in 2minutes, restarting all workers"));
    // True once both slots hold idle workers with new process ids and both old processes have
    // ended. Checking the slots alone would miss an old worker that lost its slot but kept
    // running.
    auto restarted = [&] {
        for (int i = 0; i < 2; i++)
            if (segment.cells()[5 + i] == old_slots[i] || segment.cells()[5 + i] >= -1 ||
                Running(-old_slots[i]))
                return false;
        return true;
    };
    EXPECT_TRUE(site::testing::WaitFor(restarted, 10000));
    // The parent must have renewed the time as well; if the old value stayed, the limit would
    // still be exceeded and the new workers would be restarted too.
    EXPECT_GE(segment.cells()[4], static_cast<int>(time(nullptr)) - 10);
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(segment.cells()[5 + i], old_slots[i]);
        EXPECT_FALSE(Running(-old_slots[i])) << -old_slots[i];
    }
    Submit(ServiceJob("restarted", "echo again"));
    EXPECT_EQ(FetchResult()["output"], "again\n");
}

// An option line of the usage text: seven blanks, the option, blanks up to width.
std::string UsageLine(const std::string &option, size_t width = 52) {
    std::string line = "       " + option;
    return line + std::string(width > line.size() ? width - line.size() : 0, ' ') + "\n";
}

// Rebuilds the complete help text, blanks at line ends included, because CommandLineAnswers
// compares it for equality. A new option in the daemon's help has to be added here at the same
// place.
std::string ExpectedUsage() {
    std::string text = "Usage: worker [OPTION]...\n\nTaskloom worker executes host- and servicechecks.\n\n";
    // The padding differs by section: 52 columns in general, 51 for Embedded Perl and none for the
    // last one.
    const struct {
        const char *title;
        std::vector<const char *> options;
        size_t width;
    } sections[] = {
        {"Basic Settings:", {"--debug=<lvl>", "--logmode=<automatic|stdout|syslog|file>",
                             "--logfile=<path>", "--debug-result", "--help|-h", "--daemon|-d",
                             "--config=<configfile>", "--server=<server>", "--dupserver=<server>"}, 52},
        {"Encryption:", {"--encryption=<yes|no>", "--key=<string>", "--keyfile=<file>"}, 52},
        {"Job Control:", {"--hosts", "--services", "--eventhandler", "--hostgroup=<name>",
                          "--servicegroup=<name>", "--do_hostchecks", "--max-age=<sec>", "--timeout"}, 52},
        {"Worker Control:", {"--min-worker=<nr>", "--max-worker=<nr>", "--idle-timeout=<nr>",
                             "--max-jobs=<nr>", "--spawn-rate=<nr>", "--fork_on_exec",
                             "--load_limit1=load1", "--load_limit5=load5", "--load_limit15=load15",
                             "--show_error_output"}, 52},
        {"Embedded Perl:", {"--enable_embedded_perl", "--use_embedded_perl_implicitly",
                            "--use_perl_cache", "--p1_file"}, 51},
        {"Miscellaneous:", {"--workaround_rc_25"}, 0},  // the last line is not padded
    };
    for (const auto &section : sections) {
        text += std::string(section.title) + "\n";
        for (const char *option : section.options)
            text += UsageLine(option, section.width);
        text += "\n";
    }
    return text + "see README for a detailed explaination of all options.\n\n";
}

TEST_F(WorkerDaemon, CommandLineAnswers) {
    for (const char *flag : {"--help", "-h", "help"}) {
        // The help has to be printed even though a server is named and no encryption option is
        // given, which would otherwise be refused.
        ToolResult help = RunProgram({TASKLOOM_WORKER_BIN, "server=127.0.0.1:1", flag}, "", 10000);
        EXPECT_EQ(help.status, 0) << flag;
        EXPECT_EQ(help.out, ExpectedUsage()) << flag;
    }

    for (const char *flag : {"-V", "--version", "version"}) {
        ToolResult version = RunProgram({TASKLOOM_WORKER_BIN, flag}, "", 10000);
        // Version output ends with code 3, unlike the help, which ends with 0.
        EXPECT_EQ(version.status, 3);
        // regex_match has to cover the whole output, so nothing else may be printed; only the
        // libgearman version is left open.
        EXPECT_TRUE(std::regex_match(version.out, std::regex(
            "taskloom_worker: version 1\\.5\\.5 running on libgearman [^\n]+\n\n"))) << version.out;
    }

    // Each entry lacks or breaks one requirement, and satisfies those checked before it, so that
    // its own message is the one that appears.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } refusals[] = {
        {{"encryption=no"}, "please specify at least one server"},
        {{"server=127.0.0.1:1"}, "no encryption key provided"},
        {{"server=127.0.0.1:1", "encryption=no", "hosts=no"}, "starting worker without any queues is useless"},
        {{"server=127.0.0.1:1", "encryption=no", "p1_file=/nonexistent/p1.pl"},
         "Error: p1.pl file required for embedded Perl interpreter is missing!\n"
         "/nonexistent/p1.pl: No such file or directory\n"},
        {{"server=127.0.0.1:1", "encryption=no", "keyfile=/nonexistent/key"},
         "/nonexistent/key: No such file or directory\n"},
    };
    for (const auto &r : refusals) {
        std::vector<std::string> args = {TASKLOOM_WORKER_BIN};
        args.insert(args.end(), r.args.begin(), r.args.end());
        ToolResult res = RunProgram(args, "", 10000);
        EXPECT_EQ(res.status, 1) << r.message;
        // Both streams are searched, so the test does not depend on which of them carries a
        // message.
        EXPECT_NE((res.out + res.err).find(r.message), std::string::npos) << res.out << res.err;
    }
}

// The checked options as the configuration dump shows them; the run stops at the missing p1
// file, after the options were read.
TEST_F(WorkerDaemon, OptionChecksAdjustTheValues) {
    // A minimum above the maximum is lowered to it: 10 and 5 give 5 and 5. The maximum is capped
    // at 1019, which agrees with a 4096-byte segment of 4-byte cells, 1024 in number, whose slots
    // start at cell 5. Naming one kind of job, as "services" does, switches off the defaults for
    // the others.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"min-worker=10", "max-worker=5"}, {"min worker:                      5\n",
                                             "max worker:                      5\n"}},
        {{"max-worker=5000"}, {"min worker:                      1\n",
                               "max worker:                      1019\n"}},
        {{"min-worker=2000", "max-worker=3000"}, {"min worker:                      1019\n",
                                                  "max worker:                      1019\n"}},
        {{"daemon", "debug=5"}, {"log level:                       2\n"}},
        {{}, {"starting client with default queues\n", "hosts:                           yes\n",
              "services:                        yes\n", "eventhandler:                    yes\n"}},
        {{"services"}, {"hosts:                           no\n",
                        "services:                        yes\n"}},
    };
    for (const auto &c : cases) {
        // The case's own options follow, so debug=5 replaces debug=1 where it is given. debug=1
        // makes the daemon print its configuration, and without a log file the dump is found in
        // the output.
        std::vector<std::string> args = {TASKLOOM_WORKER_BIN, "server=127.0.0.1:1", "encryption=no",
                                         "debug=1", "p1_file=/nonexistent/p1.pl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolResult res = RunProgram(args, "", 10000);
        EXPECT_EQ(res.status, 1);
        for (const std::string &line : c.lines)
            EXPECT_NE(res.out.find(line), std::string::npos) << line << res.out;
    }
}

}  // namespace
