// The metrivane program run as a process: command-line and configuration errors, and the
// stop sequence on a signal against a real InfluxDB.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "testsupport/influxd.h"
#include "testsupport/livestatus_peer.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

extern char** environ;

namespace metrivane {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const char kUsageBody[] =
    "Commandline Parameter:\n"
    "-configPath Path to the config file. If no file path is given the default is ./config.gcfg.\n"
    "\t\t\n";

struct Finished {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out, err;
};

// Runs the program to its end with standard output and error kept apart.
Finished RunToEnd(const std::vector<std::string>& args, const std::string& cwd) {
  TempDir files;
  std::vector<std::string> argv{METRIVANE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_argv;
  for (auto& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, files.File("out").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, files.File("err").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, c_argv[0], &actions, nullptr, c_argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Finished f;
  if (rc != 0) return f;
  // None of these runs gets as far as starting a component; a hang is a fault.
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) f.status = WEXITSTATUS(status);
      f.out = ReadFile(files.File("out"));
      f.err = ReadFile(files.File("err"));
      return f;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ADD_FAILURE() << "metrivane did not end";
  return f;
}

void ExpectUsage(const std::string& out) {
  size_t first_line = out.find('\n');
  ASSERT_NE(first_line, std::string::npos) << out;
  EXPECT_NE(out.substr(0, first_line).find("metrivane"), std::string::npos) << out;
  EXPECT_EQ(out.substr(first_line + 1), kUsageBody);
}

TEST(CommandLineTest, BadOptionsPrintTheirMessageAndTheUsageAndEndWithStatus2) {
  TempDir cwd;
  struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x\n"},
      {{"--nope=1"}, "flag provided but not defined: -nope\n"},
      {{"-configpath", "a"}, "flag provided but not defined: -configpath\n"},
      {{"-configPath"}, "flag needs an argument: -configPath\n"},
      {{"--configPath"}, "flag needs an argument: -configPath\n"},
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--help"}, ""},
  };
  for (const auto& c : cases) {
    Finished f = RunToEnd(c.args, cwd.path());
    EXPECT_EQ(f.status, 2) << c.args[0];
    EXPECT_EQ(f.err, c.err) << c.args[0];
    ExpectUsage(f.out);
  }
}

TEST(CommandLineTest, ConfigPathReachesTheReaderInEveryForm) {
  TempDir cwd;
  const std::string missing = cwd.File("missing.gcfg");
  const std::string message = "open " + missing + ": No such file or directory\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-configPath", missing}, {"--configPath", missing}, {"-configPath=" + missing},
           {"--configPath=" + missing}}) {
    Finished f = RunToEnd(args, cwd.path());
    EXPECT_EQ(f.status, 2) << args[0];
    EXPECT_EQ(f.err, message) << args[0];
    EXPECT_EQ(f.out, "") << args[0];
  }
  // Without the option the file is config.gcfg in the working folder.
  Finished f = RunToEnd({}, cwd.path());
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.err, "open config.gcfg: No such file or directory\n");
}

TEST(ConfigurationTest, AFaultOfTheFileEndsBeforeTheLogExists) {
  TempDir dir;
  const std::string log = dir.File("metrivane.log");
  WriteFile(dir.File("bad.gcfg"), "[Log]\nLogFile = " + log + "\n[Main]\nSpoolFolder = /tmp\n");
  Finished f = RunToEnd({"-configPath", dir.File("bad.gcfg")}, dir.path());
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.err, dir.File("bad.gcfg") + ":4: unknown variable \"SpoolFolder\" in section \"Main\"\n");
  EXPECT_EQ(f.out, "");
  EXPECT_FALSE(testing::FileExists(log));

  WriteFile(dir.File("bad.gcfg"), "[Influx]\nVersion = one\n");
  f = RunToEnd({"-configPath", dir.File("bad.gcfg")}, dir.path());
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.err, dir.File("bad.gcfg") + ":2: invalid number value \"one\" for \"Version\"\n");
}

