// Tests of the query socket over a real Unix socket with real client connections. The test
// thread serves the socket as the main loop does (polling the I/O broker) and speaks as the
// clients in between, so every handler runs on the one thread that owns the core.
#include <sentrel/query_handler.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <libsentrel/iobroker.h>

#include <sentrel/commands.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>

#include <sentrel/workers.h>

#include "qh_clients.h"

using namespace std::string_literals;

namespace {

// Filled by hear() through log_announce_hook. The sources' format strings end in a newline, yet
// the tests compare against texts without one.
std::vector<std::string> log_lines;
void hear(const char *text, unsigned long, time_t) { log_lines.push_back(text); }

// Holds the names of commands that got as far as their handler. Unknown or malformed command lines
// leave no entry here, so its size tells how many requests really ran.
std::vector<std::string> commands_run;
int record_command(const external_command *c, time_t) {
	commands_run.push_back(c->name);
	return 0;
}

// Replies with qh_running as text plus a NUL. accept_connection counts a client before its first
// request is read, so the number includes the connection that asks. Returning 0 keeps the framing
// from adding a status line of its own.
int count_handler(int sd, char *, unsigned int) {
	std::string n = std::to_string(qh_running);
	send(sd, n.c_str(), n.size() + 1, MSG_NOSIGNAL);
	return 0;
}

// Takes the connection over: the rest of its bytes go to take_over_input.
std::string taken_over_bytes;
// Stands in for the new owner's input callback. End of data or a failed read closes the descriptor
// through the broker, since the query socket has let go of it by then.
int take_over_input(int sd, int, void *) {
	char buf[256];
	ssize_t n = read(sd, buf, sizeof(buf));
	if (n > 0)
		taken_over_bytes.append(buf, (size_t)n);
	else
		iobroker_close(zurize_iobs, sd);
	return 0;
}
// The registration that names qh_input has to go before take_over_input can receive the later
// bytes. QH_TAKEOVER then makes the framing uncount the connection and free its cache while
// leaving the descriptor open.
int takeover_handler(int sd, char *, unsigned int) {
	iobroker_unregister(zurize_iobs, sd);
	iobroker_register(zurize_iobs, sd, nullptr, take_over_input);
	send(sd, "mine", 5, MSG_NOSIGNAL);
	return QH_TAKEOVER;
}
// A result above 200 is what qh_help takes to mean that a handler has no help text.
int no_help_handler(int, char *, unsigned int) { return 404; }
// Closes its connection behind the query socket's back, as a handler sharing it may.
int drop_handler(int sd, char *, unsigned int) {
	// Returning 0 to an "@" request makes the framing keep the connection, so its cache and inode
	// stay on record although the descriptor is closed.
	iobroker_close(zurize_iobs, sd);
	return 0;
}

// Gives each test its own folder, I/O broker, command registry and listening socket. The recorders
// above are globals shared by all tests, so SetUp empties them; a test that changes other core
// globals, such as loadctl, has to restore them itself.
class QuerySocket : public testing::Test, protected qh_clients {
protected:
	std::filesystem::path dir;

	site::testing::TempDir temp_dir_{"qh-test"};  // removed with the fixture
	void SetUp() override {
		dir = temp_dir_.path();
		path = (dir / "sentrel.qh").string();
		free(log_file);
		log_file = strdup((dir / "sentrel.log").c_str());
		verify_config = 0;
		daemon_mode = 1;
		use_syslog = 0;
		logging_options = NSLOG_ALL_NAMED_TYPES;
		// Set before qh_init, because the first test expects the lines logged while the socket is
		// being set up.
		log_announce_hook = hear;
		log_lines.clear();
		commands_run.clear();
		taken_over_bytes.clear();
		// The broker has to exist before qh_init, which registers the listening socket with it.
		zurize_iobs = iobroker_create();
		registered_commands_init(20);
		command_register(command_create("ENABLE_NOTIFICATIONS", record_command, "test", nullptr), 12);
		ASSERT_EQ(qh_init(path.c_str()), 0);
	}
	void TearDown() override {
		// The order matters: the clients hang up first, then qh_deinit closes the core's ends
		// through zurize_iobs, and only after that may the broker be destroyed.
		clients.clear();
		qh_deinit(path.c_str());
		registered_commands_deinit();
		iobroker_destroy(zurize_iobs, IOBROKER_CLOSE_SOCKETS);
		zurize_iobs = nullptr;
		log_announce_hook = nullptr;
		close_log_file();
	}

