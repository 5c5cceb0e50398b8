// libFuzzer target: any bytes sent by one client to the query socket, served by the real
// framing and the built-in handlers through the I/O broker, until the core has read them
// all or closed the connection. Build with -fsanitize=fuzzer and link sentrel_core.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include <libsentrel/iobroker.h>

#include <sentrel/commands.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/query_handler.h>

#include "fuzz_testing.h"

namespace {

std::string socket_path;

int accept_all(const external_command *, time_t) { return 0; }

void init_once() {
	if (!socket_path.empty())
		return;
	verify_config = 1;
	daemon_mode = 1;
	socket_path = fuzz_testing::folder() + "/q.qh";
	zurize_iobs = iobroker_create();
	registered_commands_init(8);
	command_register(command_create("ENABLE_NOTIFICATIONS", accept_all, "fuzz", nullptr), -1);
	command_register(command_create("ADD", accept_all, "fuzz", "int=a;str=b"), -1);
	qh_init(socket_path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	init_once();
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
	if (connect(fd, (sockaddr *)&addr, sizeof(addr)) != 0) {
		close(fd);
		return 0;
	}
	size_t sent = 0;
	char sink[4096];
	// Feed in pieces, so requests also arrive split; drain replies so nothing blocks.
	for (int rounds = 0; rounds < 1000; rounds++) {
		if (sent < size) {
			size_t piece = size - sent < 97 ? size - sent : 97;
			ssize_t n = send(fd, data + sent, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
			if (n > 0)
				sent += (size_t)n;
		}
		iobroker_poll(zurize_iobs, 0);
		ssize_t got;
		while ((got = recv(fd, sink, sizeof(sink), MSG_DONTWAIT)) > 0)
			;
		if (got == 0 || (sent == size && qh_running == 0))
			break;
		if (sent == size && iobroker_poll(zurize_iobs, 0) == 0)
			break;
	}
	close(fd);
	for (int i = 0; i < 10 && qh_running > 0; i++)
		iobroker_poll(zurize_iobs, 1);
	return 0;
}