TEST(ConfigurationTest, AnUnopenableLogFileEndsWithStatus2) {
  TempDir dir;
  WriteFile(dir.File("c.gcfg"), "[Log]\nLogFile = " + dir.File("no/such/folder.log") + "\n");
  Finished f = RunToEnd({"-configPath", dir.File("c.gcfg")}, dir.path());
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.err, "open " + dir.File("no/such/folder.log") + ": No such file or directory\n");
}

TEST(SignalTest, ASignalDuringStartUpKeepsItsDefaultEffect) {
  TempDir dir;
  const std::string log = dir.File("metrivane.log");
  // Nothing answers there, so start-up waits for InfluxDB for several seconds.
  WriteFile(dir.File("c.gcfg"), "[Log]\nLogFile = " + log + "\nMinSeverity = DEBUG\n[Main]\nInfluxWorker = 1\n"
                                "[Influx]\nAddress = http://127.0.0.1:" + std::to_string(testing::FreePort()) + "\n");
  testing::ChildProcess process({METRIVANE_BIN, "-configPath", dir.File("c.gcfg")}, dir.File("output"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(process.running()) << ReadFile(dir.File("output"));
  int status = process.Signal(SIGTERM, 5000);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ReadFile(log).find("Got Interrupted"), std::string::npos);
}

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The body of a request to the endpoint, or nothing when it does not answer 200.
std::optional<std::string> Get(const std::string& url) {
  std::string body;
  long status = 0;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  bool ok = curl_easy_perform(curl) == CURLE_OK;
  if (ok) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (!ok || status != 200) return std::nullopt;
  return body;
}

// One running shipper with its own folders, log file and InfluxDB.
class RunningShipper : public ::testing::Test {
 protected:
  void Start(const std::string& minSeverity, bool endpoint) {
    if (endpoint) endpoint_ = "127.0.0.1:" + std::to_string(testing::FreePort());
    mkdir(dir_.File("spool").c_str(), 0755);
    mkdir(dir_.File("ready").c_str(), 0755);
    WriteFile(dir_.File("metrivane.gcfg"),
              "[Main]\n"
              "ZurizeSpoolfileFolder = " + dir_.File("spool") + "\n"
              "ZurizeSpoolfileWorker = 1\n"
              "InfluxWorker = 1\n"
              "MaxInfluxWorker = 2\n"
              "DumpFile = " + dir_.File("dump") + "\n"
              "MetrivaneSpoolfileFolder = " + dir_.File("ready") + "\n"
              "[Log]\n"
              "LogFile = " + (log_to_stdout_ ? "" : log_) + "\n"
              "MinSeverity = " + minSeverity + "\n"
              "[Monitoring]\n"
              "WebserverPort = " + endpoint_ + "\n"
              "[Influx]\n"
              "Address = " + influxd_.address() + "\n"
              "Arguments = \"db=metrics&precision=ms\"\n"
              "Version = 1.8\n"
              "CreateDatabaseIfNotExists = true\n"
              "[Grafana]\n"
              "FieldSeperator = &\n"
              "[Livestatus]\n"
              "Type = " + livestatus_.type() + "\n"
              "Address = " + livestatus_.address() + "\n");
    process_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{METRIVANE_BIN, "-configPath", dir_.File("metrivane.gcfg")}, output_);
    // Started once the last start-up line is written and, with an endpoint, it answers.
    for (int i = 0; i < 1500; ++i) {
      bool started = log_to_stdout_ || ReadFile(log_).find("Metrivane Spoolfile Folder: ") != std::string::npos;
      if (started && endpoint && Get("http://" + endpoint_ + "/")) return;
      if (started && !endpoint) {
        // The last components start right after that line; there is no later one to wait for.
        std::this_thread::sleep_for(300ms);
        return;
      }
      ASSERT_TRUE(process_->running()) << (log_to_stdout_ ? "" : ReadFile(output_)) << ReadFile(log_);
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "metrivane did not start: " << ReadFile(log_);
  }

  // The messages of the log, without date, time and severity, each with its severity name.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    std::istringstream in(ReadFile(log_));
    for (std::string line; std::getline(in, line);)
      if (line.size() > 20) messages.push_back(line.substr(20));
    return messages;
  }

  // Sends `signal`, expects the stop sequence's exit status 1 and answers the messages.
  std::vector<std::string> StopWith(int signal) {
    int status = process_->Signal(signal, 30000);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    return Messages();
  }

  static size_t IndexOf(const std::vector<std::string>& messages, const std::string& message) {
    for (size_t i = 0; i < messages.size(); ++i)
      if (messages[i] == message) return i;
    return std::string::npos;
  }

  TempDir dir_;
  const std::string log_ = dir_.File("metrivane.log");
  // Standard output and error of the program; with log_to_stdout_ the log goes there too.
  std::string output_ = dir_.File("output");
  bool log_to_stdout_ = false;
  testing::Influxd influxd_;
  // Answers every query with no rows, so the Livestatus parts run without a line of their own.
  testing::LivestatusPeer livestatus_{testing::LivestatusPeer::Kind::kTcp};
  std::string endpoint_;
  std::unique_ptr<testing::ChildProcess> process_;
};

