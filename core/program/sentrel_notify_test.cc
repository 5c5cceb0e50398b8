// Notifications and event handlers of the real sentrel program: a failing check's contact
// command and handler run by its workers as scripts that append their expanded arguments to
// a file, with the log lines of both.
#include <string>

#include <gtest/gtest.h>

#include "sentrel_scenario.h"

namespace {

using namespace scenario;

TEST_F(Scenario, AFailingServiceNotifiesItsContactRepeatedlyAndRunsItsHandler) {
	std::string notes = dir.File("notes.txt");
	script("note", "echo \"$*\" >> " + notes);
	write_site(R"(
define command {
	command_name note
	command_line $USER2$/note $CONTACTNAME$ $NOTIFICATIONTYPE$ $SERVICEDESC$ $SERVICESTATE$ n=$NOTIFICATIONNUMBER$ $SERVICEOUTPUT$
}
define command {
	command_name fix
	command_line $USER2$/note handler $SERVICESTATE$ $SERVICESTATETYPE$ $SERVICEATTEMPT$
}
define contact {
	contact_name c1
	service_notification_commands note
	host_notification_commands note
	service_notification_options w,c,r
	host_notification_options d,r
	service_notification_period always
	host_notification_period always
}
define service {
	use svctpl
	host_name h1
	service_description s1
	check_command dummy!2!disk full
	contacts c1
	notification_interval 2
	event_handler fix
}
)",
		   "log_notifications=1\nlog_event_handlers=1\n");
	start();
	ASSERT_TRUE(wait_logged("SERVICE NOTIFICATION: c1;h1;s1;CRITICAL;note;CRITICAL: disk full"));
	ASSERT_TRUE(wait_logged("SERVICE EVENT HANDLER: h1;s1;CRITICAL;HARD;1;fix"));
	ASSERT_TRUE(WaitFor(
		[&] {
			return ReadFile(notes).find("c1 PROBLEM s1 CRITICAL n=2 CRITICAL: disk full") !=
			       std::string::npos;
		},
		20000))
		<< ReadFile(notes);
	std::string told = ReadFile(notes);
	EXPECT_NE(std::string::npos, told.find("c1 PROBLEM s1 CRITICAL n=1 CRITICAL: disk full\n")) << told;
	EXPECT_NE(std::string::npos, told.find("handler CRITICAL HARD 1\n")) << told;
	EXPECT_EQ(0, stop());
}

}  // namespace
