// The umbravex program as a process: its command line and usage errors, the version text,
// the default module search, a remote Unix socket that is not there, and the stop by SIGTERM
// in the foreground and as a daemon.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <site/process.h>
#include <site/temp_dir.h>
#include <site/wait.h>

namespace {

using site::testing::FileExists;
using site::testing::ReadFile;
using site::testing::RunOptions;
using site::testing::RunProgram;
using site::testing::RunResult;
using site::testing::TempDir;
using site::testing::WaitFor;
using site::testing::WriteFile;

const std::string kUsageEnd =
    "mirrors the Livestatus of the site remote-site (port 6557) in daemon mode and serves the\n"
    "copy on the local socket /tmp/umbravex/live.\n\n";

class Umbravex : public ::testing::Test {
 protected:
  TempDir dir{"umbravex"};
  // HOME is the test's folder, so the default module search finds only what a test puts there.
  RunResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), UMBRAVEX_BIN);
    RunOptions options;
    options.env = {"HOME=" + dir.path()};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.timeout_ms = 20000;
    return RunProgram(args, options);
  }
  // The message after the usage text.
  std::string Message(const RunResult& r) {
    size_t at = r.out.find(kUsageEnd);
    return at == std::string::npos ? "(no usage: " + r.out + ")" : r.out.substr(at + kUsageEnd.size());
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
  static bool SystemModuleInstalled() {
    for (const char* p : {"/usr/lib/sentrel/sentrel-livestatus/livestatus.so", "/usr/lib64/sentrel/sentrel-livestatus/livestatus.so",
                          "/usr/lib/sentrel/livestatus.o", "/usr/lib64/sentrel/livestatus.o"})
      if (FileExists(p)) return true;
    return false;
  }
};

TEST_F(Umbravex, UsageErrors) {
  std::string out = dir.File("out");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "ERROR: input source (-i) missing\n\n"},
      {{"-i", "/x"}, "ERROR: output folder missing\n\n"},
      {{"-i", "/x", "-o", out, "-l", "/m", "-r", "0"}, "refresh interval must be a positive number\n"},
      {{"-i", "/x", "-o", out, "-l", "/m", "--refresh", "-1.5"}, "refresh interval must be a positive number\n"},
      {{"-i", "/x", "-o", out, "--livestatus", "/m"}, ""},
      {{"-x"}, ""},
      {{"-h"}, ""},
      {{"--help"}, ""},
      {{"-i", "/x", "-o", "/" + std::string(250, 'a'), "-l", "/m"},
       "ERROR: the path '/" + std::string(250, 'a') + "/live' is longer than 249 characters\n\n"},
      {{"-i", "/x", "-o", "/" + std::string(240, 'a'), "-l", "/m"},
       "ERROR: the path '/" + std::string(240, 'a') + "/tmp/objects.precache' is longer than 249 characters\n\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args.size();
    EXPECT_EQ(r.out.rfind("Umbravex is a livestatus cache proxy.\n", 0), 0u);
    EXPECT_EQ(Message(r), c.message) << r.out;
  }
  EXPECT_FALSE(FileExists(out)) << "nothing is created before the command line is sound";
}