TEST_F(RunningShipper, SigtermStopsTheComponentsInOrderAndEndsWithStatus1) {
  Start("DEBUG", true);
  EXPECT_EQ(Get("http://" + endpoint_ + "/anything"), "{}");

  auto signalled = std::chrono::steady_clock::now();
  kill(process_->pid(), SIGTERM);
  std::this_thread::sleep_for(200ms);
  kill(process_->pid(), SIGTERM);  // a second signal during the stop changes nothing
  int status = process_->Wait(30000);
  auto took = std::chrono::steady_clock::now() - signalled;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_GE(took, 3s);  // six pauses of 500 ms

  std::vector<std::string> m = Messages();
  EXPECT_NE(IndexOf(m, "Info: Zurize Spoolfile Folder: " + dir_.File("spool")), std::string::npos);
  EXPECT_NE(IndexOf(m, "Info: Metrivane Spoolfile Folder: " + dir_.File("ready")), std::string::npos);
  // The stop lines of the shutdown list, in list order.
  const std::vector<std::string> sequence{
      "Warn: Got Interrupted",           "Info: Cleaning up...",
      "Debug: MonitoringServer stopped", "Debug: LivestatusCollector stoped",
      "Debug: LivestatusCacheBuilder stopped", "Debug: SpoolfileCollector stopped",
      "Debug: DumpfileCollector stoped", "Debug: MetrivaneFileCollector stoped",
      "Debug: InfluxConnectorFactory stopped", "Debug: Remaining queries 0"};
  size_t previous = 0;
  for (const std::string& line : sequence) {
    size_t at = IndexOf(m, line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << ReadFile(log_);
    EXPECT_GE(at, previous) << line << "\n" << ReadFile(log_);
    previous = at;
  }
  EXPECT_EQ(std::count(m.begin(), m.end(), "Warn: Got Interrupted"), 1);
  EXPECT_EQ(m.back(), "Debug: Remaining queries 0");
}

TEST_F(RunningShipper, SigintWithoutEndpointAtInfoWritesNoDebugLines) {
  Start("INFO", false);
  std::vector<std::string> m = StopWith(SIGINT);
  size_t interrupted = IndexOf(m, "Warn: Got Interrupted");
  ASSERT_NE(interrupted, std::string::npos) << ReadFile(log_);
  EXPECT_EQ(IndexOf(m, "Info: Cleaning up..."), interrupted + 1);
  for (const std::string& line : m) EXPECT_NE(line.rfind("Debug:", 0), 0u) << line;
}

TEST_F(RunningShipper, WithoutEndpointTheStopBeginsWithTheShutdownList) {
  Start("DEBUG", false);
  std::vector<std::string> m = StopWith(SIGTERM);
  size_t cleaning = IndexOf(m, "Info: Cleaning up...");
  ASSERT_NE(cleaning, std::string::npos) << ReadFile(log_);
  EXPECT_EQ(IndexOf(m, "Debug: MonitoringServer stopped"), std::string::npos) << ReadFile(log_);
  // The list begins with the Livestatus event collector and the downtime cache.
  ASSERT_LT(cleaning + 3, m.size());
  EXPECT_EQ(m[cleaning + 1], "Debug: LivestatusCollector stoped") << ReadFile(log_);
  EXPECT_EQ(m[cleaning + 2], "Debug: LivestatusCacheBuilder stopped") << ReadFile(log_);
  EXPECT_EQ(m[cleaning + 3].rfind("Debug: Spoolfile", 0), 0u) << ReadFile(log_);
  EXPECT_EQ(m.back(), "Debug: Remaining queries 0");
}

// A ready line whose double quote never closes, followed by a line of NUL bytes, made InfluxDB's
// answer to the whole batch unreadable, so every good line of the batch went to the error file.
TEST_F(RunningShipper, MalformedReadyLinesGoToTheErrorFileAloneAndTheirNeighboursAreStored) {
  influxd_.CreateDatabase("metrics");
  std::string good, expected_error;
  for (int i = 0; i < 10; ++i) {
    good += "good,n=" + std::to_string(i) + " value=" + std::to_string(i) + " 170000000000" +
            std::to_string(i) + "\n";
    if (i == 4) good += "bad,n=x text=\"never closed 1700000000000\n" + std::string(16, '\0') + "\n";
  }
  const std::string ready = dir_.File("ready");
  mkdir(ready.c_str(), 0755);
  WriteFile(ready + "/lines", good);
  testing::AgeFile(ready + "/lines", 120);
  Start("DEBUG", false);
  for (int i = 0; i < 1500 && testing::FileExists(ready + "/lines"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(testing::FileExists(ready + "/lines")) << ReadFile(log_);
  StopWith(SIGTERM);

  std::vector<std::string> points = influxd_.Points("metrics");
  EXPECT_EQ(points.size(), 10u) << ReadFile(log_);
  EXPECT_EQ(ReadFile(dir_.File("dump-errors")),
            "\n\nNot a line of the line protocol: unbalanced double quote\n"
            "bad,n=x text=\"never closed 1700000000000\n"
            "\n\nNot a line of the line protocol: control character\n" + std::string(16, '\0') + "\n");
  EXPECT_FALSE(testing::FileExists(dir_.File("dump")));
  std::vector<std::string> m = Messages();
  EXPECT_NE(IndexOf(m, "Warn: Ready line refused (unbalanced double quote): bad,n=x text=\"never closed 1700000000000"),
            std::string::npos) << ReadFile(log_);
}

// Logging to standard output whose reader has gone away: the lines are lost, the program
// goes on and still ends its stop sequence with status 1.
TEST_F(RunningShipper, StandardOutputWithoutReaderCostsOnlyTheLines) {
  output_ = dir_.File("stdout");
  log_to_stdout_ = true;
  ASSERT_EQ(mkfifo(output_.c_str(), 0600), 0);
  int reader = open(output_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The program must meet SIGPIPE with its default effect, whatever this process does with it.
  struct sigaction keep {}, standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &standard, &keep);
  Start("DEBUG", true);
  sigaction(SIGPIPE, &keep, nullptr);
  std::string seen;
  char buf[4096];
  for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  close(reader);
  // Terminal lines: debug ones open with the white sequence, info ones with none.
  std::istringstream lines(seen);
  int debug = 0, info = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" Debug: ") != std::string::npos) debug += line.rfind("\x1b[37m20", 0) == 0 ? 1 : -100;
    if (line.find(" Info: ") != std::string::npos) info += line.rfind("20", 0) == 0 ? 1 : -100;
  }
  EXPECT_GT(debug, 0) << seen;
  EXPECT_GT(info, 0) << seen;
  EXPECT_NE(seen.find(" Info: Metrivane Spoolfile Folder: "), std::string::npos) << seen;
  EXPECT_EQ(Get("http://" + endpoint_ + "/"), "{}");
  int status = process_->Signal(SIGTERM, 30000);
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace metrivane
