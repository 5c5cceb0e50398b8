// Fuzz target: the split of a "name!args" command into a record's command name and arguments,
// as a check record is made from an object's check command. A callback holds the split to
// its rules: the name is the first run without '!' after any leading '!', the arguments all
// that follows the '!' ending it, and nothing of the text is lost or added.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <sentrel/broker.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>

namespace {

std::string expected_text;

int check_split(int, void *data) {
	auto *ds = static_cast<nebstruct_service_check_data *>(data);
	size_t start = expected_text.find_first_not_of('!');
	std::string rest = start == std::string::npos ? "" : expected_text.substr(start);
	if (rest.empty()) {
		if (ds->command_name || ds->command_args)
			abort();
		return 0;
	}
	if (!ds->command_name || !*ds->command_name || strchr(ds->command_name, '!'))
		abort();
	std::string name = ds->command_name;
	bool whole = ds->command_args ? *ds->command_args && rest == name + "!" + ds->command_args
				      : rest == name || rest == name + "!";
	if (!whole)
		abort();
	return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static nebmodule module;
	static service svc;
	if (!neb_callback_list) {
		event_broker_options = BROKER_EVERYTHING;
		neb_init_callback_list();
		module.filename = const_cast<char *>("fuzz");
		neb_add_core_module(&module);
		neb_register_callback(NEBCALLBACK_SERVICE_CHECK_DATA, &module, 0, check_split);
		svc.host_name = const_cast<char *>("h");
		svc.description = const_cast<char *>("s");
	}
	std::string text(reinterpret_cast<const char *>(data), size);
	text = text.substr(0, text.find('\0'));
	expected_text = text;
	struct timeval tv = {0, 0};
	broker_service_check(NEBTYPE_SERVICECHECK_INITIATE, 0, 0, &svc, 0, tv, tv, &text[0], 0, 0, 0, 0, 0, nullptr,
			     nullptr, nullptr);
	if (text != expected_text)
		abort();  // the caller's text is never changed
	return 0;
}