TEST_F(Umbravex, VersionGoesOnWithTheNextOption) {
  RunResult r = Run({"-V"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("umbravex version 1.0.3-sourceUmbravex is a livestatus cache proxy.\n", 0), 0u) << r.out;
  EXPECT_EQ(Message(r), "ERROR: input source (-i) missing\n\n");
}

TEST_F(Umbravex, TheDefaultModuleSearch) {
  if (SystemModuleInstalled()) GTEST_SKIP() << "a module is installed on this machine";
  RunResult r = Run({"-h"});
  EXPECT_NE(r.out.find("Path to livestatus module, default: none\n"), std::string::npos) << r.out;
  r = Run({"-i", "/x", "-o", dir.File("out")});
  EXPECT_EQ(Message(r), "ERROR: livestatus module missing\n\n");

  std::string so = dir.path() + "/lib/sentrel/sentrel-livestatus/livestatus.so";
  std::string o = dir.path() + "/lib/sentrel/livestatus.o";
  ASSERT_EQ(system(("mkdir -p " + dir.path() + "/lib/sentrel/sentrel-livestatus").c_str()), 0);
  WriteFile(o, "");
  r = Run({"-h"});
  EXPECT_NE(r.out.find("Path to livestatus module, default: " + o + "\n"), std::string::npos) << r.out;
  WriteFile(so, "");
  r = Run({"-h"});
  EXPECT_NE(r.out.find("Path to livestatus module, default: " + so + "\n"), std::string::npos) << r.out;
}

// Without a remote socket the first configuration fails, the mirror waits 30 seconds, and
// SIGTERM ends the wait and the program, which cleans its folder up.
TEST_F(Umbravex, AMissingRemoteSocketThenSigterm) {
  std::string out = dir.File("out/");
  std::string log = dir.File("out/tmp/umbravex.log");
  site::testing::ChildProcess p({UMBRAVEX_BIN, "-i", dir.File("nosuch"), "-o", out, "-l", LIVESTATUS_MODULE},
                                dir.File("output.txt"));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("remote site not available, waiting 30seconds") != std::string::npos; },
                      10000))
      << ReadFile(log) << ReadFile(dir.File("output.txt"));
  EXPECT_NE(ReadFile(log).find("no unix socket " + dir.File("nosuch") + " existing"), std::string::npos);
  // SIGHUP ends the wait too, and the mirror tries the remote site again at once.
  ASSERT_EQ(kill(p.pid(), SIGHUP), 0);
  ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(log), "remote site not available, waiting 30seconds") == 2; }, 10000))
      << ReadFile(log);
  WriteFile(dir.File("out/live"), "");
  int status = p.Signal(SIGTERM, 5000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(FileExists(log));
  EXPECT_FALSE(FileExists(dir.File("out/live")));
  EXPECT_TRUE(FileExists(dir.File("out/tmp")));
}

// A daemon given a relative output folder still finds its files after it left the folder it
// was started in.
TEST_F(Umbravex, ADaemonWithARelativeOutputFolder) {
  RunOptions options;
  options.cwd = dir.path();
  options.env = {"HOME=" + dir.path()};
  // --verbose takes no argument: the -d after it still asks for a daemon.
  RunResult r = RunProgram({UMBRAVEX_BIN, "--verbose", "-d", "-i", "nosuch", "-o", "rel/out", "-l", LIVESTATUS_MODULE},
                           options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string pid_file = dir.File("rel/out/tmp/umbravex.pid");
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(pid_file).empty(); }, 10000));
  pid_t pid = std::stoi(ReadFile(pid_file));
  std::string log = dir.File("rel/out/tmp/umbravex.log");
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("waiting 30seconds") != std::string::npos; }, 10000))
      << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("no unix socket nosuch existing"), std::string::npos) << ReadFile(log);
  WriteFile(dir.File("rel/out/live"), "");
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_TRUE(WaitFor([&] { return kill(pid, 0) != 0; }, 10000));
  EXPECT_FALSE(FileExists(dir.File("rel/out/live")));
  EXPECT_FALSE(FileExists(pid_file));
  EXPECT_FALSE(FileExists(log));
}

// host:port is a TCP remote; an http(s) input has no client and ends the program.
TEST_F(Umbravex, InputKinds) {
  int port = site::testing::FreePort();
  std::string log = dir.File("tcp/tmp/umbravex.log");
  site::testing::ChildProcess p({UMBRAVEX_BIN, "-i", "127.0.0.1:" + std::to_string(port), "-o", dir.File("tcp"), "-l",
                                 LIVESTATUS_MODULE},
                                dir.File("output.txt"));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("waiting 30seconds") != std::string::npos; }, 10000))
      << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("connecting to 127.0.0.1:" + std::to_string(port) + " failed: Connection refused"),
            std::string::npos)
      << ReadFile(log);
  int status = p.Signal(SIGTERM, 5000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  site::testing::ChildProcess http({UMBRAVEX_BIN, "-i", "http://remote/", "-o", dir.File("http"), "-l", LIVESTATUS_MODULE},
                                   dir.File("output.txt"));
  status = http.Wait(10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(ReadFile(dir.File("http/tmp/umbravex.log")).find("no input method available for: http://remote/"),
            std::string::npos);
}

}  // namespace
