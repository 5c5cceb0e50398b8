// Fuzz target: expansion of a text and of a command string against a small site read by the
// real readers. The first byte picks the expansion options; the rest up to the first line feed
// is a command string ("name!arg!arg..."), what follows it a text to expand.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/objects.h>
#include <sentrel/xodtemplate.h>

#include "fuzz_testing.h"

namespace {

const char *const objects = R"(
define timeperiod {
	timeperiod_name always
	alias Always
	monday 00:00-24:00
}
define command {
	command_name check
	command_line /bin/check $HOSTADDRESS$ $ARG1$ $ARG2$ $ARG33$ $_HOSTX$
}
define contact {
	contact_name admin
	email a@b
	address1 x
	host_notification_commands check
	service_notification_commands check
	_V $CONTACTNAME$
}
define contactgroup {
	contactgroup_name ops
	members admin
}
define host {
	host_name h
	address 127.0.0.1
	check_command check!1!2
	max_check_attempts 1
	contacts admin
	hostgroups g
	notes $HOSTNOTES$ $HOSTNOTESURL$ $_HOSTX$
	notes_url http://n/$HOSTNOTES$/$HOSTNAME$
	_X $HOSTNOTES$
}
define hostgroup {
	hostgroup_name g
	notes $HOSTGROUPNOTES$ $HOSTNOTES:g:,$
}
define service {
	host_name h
	service_description s
	check_command check!a
	max_check_attempts 1
	servicegroups sg
	notes $SERVICENOTES$ $HOSTNOTES$
}
define servicegroup {
	servicegroup_name sg
}
)";

bool load_site() {
	const std::string &dir = fuzz_testing::folder();
	const char *folder = dir.c_str();
	FILE *f = fopen((dir + "/objects.cfg").c_str(), "w");
	if (!f)
		return false;
	fputs(objects, f);
	fclose(f);
	f = fopen((dir + "/main.cfg").c_str(), "w");
	if (!f)
		return false;
	fprintf(f, "log_file=%s/log\ncheck_result_path=%s\ncfg_file=objects.cfg\n", folder, folder);
	fclose(f);
	free(config_file_dir);
	config_file_dir = strdup(folder);
	verify_config = TRUE;
	reset_variables();
	std::string main_cfg = dir + "/main.cfg";
	return read_main_config_file(main_cfg.c_str()) == OK && read_all_object_data(main_cfg.c_str()) == OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
	static bool loaded = load_site();
	if (!loaded || size == 0)
		return 0;
	int options = data[0] & 7;
	std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
	rest = rest.c_str();  // a NUL ends the input as it would end a C text
	size_t newline = rest.find('\n');
	std::string command_string = rest.substr(0, newline);
	std::string text = newline == std::string::npos ? "" : rest.substr(newline + 1);

	zurize_macros mac{};
	grab_host_macros_r(&mac, find_host("h"));
	grab_service_macros_r(&mac, find_service("h", "s"));
	grab_contact_macros_r(&mac, find_contact("admin"));
	char *line = nullptr, *expanded = nullptr;
	if (get_raw_command_line_r(&mac, find_command("check"), command_string.c_str(), &line, options) == OK) {
		process_macros_r(&mac, line, &expanded, options);
		free(expanded);
		free(line);
	}
	expanded = nullptr;
	process_macros_r(&mac, text.c_str(), &expanded, options);
	free(expanded);
	clear_volatile_macros_r(&mac);
	return 0;
}
