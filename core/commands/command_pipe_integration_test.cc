// The command pipe through its real reader process: lines written into the named pipe reach
// the real parser and handlers on a site read by the real readers; the reader is respawned
// when it dies, later each time it dies young; pipes that are not ours are refused.
#include <sentrel/commands.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <site/wait.h>

#include <sentrel/comments.h>
#include <sentrel/downtime.h>
#include <sentrel/notifications.h>
#include <sentrel/preflight.h>

#include "engine_testing.h"

namespace {

class CommandPipe : public Engine {
protected:
	std::string pipe_path;
	int writer = -1;

	void SetUp() override {
		Engine::SetUp();
		int w = 0, e = 0;
		ASSERT_EQ(pre_flight_object_check(&w, &e), OK);
		initialize_comment_data();
		ASSERT_EQ(initialize_downtime_data(), OK);
		registered_commands_init(200);
		register_core_commands();
		log_passive_checks = log_external_commands = log_service_retries = 1;
		accept_passive_service_checks = TRUE;
		check_external_commands = 1;
		pipe_path = (dir / "sentrel.cmd").string();
		free(command_file);
		command_file = strdup(pipe_path.c_str());
		zurize_pid = (int)getpid();
	}
	void TearDown() override {
		if (writer >= 0)
			close(writer);
		stop_reader();
		close_command_file();
		registered_commands_deinit();
		// Queued downtime events own their data; the queue frees only the events.
		while (timed_event *ev = static_cast<timed_event *>(squeue_pop(zurize_squeue))) {
			if (ev->event_type == EVENT_SCHEDULED_DOWNTIME)
				free(ev->event_data);
			free(ev);
		}
		free_downtime_data();
		free_comment_data();
		Engine::TearDown();
	}
	void stop_reader() {
		const pid_t pid = command_file_worker_pid();
		shutdown_command_file_worker();
		if (pid > 0)
			waitpid(pid, nullptr, 0);
	}
	// Runs the loop's I/O until done() holds.
	bool serve_until(const std::function<bool()> &done, int timeout_ms = 5000) {
		return site::testing::WaitFor(
			[&] {
				iobroker_poll(zurize_iobs, 20);
				return done();
			},
			timeout_ms);
	}
	// Opens the pipe for writing once the reader has it open.
	bool open_writer() {
		return site::testing::WaitFor([&] {
			writer = open(pipe_path.c_str(), O_WRONLY | O_NONBLOCK);
			return writer >= 0;
		});
	}
	void write_text(const std::string &text) {
		ASSERT_EQ(write(writer, text.data(), text.size()), (ssize_t)text.size());
	}
	std::string stamp() const { return "[" + std::to_string((long)sl_time()) + "] "; }
};

}  // namespace

