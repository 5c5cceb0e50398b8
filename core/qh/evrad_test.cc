// Event radio over the real query socket: subscribers on real Unix-socket connections hear
// the lines of processed check results; subscriptions end with their connections.
#include <sentrel/evrad.h>

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <libsentrel/iobroker.h>
#include <libsentrel/squeue.h>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/commands.h>
#include <sentrel/comments.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/nebmods.h>
#include <sentrel/preflight.h>
#include <sentrel/query_handler.h>

#include "object_load_testing.h"
#include "qh_clients.h"

using namespace std::string_literals;

namespace {

// Runs the radio against a real query socket and the real result processing: a test writes a
// request, pumps until the core has acted on it, then feeds in a check result and compares what
// the client received. The fixture builds and tears down the core's global state around each test.
// The clock is set to this fixed time, which the results then carry as their finish time.
constexpr time_t kStart = 1812967200;

// A chain of first parents, gw above core1 above web2, so that a path has more than one step:
// /gw/core1/web2.
const char *const site = R"(
define host {
	use tpl
	host_name gw
}
define host {
	use tpl
	host_name core1
	parents gw
}
define host {
	use tpl
	host_name web2
	parents core1
}
define service {
	use stpl
	host_name web2
	service_description HTTP
}
)";

class Evrad : public ObjectLoad, protected qh_clients {
protected:
	void SetUp() override {
		ObjectLoad::SetUp();
		sl_clock_set(kStart, 0);
		ASSERT_EQ(OK, load(std::string(object_load::base) + site)) << out;
		int w = 0, e = 0;
		testing::internal::CaptureStdout();
		int checked = pre_flight_object_check(&w, &e);  // links hosts to their parents
		testing::internal::GetCapturedStdout();
		ASSERT_EQ(OK, checked);
		verify_config = FALSE;
		daemon_mode = TRUE;
		use_syslog = FALSE;
		logging_options = NSLOG_ALL_NAMED_TYPES;
		free(log_file);
		log_file = strdup((dir / "sentrel.log").c_str());
		event_broker_options = BROKER_EVERYTHING;
		init_event_queue();
		initialize_comment_data();
		init_check_stats();
		neb_init_modules();
		neb_init_callback_list();
		zurize_iobs = iobroker_create();
		path = (dir / "sentrel.qh").string();
		// The broker lists, the iobroker set and the query socket come before evrad_init, which
		// registers its request handler and its module.
		ASSERT_EQ(OK, qh_init(path.c_str()));
		ASSERT_EQ(OK, evrad_init());
	}
	void TearDown() override {
		clients.clear();
		// The socket goes down before the radio, so connections it lets go of can still be looked
		// up in the channels. The iobroker set outlives both, because evrad_deinit closes
		// subscribers through it.
		qh_deinit(path.c_str());
		evrad_deinit(0, 0);
		neb_free_callback_list();
		neb_free_module_list();
		iobroker_destroy(zurize_iobs, IOBROKER_CLOSE_SOCKETS);
		zurize_iobs = nullptr;
		free_comment_data();
		squeue_destroy(zurize_squeue, SQUEUE_FREE_DATA);
		zurize_squeue = nullptr;
		log_announce_hook = nullptr;
		close_log_file();
		sl_clock_real();
		ObjectLoad::TearDown();
	}

