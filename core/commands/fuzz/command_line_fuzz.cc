// libFuzzer target: any bytes as one external command line, through the real parser and the
// line processor, against commands of every argument type and the core's own table. Build
// with -fsanitize=fuzzer and link sentrel_core.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include <sentrel/commands.h>
#include <sentrel/logging.h>

namespace {

int accept_all(const external_command *, time_t) { return 0; }

void register_once() {
	static bool done = false;
	if (done)
		return;
	done = true;
	verify_config = 1;  // nothing reaches a log file
	daemon_mode = 1;
	registered_commands_init(200);
	// The core's own table with its real argument specifications; its handlers would act on a
	// model the fuzzer does not have, so every command gets the accepting one.
	register_core_commands();
	for (int id = 0; id < registered_commands_sz; id++)
		if (registered_commands[id])
			registered_commands[id]->handler = accept_all;
	const char *specs[] = {
		"",
		"host=h;bool=b;str=s",
		"service=s;int=i;str=o",
		"ulong=u;timestamp=t;double=d",
		"contact=c;contactgroup=g;timeperiod=p;hostgroup=hg;servicegroup=sg",
		"str=a;str=b",
	};
	int n = 0;
	for (const char *spec : specs) {
		std::string name = "CMD" + std::to_string(n++);
		command_register(command_create(name.c_str(), accept_all, "fuzz", spec), -1);
	}
	time_t zero = 0;
	external_command *opt = command_create("OPT", accept_all, "fuzz", nullptr);
	command_argument_add(opt, "t", TIMESTAMP, &zero, nullptr);
	command_argument_add(opt, "s", STRING, "", nullptr);
	command_register(opt, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	register_once();
	std::string line(reinterpret_cast<const char *>(data), size);
	line = line.c_str();  // a line ends at its first NUL, as every caller gives it
	int error = 0;
	int mode = size ? data[0] % 8 : 0;
	command_destroy(command_parse(line.c_str(), mode, &error));
	process_external_command1(line.data());
	std::string args = line;
	process_external_command2(size ? data[size - 1] % 8 : 0, 1, args.data());
	return 0;
}