TEST_F(CommandPipe, LinesThroughThePipeReachTheirHandlersInOrder) {
	ASSERT_EQ(launch_command_file_worker(), OK);
	EXPECT_EQ(logged("Successfully launched command file worker with pid " +
			 std::to_string(command_file_worker_pid())),
		  1);
	ASSERT_TRUE(open_writer());
	struct stat st;
	ASSERT_EQ(stat(pipe_path.c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
	EXPECT_EQ(st.st_mode & 0777, 0660u);

	service *http = find_service("web01", "HTTP");
	// Half a line now, the rest later: one command once the newline arrives.
	write_text(stamp() + "PROCESS_SERVICE_CHECK_RESULT;web01;HTTP;2;disk ");
	serve_until([] { return false; }, 200);
	EXPECT_EQ(http->current_state, STATE_OK);
	write_text("full\n");
	ASSERT_TRUE(serve_until([&] { return http->current_state == STATE_CRITICAL; }));
	EXPECT_EQ(logged("SERVICE ALERT: web01;HTTP;CRITICAL;SOFT;1;disk full"), 1);
	EXPECT_EQ(http->check_type, CHECK_TYPE_PASSIVE);

	// Two lines in one write, in order; a line without a time stamp fails on its own.
	write_text("DISABLE_NOTIFICATIONS\n" + stamp() +
		   "ACKNOWLEDGE_SVC_PROBLEM;web01;HTTP;1;1;1;admin;looking into it\n" + stamp() +
		   "SCHEDULE_HOST_DOWNTIME;web01;" + std::to_string((long)sl_time() + 60) + ";" +
		   std::to_string((long)sl_time() + 3660) + ";1;0;0;admin;maintenance\n");
	ASSERT_TRUE(serve_until([this] { return logged("EXTERNAL COMMAND: SCHEDULE_HOST_DOWNTIME") == 1; }));
	EXPECT_EQ(logged("External command error: Malformed command"), 1);
	EXPECT_TRUE(http->problem_has_been_acknowledged);
	int acks = 0, downtime_comments = 0;
	for (comment *c = comment_list; c; c = c->next) {
		acks += c->entry_type == ACKNOWLEDGEMENT_COMMENT && !strcmp(c->comment_data, "looking into it");
		downtime_comments +=
			c->entry_type == DOWNTIME_COMMENT &&
			std::string(c->comment_data).find("This host has been scheduled for fixed downtime from") == 0;
	}
	EXPECT_EQ(acks, 1);
	EXPECT_EQ(downtime_comments, 1);

	// An acknowledged problem notifies no one on its next result.
	const int notified = http->current_notification_number;
	write_text(stamp() + "PROCESS_SERVICE_CHECK_RESULT;web01;HTTP;2;still full\n");
	write_text(stamp() + "PROCESS_SERVICE_CHECK_RESULT;web01;HTTP;2;still full\n");
	write_text(stamp() + "PROCESS_SERVICE_CHECK_RESULT;web01;HTTP;2;still full\n");
	ASSERT_TRUE(serve_until([&] { return http->state_type == HARD_STATE; }));
	EXPECT_EQ(http->current_notification_number, notified);
	EXPECT_EQ(logged("SERVICE NOTIFICATION:"), 0);
	EXPECT_EQ(check_service_notification_viability(http, NOTIFICATION_NORMAL, NOTIFICATION_OPTION_NONE), ERROR);
	write_text(stamp() + "REMOVE_SVC_ACKNOWLEDGEMENT;web01;HTTP\n");
	ASSERT_TRUE(serve_until([&] { return !http->problem_has_been_acknowledged; }));
	EXPECT_EQ(check_service_notification_viability(http, NOTIFICATION_NORMAL, NOTIFICATION_OPTION_NONE), OK)
		<< "the acknowledgement was what kept the notification back";
}

TEST_F(CommandPipe, AKilledReaderIsRespawnedAndReadsOn) {
	ASSERT_EQ(launch_command_file_worker(), OK);
	const pid_t first = command_file_worker_pid();
	ASSERT_GT(first, 0);
	kill(first, SIGKILL);
	ASSERT_TRUE(serve_until([this] { return logged("Command file worker seems to have died. Respawning") == 1; }));
	waitpid(first, nullptr, 0);
	const pid_t second = command_file_worker_pid();
	EXPECT_GT(second, 0);
	EXPECT_NE(second, first);
	EXPECT_EQ(logged("Successfully launched command file worker with pid " + std::to_string(second)), 1);
	ASSERT_TRUE(open_writer());
	write_text(stamp() + "DISABLE_NOTIFICATIONS\n");
	EXPECT_TRUE(serve_until([] { return enable_notifications == FALSE; }));
}

// Mend: a reader that cannot open the pipe dies at once; respawning it without pause would
// spin. Each young death doubles the wait before the next reader opens the pipe.
TEST_F(CommandPipe, AReaderThatDiesAtOnceIsRespawnedLaterEachTime) {
	{ std::ofstream(pipe_path) << "not a pipe\n"; }
	ASSERT_EQ(launch_command_file_worker(), OK);
	serve_until([] { return false; }, 2500);
	const int deaths = logged("Command file worker seems to have died. Respawning");
	EXPECT_GE(deaths, 1);
	EXPECT_LE(deaths, 2) << "the second reader waits 1 s, the third 2 s";
	while (waitpid(-1, nullptr, WNOHANG) > 0) {
	}
}

// A reader that dies right after the wait it was given died young too: its lifetime counts
// from the end of the wait, so the waits go on growing instead of starting again at none.
TEST_F(CommandPipe, TheWaitBeforeOpeningIsNotCountedAsTheReadersLife) {
	{ std::ofstream(pipe_path) << "not a pipe\n"; }
	const std::string died = "Command file worker seems to have died. Respawning";
	ASSERT_EQ(launch_command_file_worker(), OK);
	ASSERT_TRUE(serve_until([&] { return logged(died) == 1; }));
	// The second reader waits 1 s; the core's clock says it lived 5 s, 1 s of them waiting.
	sl_clock_advance(5 * 1000000LL);
	ASSERT_TRUE(serve_until([&] { return logged(died) == 2; }));
	serve_until([] { return false; }, 1200);
	EXPECT_EQ(logged(died), 2) << "the third reader waits 2 s";
	while (waitpid(-1, nullptr, WNOHANG) > 0) {
	}
}

TEST_F(CommandPipe, OnlyAPipeOfOurOwnIsOpened) {
	{ std::ofstream(pipe_path) << "x\n"; }
	EXPECT_EQ(open_command_file(), ERROR);
	EXPECT_EQ(logged("Error: Could not create external command file '" + pipe_path +
			 "' as named pipe: (17) -> File exists."),
		  1);
	EXPECT_EQ(command_file_created, FALSE);

	// A link to a pipe is not followed.
	const std::string real = (dir / "real.cmd").string();
	ASSERT_EQ(mkfifo(real.c_str(), 0660), 0);
	unlink(pipe_path.c_str());
	ASSERT_EQ(symlink(real.c_str(), pipe_path.c_str()), 0);
	EXPECT_EQ(open_command_file(), ERROR);
	EXPECT_EQ(command_file_created, FALSE);

	// A pipe of another user is refused.
	unlink(pipe_path.c_str());
	ASSERT_EQ(mkfifo(pipe_path.c_str(), 0660), 0);
	if (geteuid() == 0) {
		ASSERT_EQ(chown(pipe_path.c_str(), 65534, 65534), 0);
		EXPECT_EQ(open_command_file(), ERROR);
		EXPECT_EQ(logged("it is not a named pipe owned by this user"), 1);
		ASSERT_EQ(chown(pipe_path.c_str(), 0, 0), 0);
	}
	EXPECT_EQ(open_command_file(), OK);
	EXPECT_EQ(command_file_created, TRUE);
	EXPECT_EQ(close_command_file(), OK);
	EXPECT_EQ(command_file_created, FALSE);

	// Switched off: nothing is created or opened.
	unlink(pipe_path.c_str());
	check_external_commands = 0;
	EXPECT_EQ(open_command_file(), OK);
	EXPECT_NE(access(pipe_path.c_str(), F_OK), 0);
}
