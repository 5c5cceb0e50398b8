// The query socket served by the engine's own main loop on the virtual clock: a client in
// another thread speaks over the real Unix socket while event_execution_loop runs; every
// handler runs on the loop's thread.
#include <sentrel/query_handler.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sentrel/commands.h>
#include <sentrel/events.h>
#include <sentrel/process.h>

#include "engine_testing.h"

using namespace std::string_literals;

namespace {

// Drives query requests through the engine's loop from two threads. The main thread sets up
// events, commands and socket, then stays in event_execution_loop while a client thread connects
// three times and collects answers. The last connection asks for stop, whose handler sets
// sigshutdown so that the loop returns. Handlers fill commands_run and the client fills replies,
// so both are compared only after the loop has ended and the client is joined.
std::vector<std::string> commands_run;
int record_command(const external_command *c, time_t entry_time) {
	commands_run.push_back(std::string(c->name) + "@" + std::to_string((long)entry_time));
	return 0;
}
// The 9 bytes are the eight letters and the literal's NUL, which the expected reply includes.
// MSG_NOSIGNAL makes a departed client a failed send instead of a SIGPIPE.
int stop_handler(int sd, char *, unsigned int) {
	sigshutdown = 1;
	send(sd, "stopping", 9, MSG_NOSIGNAL);
	return 0;
}

// A blocking client with a deadline on every read.
struct blocking_client {
	// Is -1 after a failed connect; sends and reads then fail at once, and the replies come back
	// empty.
	int fd;
	explicit blocking_client(const std::string &path) {
		fd = socket(AF_UNIX, SOCK_STREAM, 0);
		timeval tv = {10, 0};
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
		sockaddr_un addr = {};
		addr.sun_family = AF_UNIX;
		strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
		if (connect(fd, (sockaddr *)&addr, sizeof(addr)) != 0) {
			close(fd);
			fd = -1;
		}
	}
	~blocking_client() {
		if (fd >= 0)
			close(fd);
	}
	void say(const std::string &bytes) { send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
	// Up to and with the next NUL, or what came before the core closed the connection.
	std::string reply() {
		std::string got;
		char ch;
		// One byte per read, so a second answer already waiting in the socket is left for the next
		// call.
		while (read(fd, &ch, 1) == 1) {
			got += ch;
			if (ch == '\0')
				break;
		}
		return got;
	}
	// Reads until the core closes the connection, so it fits a connection's last request; on an
	// open one it would wait out the deadline.
	std::string rest() {
		std::string got;
		char buf[512];
		ssize_t n;
		while ((n = read(fd, buf, sizeof(buf))) > 0)
			got.append(buf, (size_t)n);
		return got;
	}
};

class QuerySocketLoop : public Engine {
protected:
	std::string path;
	void SetUp() override {
		Engine::SetUp();
		path = (dir / "sentrel.qh").string();
		commands_run.clear();
		registered_commands_init(20);
		command_register(command_create("ENABLE_NOTIFICATIONS", record_command, "test", nullptr), 12);
		ASSERT_EQ(qh_init(path.c_str()), 0);
		ASSERT_EQ(qh_register_handler("stop", "ends the test's loop", 0, stop_handler), 0);
		// Something to keep the loop busy, and a last stop should the client never say it.
		schedule_new_event(EVENT_SLEEP, TRUE, engine_testing::kStart + 60, TRUE, 60, nullptr, TRUE, nullptr,
				   nullptr, 0);
		schedule_new_event(EVENT_PROGRAM_SHUTDOWN, TRUE, engine_testing::kStart + 30 * 86400, FALSE, 0, nullptr,
				   FALSE, nullptr, nullptr, 0);
	}
	void TearDown() override {
		// The socket goes first, while the broker set and queue that Engine::TearDown destroys
		// still exist.
		qh_deinit(path.c_str());
		registered_commands_deinit();
		Engine::TearDown();
	}
};

TEST_F(QuerySocketLoop, ClientsAreServedWhileTheLoopRuns) {
	std::vector<std::string> replies;
	std::thread client([&] {
		{
			blocking_client c(path);
			c.say("#echo hello"s + '\0');
			replies.push_back(c.rest());
		}
		{
			blocking_client c(path);
			// Two requests in one send: each must get its own NUL-ended reply, in order.
			c.say("@command run [7] ENABLE_NOTIFICATIONS"s + '\0' + "@command run [8] NO_SUCH"s + '\0');
			replies.push_back(c.reply());
			replies.push_back(c.reply());
			std::string split = "@command run [9] ENABLE_NOTIFICATIONS"s + '\0';
			// One byte per send, so the core may see the request in pieces and must gather it up
			// to the NUL before answering once.
			for (char ch : split)
				c.say(std::string(1, ch));
			replies.push_back(c.reply());
			c.say("#help list"s + '\0');
			replies.push_back(c.rest());
		}
		blocking_client stop(path);
		stop.say("#stop"s + '\0');
		replies.push_back(stop.rest());
	});
	event_execution_loop();
	client.join();
	EXPECT_EQ(sigshutdown, 1);
	EXPECT_EQ(replies, (std::vector<std::string>{
				   "hello",
				   "200: OK"s + '\0',
				   "400: Unknown or unsupported command"s + '\0',
				   "200: OK"s + '\0',
				   "stop       ends the test's loop\n"
				   "help       Help for the query handler\n"
				   "echo       The Echo Service - What You Put Is What You Get\n"
				   "command    Sentrel external commands interface\n"
				   "core       Sentrel Core control and info\n"s +
					   '\0',
				   "stopping"s + '\0',
			   }));
	EXPECT_EQ(commands_run, (std::vector<std::string>{"ENABLE_NOTIFICATIONS@7", "ENABLE_NOTIFICATIONS@9"}));
	EXPECT_EQ(logged("EXTERNAL COMMAND: ENABLE_NOTIFICATIONS;", NSLOG_EXTERNAL_COMMAND), 2);
	EXPECT_EQ(logged("Warning: External command parse error [8] NO_SUCH (Unknown or unsupported command)"), 1);
	// The fallback shutdown is due 2592000 virtual seconds after kStart; an earlier clock shows
	// that it was not what ended the loop.
	EXPECT_LT(sl_time(), engine_testing::kStart + 30 * 86400) << "the client's stop ended the loop";
}

}  // namespace
