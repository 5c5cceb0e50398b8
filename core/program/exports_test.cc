// Checks that the core program exports the functions and globals broker modules bind to
// by name. A module is opened with dlopen and resolves these against the running program,
// so a name missing from the dynamic symbol table only shows up when a module loads.
#include <gtest/gtest.h>

#include <stdio.h>

#include <set>
#include <string>

namespace {

// Names a broker module may resolve; each concern adds its own as they appear.
const char *const kExportedNames[] = {
	// shared helpers and allocation
	"sl_malloc",
	"sl_realloc",
	"sl_calloc",
	"sl_strdup",
	"sl_strndup",
	"sl_asprintf",
	"mmap_fopen",
	"mmap_fclose",
	"mmap_fgets",
	"mmap_fgets_multiline",
	"strip",
	"my_strtok",
	"my_strsep",
	"hashfunc",
	"compare_hashdata",
	"get_datetime_string",
	"get_time_breakdown",
	"timing_point",
	"enable_timing_point",
	"date_format",
	// object model
	"num_objects",
	"host_flag_map",
	"service_flag_map",
	"object_hash_tables",
	"host_ary",
	"service_ary",
	"command_ary",
	"timeperiod_ary",
	"contact_ary",
	"contactgroup_ary",
	"hostgroup_ary",
	"servicegroup_ary",
	"hostdependency_ary",
	"servicedependency_ary",
	"hostescalation_ary",
	"serviceescalation_ary",
	"host_list",
	"service_list",
	"command_list",
	"timeperiod_list",
	"contact_list",
	"contactgroup_list",
	"hostgroup_list",
	"servicegroup_list",
	"hostescalation_list",
	"serviceescalation_list",
	"create_object_tables",
	"read_object_config_data",
	"free_object_data",
	"find_host",
	"find_service",
	"find_command",
	"find_timeperiod",
	"find_contact",
	"find_contactgroup",
	"find_hostgroup",
	"find_servicegroup",
	"find_bang_command",
	"get_host_count",
	"get_service_count",
	"host_services_value",
	"host_state_name",
	"service_state_name",
	"state_type_name",
	"check_type_name",
	"opts2str",
	"timerange2str",
	// constructors and membership
	"add_timeperiod",
	"add_command",
	"add_contactgroup",
	"add_hostgroup",
	"add_servicegroup",
	"add_contact",
	"add_host",
	"add_service",
	"add_exclusion_to_timeperiod",
	"add_timerange_to_timeperiod",
	"add_exception_to_timeperiod",
	"add_timerange_to_daterange",
	"add_parent_host_to_host",
	"add_parent_service_to_service",
	"add_child_link_to_host",
	"add_service_link_to_host",
	"add_host_notification_command_to_contact",
	"add_service_notification_command_to_contact",
	"add_contact_to_object",
	"add_contact_to_host",
	"add_contact_to_service",
	"add_contact_to_hostescalation",
	"add_contact_to_serviceescalation",
	"add_contactgroup_to_object",
	"add_contactgroup_to_host",
	"add_contactgroup_to_service",
	"add_contactgroup_to_hostescalation",
	"add_contactgroup_to_serviceescalation",
	"add_host_to_hostgroup",
	"add_service_to_servicegroup",
	"add_contact_to_contactgroup",
	"add_custom_variable_to_object",
	"add_custom_variable_to_host",
	"add_custom_variable_to_service",
	"add_custom_variable_to_contact",
	"add_object_to_objectlist",
	"prepend_object_to_objectlist",
	"prepend_unique_object_to_objectlist",
	"prepend_unique_object_to_objectlist_ptr",
	"compare_objects",
	"free_objectlist",
	"add_hostescalation",
	"add_serviceescalation",
	"add_host_dependency",
	"add_service_dependency",
	"is_host_immediate_child_of_host",
	"is_host_immediate_parent_of_host",
	"is_host_member_of_hostgroup",
	"is_host_member_of_servicegroup",
	"is_service_member_of_servicegroup",
	"is_contact_member_of_contactgroup",
	"is_contact_for_host",
	"is_contact_for_service",
	"is_escalated_contact_for_host",
	"is_escalated_contact_for_service",
	// default paths
	"get_default_temp_file",
	"get_default_temp_path",
	"get_default_check_result_path",
	"get_default_status_file",
	"get_default_log_file",
	"get_default_log_archive_path",
	"get_default_debug_file",
	"get_default_retention_file",
	"get_default_command_file",
	"get_default_query_socket",
	// logging
	"sl_log",
	// macros
	"global_macros",
	"macro_x",
	"macro_x_names",
	"macro_user",
	"get_global_macros",
	"clear_volatile_macros",
	"grab_host_macros",
	"grab_service_macros",
	"process_macros",
	"get_raw_command_line",
	"process_macros_r",
	"get_raw_command_line_r",
	// check results and the result state machines
	"init_check_result",
	"free_check_result",
	"process_check_result",
	"currently_running_service_checks",
	"currently_running_host_checks",
	"handle_async_service_check_result",
	"handle_async_host_check_result",
	"adjust_host_check_attempt",
	"parse_check_output",
	// broker-module interface: registration, module information, the option bits
	"neb_register_callback",
	"neb_deregister_callback",
	"neb_set_module_info",
	"event_broker_options",
	// external commands: the entry points modules and the mirror call, and the run-time changes
	"process_external_command1",
	"process_external_command2",
	"process_external_commands_from_file",
	"register_core_commands",
	"registered_commands",
	"command_lookup",
	"command_argument_get_value",
	"process_passive_service_check",
	"process_passive_host_check",
	"acknowledge_service_problem",
	"modified_host_process_attributes",
	"modified_service_process_attributes",
	"zurize_pid",
	// settings the dispatch module reads
	"service_check_timeout",
	"host_check_timeout",
	"process_performance_data",
};

// Collects the names the program offers to a module opened with dlopen by running nm on it and
// keeping the last word of each output line. The symbol type is dropped, so functions, variables
// and weak definitions count alike. Names are kept as nm prints them: a C++ function strip(char *)
// without C linkage would appear as _Z5stripPc and would not satisfy the entry "strip".
std::set<std::string> dynamic_symbols(const std::string &program) {
	std::set<std::string> names;
	// -D reads the dynamic symbol table, the one the loader searches; a name present only in the
	// ordinary symbol table must not pass. --defined-only leaves out symbols the program merely
	// imports, which would otherwise look exported. The single quotes keep a path with blanks
	// together as one shell word.
	std::string command = "nm -D --defined-only '" + program + "'";
	FILE *nm = popen(command.c_str(), "r");
	// The empty set returned here makes the caller's ASSERT_FALSE stop the test.
	if (!nm)
		return names;
	char line[1024];
	while (fgets(line, sizeof(line), nm)) {
		std::string entry(line);
		// The line end has to go first, or it would stay attached to the name and no lookup would
		// match.
		while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r'))
			entry.pop_back();
		size_t last_blank = entry.rfind(' ');
		// A line such as "0000000000001139 T sl_log" yields "sl_log". A line without a blank is
		// taken whole.
		names.insert(last_blank == std::string::npos ? entry : entry.substr(last_blank + 1));
	}
	// popen succeeds as soon as the shell starts, so a missing nm or an unreadable program shows
	// up only in this exit status. EXPECT is used because ASSERT returns without a value, which a
	// function returning a set cannot do.
	EXPECT_EQ(0, pclose(nm));
	return names;
}

// The table is checked one way: each listed name must be exported, while extra exports are
// accepted. A name added to kExportedNames is covered without further changes here.
TEST(ExportsTest, ProgramExportsEveryModuleFacingName) {
#ifndef SENTREL_BIN
	// SENTREL_BIN is the program's path, supplied as a macro at compile time. Without it the test
	// is reported as skipped, not passed.
	GTEST_SKIP() << "the core program is not built yet";
#else
	std::set<std::string> exported = dynamic_symbols(SENTREL_BIN);
	// Stops here when nothing was read, since going on would add one misleading failure for each
	// name in the table.
	ASSERT_FALSE(exported.empty()) << "nm found no dynamic symbols in " << SENTREL_BIN;
	// EXPECT lets the loop continue after a miss, so a single run lists every missing name.
	for (const char *name : kExportedNames)
		EXPECT_TRUE(exported.count(name)) << name << " is not exported by " << SENTREL_BIN;
#endif
}

}  // namespace