	// A subscriber whose request the query socket has served.
	client &subscriber(const std::string &channel) {
		client &c = connect_client();
		say(c, "@evrad subscribe " + channel + '\0');
		// Subscribing brings no reply, so a grown count is the sign that the request was served.
		// Comparing with the earlier count also works for a channel that already has subscribers.
		unsigned int before = subscriptions_of(channel);
		EXPECT_TRUE(pump_until([&] { return subscriptions_of(channel) > before; })) << channel;
		return c;
	}
	unsigned int subscriptions_of(const std::string &channel) {
		unsigned int n = 0;
		for (objectlist *l = evrad_get_subscriptions((unsigned int)evrad_get_channel_id(channel.c_str())); l;
		     l = l->next)
			n++;
		return n;
	}
	// A passive result for a service (or the host when svc is null), processed as the reaper
	// processes one.
	void passive_result(const char *host_name, const char *svc, int code, const char *output) {
		check_result cr;
		init_check_result(&cr);
		cr.object_check_type = svc ? SERVICE_CHECK : HOST_CHECK;
		cr.check_type = CHECK_TYPE_PASSIVE;
		cr.host_name = strdup(host_name);
		cr.service_description = svc ? strdup(svc) : nullptr;
		cr.output = strdup(output);
		cr.return_code = code;
		cr.exited_ok = TRUE;
		// Both times come from the fixed clock, so opath lines start with kStart.
		cr.start_time.tv_sec = cr.finish_time.tv_sec = sl_time();
		ASSERT_EQ(OK, process_check_result(&cr));
		free_check_result(&cr);
	}
	int registered(int kind) {
		int n = 0;
		for (nebcallback *cb = neb_callback_list ? neb_callback_list[kind] : nullptr; cb; cb = cb->next)
			n++;
		return n;
	}
	// The reply of one request on a fresh connection, read until the core closes it.
	std::string ask(const std::string &request) {
		client &c = connect_client();
		say(c, request);
		// Works only for requests without "@": after those the core closes the connection, and
		// that end is what the wait looks for.
		EXPECT_TRUE(pump_until([&] { return c.eof; })) << request;
		return c.got;
	}
};

TEST_F(Evrad, ListsTheChannelsAndHelps) {
	// Names are padded to 15 columns plus one space, so hostchecks with its 10 letters is followed
	// by six spaces. The NUL at the end is part of the reply.
	EXPECT_EQ("hostchecks      Host check results\n"
		  "servicechecks   Service check results\n"
		  "opathchecks     Host and service checks in gource's log format\n"s +
			  '\0',
		  ask("#evrad list"s + '\0'));
	EXPECT_EQ(0u, ask("#evrad"s + '\0').find("Manage subscriptions to EVRAD channels.\nValid commands:\n"));
	// In turn: an unknown channel, no space and so no name, an unknown verb, and a valid channel
	// on a connection that will not stay open.
	for (const char *bad : {"#evrad subscribe nosuch", "#evrad subscribe", "#evrad watch hostchecks",
				"#evrad subscribe servicechecks" /* without "@" the connection closes */})
		EXPECT_EQ(0u, ask(bad + "\0"s).find("400: ")) << bad;
	EXPECT_EQ(0u, subscriptions_of("servicechecks"));
}

TEST_F(Evrad, ASubscriberHearsAPassiveResult) {
	client &c = subscriber("servicechecks");
	passive_result("web2", "HTTP", 2, "HTTP CRITICAL - down");
	ASSERT_TRUE(pump_until([&] { return c.got.find('\n') != std::string::npos; }));
	EXPECT_EQ("web2;HTTP from 0 -> 2: HTTP CRITICAL - down\n", c.got);
}

// A subscriber that sends results on its own connection hears each result's line before the
// reply to the command that brought it.
TEST_F(Evrad, LinesAndRepliesOnOneConnectionKeepTheirOrder) {
	// Only this test sends commands, so the command table is set up and taken down here and not in
	// the fixture.
	registered_commands_init(200);
	register_core_commands();
	client &c = subscriber("servicechecks");
	ASSERT_EQ("", c.got);
	const std::string run =
		"@command run [" + std::to_string((long)kStart) + "] PROCESS_SERVICE_CHECK_RESULT;web2;HTTP;";
	// Both commands go out together, so the first reply can still be waiting when the second
	// result makes its line; qh_flush_replies_to has to send that reply first. The second line
	// starts from state 2, which the first result left.
	say(c, run + "2;down" + '\0' + run + "1;better" + '\0');
	ASSERT_TRUE(pump_until([&] { return std::count(c.got.begin(), c.got.end(), '\0') == 2; }));
	registered_commands_deinit();
	EXPECT_EQ("web2;HTTP from 0 -> 2: down\n"s + "200: OK" + '\0' + "web2;HTTP from 2 -> 1: better\n" + "200: OK" +
			  '\0',
		  c.got);
}