	// The reply of one whole request on a fresh connection, read until the core closes it.
	std::string ask(const std::string &request) {
		// The request must be one that ends its connection: "#", no mode character, or a result
		// that closes even with "@". After a successful "@" request no end of data would come and
		// the wait would fail. Any NUL the core sends is part of the returned text.
		client &c = connect_client();
		say(c, request);
		EXPECT_TRUE(pump_until([&] { return c.eof; })) << request;
		return c.got;
	}
	// Works only after the test has registered count_handler as "count". With one other client
	// open the reply is "2" and the result 1; without the handler the "404: ..." reply would be
	// parsed as 404 and give 403.
	unsigned int running() {
		client &c = connect_client();
		say(c, "#count"s + '\0');
		EXPECT_TRUE(pump_until([&] { return c.eof; }));
		return (unsigned int)std::stoul(c.got) - 1;  // without the asking connection
	}
};

TEST_F(QuerySocket, SocketIsForTheCoresUserAndGroupOnly) {
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_TRUE(S_ISSOCK(st.st_mode));
	// A Unix socket file is created with 0777 less the umask, and 0777 without 0117 is 0660;
	// qh_init then sets the same mode explicitly.
	EXPECT_EQ(st.st_mode & 0777, 0660u);
	// The whole log is compared. Of the built-in handlers only "core" logs its registration, so
	// there are two lines and not five.
	EXPECT_EQ(log_lines, (std::vector<std::string>{"qh: Socket '" + path + "' successfully initialized",
						       "qh: core query handler registered"}));
}

TEST_F(QuerySocket, EchoAndTheModeCharacter) {
	EXPECT_EQ(ask("#echo hello"s + '\0'), "hello");
	EXPECT_EQ(ask("echo hello"s + '\0'), "hello");
	// Trailing newlines are cut from the query before the handler sees it: "hi\n\n" goes from
	// length 4 to 2.
	EXPECT_EQ(ask("#echo hi\n\n"s + '\0'), "hi");
	EXPECT_EQ(ask("#echo"s + '\0'), "Query handler that simply echoes back what you send it."s + '\0');

	// Echo replies carry no NUL, so successive replies on one connection run together and are told
	// apart only by the total text received.
	client &c = connect_client();
	say(c, "@echo hello"s + '\0');
	ASSERT_TRUE(pump_until([&] { return c.got == "hello"; }));
	say(c, "@echo again"s + '\0');
	ASSERT_TRUE(pump_until([&] { return c.got == "helloagain"; }));
	EXPECT_FALSE(c.eof);
	say(c, "#echo bye"s + '\0');
	ASSERT_TRUE(pump_until([&] { return c.eof; }));
	EXPECT_EQ(c.got, "helloagainbye");
}

TEST_F(QuerySocket, CommandHandlerRunsExternalCommandLines) {
	// Two kinds of failure are told apart. A rejected command line is answered by qh_command
	// itself, which returns 0, so an "@" connection stays open. A 404 returned to the framing is
	// above 299 and closes the connection in spite of the "@".
	struct cmd_case {
		std::string request, reply;
		bool closes;
	} cases[] = {
		{"@command run [1] ENABLE_NOTIFICATIONS"s + '\0', "200: OK"s + '\0', false},
		{"@command run [1] NO_SUCH_COMMAND"s + '\0', "400: Unknown or unsupported command"s + '\0', false},
		{"@command run [1]ENABLE_NOTIFICATIONS"s + '\0', "400: Unknown or unsupported command"s + '\0', false},
		{"@command run x"s + '\0', "400: Malformed command"s + '\0', false},
		{"@command walk [1] ENABLE_NOTIFICATIONS"s + '\0', "404: Not found"s + '\0', true},
		{"@command run"s + '\0', "404: Not found"s + '\0', true},
		{"@command"s + '\0',
		 "Query handler for sentrel commands.\nAvailable commands:\n  run <command>     Run a command\n"s +
			 '\0',
		 false},
	};
	for (const cmd_case &k : cases) {
		client &c = connect_client();
		say(c, k.request);
		ASSERT_TRUE(pump_until([&] { return c.replies() == 1 || c.eof; })) << k.request;
		if (k.closes)
			ASSERT_TRUE(pump_until([&] { return c.eof; })) << k.request;
		else
			pump();
		EXPECT_EQ(c.got, k.reply) << k.request;
		EXPECT_EQ(c.eof, k.closes) << k.request;
	}
	// Only the first request ran. The "walk" request names the same valid command but is turned
	// down before the command line is looked at.
	EXPECT_EQ(commands_run, std::vector<std::string>{"ENABLE_NOTIFICATIONS"});
	EXPECT_NE(std::find(log_lines.begin(), log_lines.end(), "EXTERNAL COMMAND: ENABLE_NOTIFICATIONS;"),
		  log_lines.end());
}

TEST_F(QuerySocket, CoreHandler) {
	// loadctl is a global that no fixture step resets, so this relies on it being all zero at the
	// start, and the test clears it again further down.
	EXPECT_EQ(ask("#core loadctl"s + '\0'),
		  "jobs_max=0;jobs_min=0;jobs_running=0;jobs_limit=0;load=0.00;backoff_limit=0.00;backoff_change=0;"
		  "rampup_limit=0.00;rampup_change=0;nproc_limit=0;nofile_limit=0;options=0;changes=0;"s +
			  '\0');
	EXPECT_EQ(ask("#core loadctl jobs_max=5;jobs_min=1"s + '\0'), "200: OK"s + '\0');
	EXPECT_EQ(loadctl.jobs_max, 5u);
	EXPECT_EQ(loadctl.jobs_min, 1u);
	// The request does not name jobs_limit; it ends up at 1, the new jobs_min, as a side effect of
	// setting the options.
	EXPECT_EQ(loadctl.jobs_limit, 1u);
	EXPECT_EQ(ask("#core loadctl jobs_max=7;bogus=1"s + '\0'), "400: Bad request"s + '\0');
	// Options are not applied as a unit: jobs_max=7 stays in force although the unknown option
	// after it turned the reply into a 400.
	EXPECT_EQ(loadctl.jobs_max, 7u);
	loadctl = {};
	EXPECT_EQ(ask("@core foo"s + '\0'), "404: Not found"s + '\0');
	std::string stats = ask("#core squeuestats"s + '\0');
	EXPECT_EQ(stats.rfind("SERVICE_CHECK=0;", 0), 0u) << stats;
	// 17 is the 16 characters of "SQUEUE_ENTRIES=0" plus the closing NUL.
	EXPECT_EQ(stats.substr(stats.size() - 17), "SQUEUE_ENTRIES=0"s + '\0') << stats;
	std::string help = ask("#core help"s + '\0');
	EXPECT_EQ(help.rfind("Query handler for manipulating zurize core.\nAvailable commands:\n", 0), 0u);
	std::string tail = "  squeuestats       scheduling queue statistics\n"s + '\0';
	ASSERT_GT(help.size(), tail.size());
	EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
}

TEST_F(QuerySocket, UnknownHandlerIsDisconnected) {
	EXPECT_EQ(ask("@nosuch please"s + '\0'), "404: nosuch: No such handler");
	// With the mode character removed the handler name is empty, which is looked up like any other
	// name and not found. This reply is queued without a NUL.
	EXPECT_EQ(ask("@"s + '\0'), "404: : No such handler");
}

TEST_F(QuerySocket, HelpListsHandlersNewestFirst) {
	ASSERT_EQ(qh_register_handler("count", nullptr, 0, count_handler), 0);
	// Registration puts a handler at the head of the list, so the built-ins appear in the reverse
	// of qh_init's order, behind the newer "count". Names are padded to 10 columns, and a null
	// description is replaced by a fixed text.
	EXPECT_EQ(ask("#help list"s + '\0'), "count      (No description available)\n"
					     "help       Help for the query handler\n"
					     "echo       The Echo Service - What You Put Is What You Get\n"
					     "command    Sentrel external commands interface\n"
					     "core       Sentrel Core control and info\n"s +
						     '\0');
	EXPECT_EQ(ask("#help echo"s + '\0'), "Query handler that simply echoes back what you send it."s + '\0');
	EXPECT_EQ(ask("#help nosuch"s + '\0'), "No handler named 'nosuch' is registered\n"s + '\0');
	ASSERT_EQ(qh_register_handler("mute", "no help", 0, no_help_handler), 0);
	EXPECT_EQ(ask("#help mute"s + '\0'), "The handler mute doesn't have any help yet."s + '\0');
	EXPECT_EQ(ask("#help"s + '\0'),
		  "  help <name>   show help for handler <name>\n  help list     list registered handlers\n"s + '\0');
}

TEST_F(QuerySocket, PipelinedRequestsInOneWriteAreAllServed) {
	client &c = connect_client();
	std::string three;
	for (int i = 0; i < 3; i++)
		three += "@command run [1] ENABLE_NOTIFICATIONS"s + '\0';
	say(c, three + "@echo last"s + '\0');
	// No further input comes: every request already buffered must be answered.
	ASSERT_TRUE(pump_until([&] { return c.got.size() == 3 * 8 + 4; }));
	// Each "200: OK" with its NUL is 8 bytes and "last" has none, so the wait above is for 3 * 8 +
	// 4 = 28 bytes.
	EXPECT_EQ(c.got, "200: OK"s + '\0' + "200: OK"s + '\0' + "200: OK"s + '\0' + "last");
	EXPECT_EQ(commands_run.size(), 3u);
	// A request without "@" ends the connection and what follows it is not served.
	client &d = connect_client();
	// The first request closes the connection and its cache is freed with it, so the second is
	// dropped even if it had already been read.
	say(d, "#echo one"s + '\0' + "#echo two"s + '\0');
	ASSERT_TRUE(pump_until([&] { return d.eof; }));
	EXPECT_EQ(d.got, "one");
}

// Replies of requests served together still come one per request, in request order, also
// around handlers that write their replies themselves and around a request that closes.
TEST_F(QuerySocket, RepliesOfPipelinedRequestsKeepTheirOrder) {
	client &c = connect_client();
	// The replies of "command" wait in the queue while the other handlers count as writing
	// directly, so the queue has to be flushed before each of those is called. "@core foo" returns
	// 404, which closes the connection before "@echo never" is reached.
	say(c, "@command run [1] ENABLE_NOTIFICATIONS"s + '\0' + "@command run [1] NO_SUCH"s + '\0' + "@echo one"s +
		       '\0' + "@command help"s + '\0' + "@help command"s + '\0' +
		       "@command run [1] ENABLE_NOTIFICATIONS"s + '\0' + "@core foo"s + '\0' + "@echo never"s + '\0');
	ASSERT_TRUE(pump_until([&] { return c.eof; }));
	const std::string help = "Query handler for sentrel commands.\nAvailable commands:\n  run <command>     Run a "
				 "command\n"s +
				 '\0';
	// The help text comes twice, once for "@command help" and once for "@help command". In the
	// second case qh_help calls qh_command, so the text lands in the queue although qh_help itself
	// counts as a direct writer.
	EXPECT_EQ(c.got, "200: OK"s + '\0' + "400: Unknown or unsupported command"s + '\0' + "one" + help + help +
				 "200: OK"s + '\0' + "404: Not found"s + '\0');
	EXPECT_EQ(commands_run.size(), 2u);
}

// A client that hangs up right after sending many requests: every request it sent is still
// served, and the connection is let go.
TEST_F(QuerySocket, AClientHangingUpMidBatchHasEveryRequestServed) {
	ASSERT_EQ(qh_register_handler("count", nullptr, 0, count_handler), 0);
	std::string all;
	for (int i = 0; i < 100; i++)
		all += "@command run [1] ENABLE_NOTIFICATIONS"s + '\0';
	client &c = connect_client();
	// 100 requests of 38 bytes are 3800 bytes, well within the 16384 byte input cache. The
	// unfinished one at the end never gets its NUL and must not be run.
	say(c, all + "@command run [1] ENABLE_NOTIFI");
	close(c.fd);
	c.fd = -1;
	ASSERT_TRUE(pump_until([&] { return commands_run.size() == 100; }));
	pump();
	EXPECT_EQ(running(), 0u);
	EXPECT_EQ(commands_run.size(), 100u);
}

// A client that sends thousands of requests at once and starts reading the replies only a
// while later: every reply comes, none is lost to a full socket.
TEST_F(QuerySocket, APipeliningClientGetsEveryReply) {
	// The requests come to 20000 * 38 = 760000 bytes, many times the input cache, and the replies
	// to 20000 * 8 = 160000 bytes.
	const int n = 20000;
	std::string all;
	for (int i = 0; i < n; i++)
		all += "@command run [1] ENABLE_NOTIFICATIONS"s + '\0';
	client &c = connect_client();
	int fd = c.fd;
	c.fd = -1;  // the client's threads own it now
	// The socket is made blocking so that the writer's single send waits until everything is
	// taken, and so that reads wait for replies.
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	// If a reply were lost, the reader would give up after 3 seconds without data, and the join
	// below would return instead of hanging.
	timeval tv = {3, 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	std::atomic<bool> written{false};
	// Only the reader thread touches this until it is joined, so it needs no atomic; "written"
	// does, as the serving loop reads it while the writer runs.
	size_t replies = 0;
	std::thread writer([&] {
		send(fd, all.data(), all.size(), MSG_NOSIGNAL);
		written = true;
	});
	std::thread reader([&] {
		// This must also stay below the 1000 ms that the core waits for reply room, or the client
		// would be disconnected as stalled.
		usleep(300 * 1000);  // long enough for the replies to fill the socket
		char buf[4096];
		ssize_t k;
		while (replies < (size_t)n && (k = read(fd, buf, sizeof(buf))) > 0)
			replies += (size_t)std::count(buf, buf + k, '\0');
	});
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	// This thread alone runs the core and changes commands_run. The loop also waits for the
	// writer, whose send can finish only while the core keeps reading.
	while ((commands_run.size() < (size_t)n || !written) && std::chrono::steady_clock::now() < deadline)
		iobroker_poll(zurize_iobs, 5);
	writer.join();
	reader.join();
	close(fd);
	EXPECT_EQ(commands_run.size(), (size_t)n);
	EXPECT_EQ(replies, (size_t)n);
}

TEST_F(QuerySocket, RequestSplitOverManyWrites) {
	client &c = connect_client();
	std::string request = "@command run [1] ENABLE_NOTIFICATIONS"s + '\0';
	// Stops one short of the end, so everything but the closing NUL is sent, one byte at a time
	// with the core polled after each.
	for (size_t i = 0; i + 1 < request.size(); i++) {
		say(c, request.substr(i, 1));
		pump();
	}
	// A later connection is served first: the partial request waits for its NUL.
	EXPECT_EQ(ask("#echo other"s + '\0'), "other");
	EXPECT_EQ(c.got, "");
	EXPECT_TRUE(commands_run.empty());
	say(c, request.substr(request.size() - 1));
	ASSERT_TRUE(pump_until([&] { return c.replies() == 1; }));
	EXPECT_EQ(c.got, "200: OK"s + '\0');
	EXPECT_EQ(commands_run.size(), 1u);
}

TEST_F(QuerySocket, EveryCloseUncountsTheConnection) {
	ASSERT_EQ(qh_register_handler("count", nullptr, 0, count_handler), 0);
	ASSERT_EQ(qh_register_handler("mine", nullptr, 0, takeover_handler), 0);
	{
		client &open1 = connect_client();
		say(open1, "@echo x"s + '\0');
		ASSERT_TRUE(pump_until([&] { return open1.got == "x"; }));
		// The asking connection is already taken off, so the 1 is open1, which "@" has kept open.
		EXPECT_EQ(running(), 1u);
	}
	clients.clear();  // the client hangs up: end of data
	EXPECT_EQ(running(), 0u);

	ask("#echo x"s + '\0');       // closed after the reply
	ask("@nosuch"s + '\0');       // unknown handler
	ask("@core foo"s + '\0');     // result of 300 or more
	ask("@command run"s + '\0');  // 404 from a handler
	EXPECT_EQ(running(), 0u);

	// Hung up in the middle of a request, and hung up without reading the reply.
	client &half = connect_client();
	say(half, "@echo hal");
	pump();
	client &deaf = connect_client();
	// Both requests are complete, so they are served even though the client is gone by then; the
	// failed replies must not keep the connection counted.
	say(deaf, "@echo "s + std::string(1000, 'y') + '\0' + "@echo more"s + '\0');
	close(half.fd);
	half.fd = -1;
	shutdown(deaf.fd, SHUT_RD);
	close(deaf.fd);
	deaf.fd = -1;
	pump();
	pump();
	EXPECT_EQ(running(), 0u);

	// Taken over: no longer the query socket's, and its later bytes go to the new owner.
	client &t = connect_client();
	// The connection is uncounted at the takeover while its descriptor stays open, which the raw
	// bytes arriving at take_over_input show.
	say(t, "@mine"s + '\0');
	ASSERT_TRUE(pump_until([&] { return t.got == "mine"s + '\0'; }));
	say(t, "raw bytes");
	ASSERT_TRUE(pump_until([&] { return taken_over_bytes == "raw bytes"; }));
	EXPECT_EQ(running(), 0u);
}

TEST_F(QuerySocket, ConnectionsClosedByAHandlerAreForgotten) {
	ASSERT_EQ(qh_register_handler("drop", nullptr, 0, drop_handler), 0);
	// "@" would normally keep the connection, but the handler has closed the descriptor, so the
	// client still sees end of data.
	ask("@drop"s + '\0');
	int other = open("/dev/null", O_RDONLY);  // another part of the core takes the number
	ASSERT_GE(other, 0);
	// The stale entry still holds the old socket's inode. It differs from that of /dev/null, so
	// qh_deinit frees the cache and leaves the descriptor alone.
	qh_deinit(path.c_str());
	// F_GETFD fails on a closed descriptor, which makes it a cheap test of whether the number is
	// still open.
	EXPECT_NE(fcntl(other, F_GETFD), -1) << "the query socket closed a descriptor that is not its own";
	close(other);
}

TEST_F(QuerySocket, TwoHundredClientsAtOnce) {
	ASSERT_EQ(qh_register_handler("count", nullptr, 0, count_handler), 0);
	const int n = 200;
	std::vector<client *> cs;
	for (int i = 0; i < n; i++)
		cs.push_back(&connect_client());
	for (int i = 0; i < n; i++)
		say(*cs[i], "@echo client " + std::to_string(i) + '\0');
	// Waits on lengths alone, as echo replies have no terminator; the contents are compared
	// afterwards.
	ASSERT_TRUE(pump_until([&] {
		for (int i = 0; i < n; i++)
			if (cs[i]->got.size() < ("client " + std::to_string(i)).size())
				return false;
		return true;
	}));
	for (int i = 0; i < n; i++)
		EXPECT_EQ(cs[i]->got, "client " + std::to_string(i));
	EXPECT_EQ(running(), (unsigned int)n);
	// A second request on the same connections shows that all of them outlived their first reply.
	for (int i = 0; i < n; i++)
		say(*cs[i], "@command run [1] ENABLE_NOTIFICATIONS"s + '\0');
	ASSERT_TRUE(pump_until([&] { return commands_run.size() == (size_t)n; }));
	clients.clear();
	EXPECT_EQ(running(), 0u);
}

TEST_F(QuerySocket, OversizedRequestIsRefused) {
	client &c = connect_client();
	std::string big(20000, 'z');
	// 20006 bytes without a NUL cannot fit the 16384 byte cache. The core finds it full with no
	// whole request in it, answers 413 and closes.
	std::string request = "@echo " + big;
	size_t sent = 0;
	ASSERT_TRUE(pump_until([&] {
		// One send may take only part of the request, so the rest is offered again at each check.
		// MSG_NOSIGNAL matters because the core closes while bytes are still being sent.
		ssize_t k = send(c.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
		if (k > 0)
			sent += (size_t)k;
		return c.eof;
	}));
	EXPECT_EQ(c.got, "413: Request too large");
}

TEST_F(QuerySocket, PeersOtherThanRootTheUserOrItsGroupAreRefused) {
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to speak as another user";
	// Let the file system pass it, so the credentials decide.
	chmod(dir.c_str(), 0755);
	chmod(path.c_str(), 0666);
	// The child speaks as the other user and passes what it read back through this pipe, since its
	// memory is not shared with the test.
	int pipefd[2];
	ASSERT_EQ(pipe(pipefd), 0);
	pid_t pid = fork();
	if (pid == 0) {
		close(pipefd[0]);
		// The group is changed first: once the user is no longer root, the process may not change
		// its group. The different exit codes tell which step failed.
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(3);
		int fd = socket(AF_UNIX, SOCK_STREAM, 0);
		sockaddr_un addr = {};
		addr.sun_family = AF_UNIX;
		strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
		if (connect(fd, (sockaddr *)&addr, sizeof(addr)) != 0)
			_exit(4);
		send(fd, "#echo hi\0", 9, MSG_NOSIGNAL);
		char buf[512];
		ssize_t n;
		while ((n = read(fd, buf, sizeof(buf))) > 0)
			if (write(pipefd[1], buf, (size_t)n) != n)
				_exit(5);
		_exit(0);
	}
	close(pipefd[1]);
	int status = -1;
	// The parent has to serve the socket while the child waits for its answer, so it checks for
	// the exit without blocking.
	ASSERT_TRUE(pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	char buf[512];
	ssize_t n = read(pipefd[0], buf, sizeof(buf));
	close(pipefd[0]);
	EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0),
		  "403: Forbidden: only root, the core's user or its group may use the query socket");
	EXPECT_NE(log_lines.back().find("qh: Refused connection from pid " + std::to_string(pid) +
					" (uid 65534, gid 65534)"),
		  std::string::npos)
		<< log_lines.back();
	// The core's own user is let in.
	EXPECT_EQ(ask("#echo me"s + '\0'), "me");
}

TEST_F(QuerySocket, RegistrationRefusals) {
	log_lines.clear();
	std::string long_name(129, 'n');
	// A null name is refused without a log line, which is why four refusals leave three lines
	// below.
	EXPECT_EQ(qh_register_handler(nullptr, "x", 0, count_handler), -1);
	EXPECT_EQ(qh_register_handler("nofn", "x", 0, nullptr), -1);
	// 36 is ENAMETOOLONG on Linux; the other refusals here return a plain -1.
	EXPECT_EQ(qh_register_handler(long_name.c_str(), "x", 0, count_handler), -36);
	EXPECT_EQ(qh_register_handler("echo", "x", 0, count_handler), -1);
	EXPECT_EQ(log_lines,
		  (std::vector<std::string>{"qh: Failed to register handler 'nofn': No handler function specified",
					    "qh: Failed to register handler '" + long_name + "': Name too long",
					    "qh: Handler 'echo' registered more than once"}));
}

// A handler taken away and registered anew under its name is the one that answers.
TEST_F(QuerySocket, AHandlerRegisteredAnewAnswersInsteadOfTheOldOne) {
	// A lambda without captures converts to a plain function pointer, which the unary plus below
	// asks for.
	static const auto first = [](int sd, char *, unsigned int) {
		send(sd, "first", 6, MSG_NOSIGNAL);
		return 0;
	};
	static const auto second = [](int sd, char *, unsigned int) {
		send(sd, "second", 7, MSG_NOSIGNAL);
		return 0;
	};
	ASSERT_EQ(qh_register_handler("swap", "x", 0, +first), 0);
	EXPECT_EQ(ask("#swap"s + '\0'), "first"s + '\0');
	// The request before this made "swap" the last handler found. Deregistering has to clear that
	// shortcut along with the table entry, or the next lookup would use a freed handler.
	ASSERT_EQ(qh_deregister_handler("swap"), 0);
	EXPECT_EQ(ask("#swap"s + '\0'), "404: swap: No such handler");
	ASSERT_EQ(qh_register_handler("swap", "x", 0, +second), 0);
	EXPECT_EQ(ask("#swap"s + '\0'), "second"s + '\0');
	qh_deregister_handler("swap");
}

TEST_F(QuerySocket, DeinitRemovesTheSocketAndInitReportsFaults) {
	// TearDown calls qh_deinit once more, so it also has to cope with an empty registry and no
	// listening socket.
	qh_deinit(path.c_str());
	EXPECT_FALSE(std::filesystem::exists(path));
	EXPECT_EQ(qhandlers, nullptr);
	EXPECT_EQ(qh_listen_sock, -1);
	log_lines.clear();
	EXPECT_EQ(qh_init(nullptr), -2);
	std::string bad = (dir / "missing" / "q.qh").string();
	EXPECT_EQ(qh_init(bad.c_str()), -2);
	ASSERT_EQ(log_lines.size(), 2u);
	EXPECT_EQ(log_lines[0], "qh: query_socket is NULL. What voodoo is this?");
	EXPECT_EQ(log_lines[1].rfind("qh: Failed to init socket '" + bad + "'. ", 0), 0u) << log_lines[1];
	EXPECT_NE(log_lines[1].find("No such file or directory"), std::string::npos) << log_lines[1];
	// Again as new: the four handlers, once each.
	ASSERT_EQ(qh_init(path.c_str()), 0);
	// A second start without a deinit replaces the listening socket but keeps the table, so the
	// handlers already there are not registered again.
	ASSERT_EQ(qh_init(path.c_str()), 0);
	int n = 0;
	for (query_handler *qh = qhandlers; qh; qh = qh->next_qh)
		n++;
	EXPECT_EQ(n, 4);
	EXPECT_EQ(ask("#echo back"s + '\0'), "back");
}

TEST(QueryHandler, StatusTexts) {
	// Besides listed codes, the cases sit on the edges of the fallbacks: 299 and 300, 399 and 400,
	// and the unlisted 402, 415 and 506.
	struct code_text {
		int code;
		const char *text;
	} cases[] = {
		{-1, "Low-level system error"},
		{0, "OK"},
		{100, "Continue"},
		{101, "Switching protocols"},
		{200, "OK"},
		{299, "OK"},
		{300, "Redirected (possibly deprecated address)"},
		{399, "Redirected (possibly deprecated address)"},
		{400, "Bad request"},
		{401, "Unathorized"},
		{402, "Unknown error"},
		{403, "Forbidden (disabled by config)"},
		{404, "Not found"},
		{413, "Request too large"},
		{414, "Request-URI too long"},
		{415, "Unknown error"},
		{500, "Internal server error"},
		{505, "Version not supported"},
		{506, "Unknown error"},
	};
	for (const code_text &c : cases)
		EXPECT_STREQ(qh_strerror(c.code), c.text) << c.code;
}

TEST(QueryHandler, ErrorReplyFormat) {
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	// The result is the length of the formatted message alone: "no thing here" is 13 characters,
	// without the status line or the NUL.
	EXPECT_EQ(qh_error(sv[0], 404, "no %s here", "thing"), 13);
	char buf[128];
	ssize_t n = read(sv[1], buf, sizeof(buf));
	EXPECT_EQ(std::string(buf, (size_t)n), "404: Not found\nno thing here"s + '\0');
	close(sv[0]);
	close(sv[1]);
}

}  // namespace
