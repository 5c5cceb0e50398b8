// The worker processes of a running sentrel: their registration and statistics and load
// control through the program's query socket, and a worker killed while it holds a check.
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sentrel_scenario.h"

namespace {

using namespace scenario;
using namespace std::string_literals;
using site::testing::WaitFor;

// One request on the program's query socket; the reply up to its NUL byte or the close.
std::string ask(const std::string &path, const std::string &request) {
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	timeval tv = {10, 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
	std::string got;
	if (connect(fd, (sockaddr *)&addr, sizeof(addr)) == 0) {
		send(fd, request.data(), request.size(), MSG_NOSIGNAL);
		char ch;
		while (read(fd, &ch, 1) == 1) {
			got += ch;
			if (ch == '\0')
				break;
		}
	}
	close(fd);
	return got;
}

// The pids of the workers that registered, in the order of the log.
std::vector<pid_t> registered_pids(const std::string &log) {
	std::vector<pid_t> pids;
	std::regex re("wproc: Registry request: name=Core Worker [0-9]+;pid=([0-9]+);");
	for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
		pids.push_back((pid_t)std::stol((*it)[1]));
	return pids;
}

TEST_F(Scenario, WorkersAndLoadControlOnTheQuerySocket) {
	script("count", "echo run >> " + dir.File("runs.txt") + "\necho OK - counted");
	write_site("define service {\n use svctpl\n host_name h1\n service_description counted\n"
		   " check_command script!count\n}\n");
	start();
	ASSERT_TRUE(wait_logged("wproc: Registry request"));
	std::string qh = dir.File("sentrel.qh");
	ASSERT_TRUE(WaitFor([&] { return registered_pids(log()).size() == 2; }, 20000)) << log();
	std::string stats;
	ASSERT_TRUE(WaitFor(
		[&] {
			stats = ask(qh, "#wproc wpstats"s + '\0');
			return std::count(stats.begin(), stats.end(), '\n') == 2;
		},
		20000))
		<< stats;
	EXPECT_EQ(0u, stats.find("name=Core Worker ")) << stats;

	// Enabling without any limit would stop every check: refused, and checks go on.
	EXPECT_EQ("400: Bad request"s + '\0', ask(qh, "#core loadctl enabled=1"s + '\0'));
	EXPECT_TRUE(wait_logged("Refusing load control with a job limit of 0"));
	EXPECT_EQ("200: OK"s + '\0', ask(qh, "#core loadctl enabled=1;jobs_min=1;jobs_max=4;jobs_limit=2"s + '\0'));
	std::string shown = ask(qh, "#core loadctl"s + '\0');
	EXPECT_EQ(0u, shown.find("jobs_max=4;jobs_min=1;")) << shown;
	EXPECT_NE(std::string::npos, shown.find(";options=1;")) << shown;
	// Checks still run under the limit.
	size_t runs = ReadFile(dir.File("runs.txt")).size();
	EXPECT_TRUE(WaitFor([&] { return ReadFile(dir.File("runs.txt")).size() > runs + 8; }, 20000));
	EXPECT_EQ(0, stop());
}

TEST_F(Scenario, AWorkerKilledWhileItHoldsACheckIsReplaced) {
	script("hang", "echo $$ > " + dir.File("hang.pid") + "\nsleep 60\necho OK");
	write_site("define service {\n use svctpl\n host_name h1\n service_description hang\n"
		   " check_command script!hang\n}\n",
		   "check_workers=1\nservice_check_timeout=120\n");
	start();
	ASSERT_TRUE(WaitFor([&] { return FileExists(dir.File("hang.pid")); }, 20000)) << log();
	std::vector<pid_t> pids = registered_pids(log());
	ASSERT_EQ(1u, pids.size()) << log();
	ASSERT_EQ(0, kill(pids[0], SIGKILL));
	ASSERT_TRUE(
		wait_logged("wproc: Socket to worker Core Worker " + std::to_string(pids[0]) + " broken, removing"));
	// The check comes back as failed, and a new worker registers and takes the next one.
	EXPECT_TRUE(wait_logged("Check of service 'hang' on host 'h1' did not exit properly"));
	EXPECT_TRUE(WaitFor([&] { return registered_pids(log()).size() == 2; }, 20000)) << log();
	EXPECT_EQ(0, stop());
}

}  // namespace