TEST_F(Evrad, TwoSubscriptionsHearTwiceAndOneUnsubscribeEndsBoth) {
	client &c = subscriber("hostchecks");
	say(c, "@evrad subscribe hostchecks"s + '\0');
	ASSERT_TRUE(pump_until([&] { return subscriptions_of("hostchecks") == 2; }));
	passive_result("gw", nullptr, 1, "DOWN");
	ASSERT_TRUE(pump_until([&] { return c.got.size() >= 2 * strlen("gw from 0 -> 1: DOWN\n"); }));
	EXPECT_EQ("gw from 0 -> 1: DOWN\ngw from 0 -> 1: DOWN\n", c.got);
	// Unsubscribing matches by descriptor, so one request removes both entries; the channel is
	// then empty and its callback goes too.
	say(c, "@evrad unsubscribe hostchecks"s + '\0');
	ASSERT_TRUE(pump_until([&] { return subscriptions_of("hostchecks") == 0; }));
	EXPECT_EQ(0, registered(NEBCALLBACK_HOST_CHECK_DATA));
}

TEST_F(Evrad, OpathLinesFollowTheFirstParentsAndCallbacksLiveWithSubscribers) {
	EXPECT_EQ(0, registered(NEBCALLBACK_HOST_CHECK_DATA));
	client &c = subscriber("opathchecks");
	// One subscription to this channel registers two kinds, as its mask has the host and the
	// service bit.
	EXPECT_EQ(1, registered(NEBCALLBACK_HOST_CHECK_DATA));
	EXPECT_EQ(1, registered(NEBCALLBACK_SERVICE_CHECK_DATA));
	passive_result("web2", "HTTP", 0, "OK");
	passive_result("gw", nullptr, 0, "UP");
	// Built with an empty source and used only for its length; the checks below look at parts that
	// do not depend on the source.
	std::string want = std::to_string(kStart) + "|" + "|M|/gw/core1/web2/HTTP|AAAAAA\n" + std::to_string(kStart) +
			   "||M|gw/_HOST_|FFFF00\n";
	ASSERT_TRUE(pump_until([&] { return c.got.size() >= want.size(); }));
	// The source of a result made here is the core's own: its name is whatever the result
	// source reports; the rest is fixed.
	EXPECT_NE(std::string::npos, c.got.find("|M|/gw/core1/web2/HTTP|AAAAAA\n")) << c.got;
	EXPECT_NE(std::string::npos, c.got.find("|M|gw/_HOST_|FFFF00\n")) << c.got;
	EXPECT_EQ(0u, c.got.find(std::to_string(kStart) + "|"));
}

TEST_F(Evrad, AClosedConnectionTakesItsSubscriptionsAlong) {
	client &c = subscriber("servicechecks");
	EXPECT_EQ(1, registered(NEBCALLBACK_SERVICE_CHECK_DATA));
	close(c.fd);
	// The number is free for the next connection now, so the client must no longer hold it.
	c.fd = -1;
	c.eof = true;
	ASSERT_TRUE(pump_until([&] { return subscriptions_of("servicechecks") == 0; }));
	EXPECT_EQ(0, registered(NEBCALLBACK_SERVICE_CHECK_DATA));
	// Pushes out what the log stream still buffers before the file is read.
	fflush(nullptr);
	std::ifstream in(dir / "sentrel.log");
	std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_NE(std::string::npos, log.find("evrad: Cancelled 1 subscription to channel 'servicechecks' for "))
		<< log;
	// A new connection that gets the same number hears nothing meant for the old one.
	client &other = connect_client();
	say(other, "@echo hi"s + '\0');
	ASSERT_TRUE(pump_until([&] { return !other.got.empty(); }));
	other.got.clear();
	passive_result("web2", "HTTP", 1, "WARN");
	// There is no event to wait for when nothing should arrive, so the loop is pumped twice and
	// the text checked after that.
	pump();
	pump();
	EXPECT_EQ("", other.got);
}

}  // namespace
