// libFuzzer target: whatever a process that registered as a worker sends the engine. The
// first line is its registration options, the rest its stream of messages (results, log
// lines, anything), served by the real pool while three jobs are outstanding; then the
// connection closes and the pool recovers. Build with -fsanitize=fuzzer and link sentrel_core.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <libsentrel/iobroker.h>
#include <libsentrel/worker.h>

#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/query_handler.h>
#include <sentrel/workers.h>

#include "fuzz_testing.h"

namespace {

qh_handler wproc_handler;

void init_once() {
	if (wproc_handler)
		return;
	verify_config = 1;
	daemon_mode = 1;
	std::string path = fuzz_testing::folder() + "/q.qh";
	zurize_iobs = iobroker_create();
	qh_init(path.c_str());
	sentrel_binary_path = nullptr; /* registers the handler, starts no process */
	init_workers(1);
	for (struct query_handler *qh = qhandlers; qh; qh = qh->next_qh)
		if (!strcmp(qh->name, "wproc"))
			wproc_handler = qh->handler;
	if (!wproc_handler)
		abort();
}

void ignore(struct wproc_result *, void *, int) {}

wproc_worker *worker_on(int sd) {
	for (unsigned int i = 0; i < workers.len; i++)
		if (workers.wps[i]->sd == sd)
			return workers.wps[i];
	return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	init_once();
	const char *bytes = (const char *)data;
	const char *nl = (const char *)memchr(bytes, '\n', size);
	std::string options(bytes, nl ? (size_t)(nl - bytes) : size);
	std::string stream = nl ? std::string(nl + 1, size - (size_t)(nl + 1 - bytes)) : std::string();
	options = options.substr(0, options.find('\0')); /* the query socket ends a request there */

	int sv[2];
	if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
		return 0;
	worker_set_sockopts(sv[0], 0);
	std::string request = "register " + options;
	int result = wproc_handler(sv[0], &request[0], (unsigned int)request.size());
	wproc_worker *wp = result == QH_TAKEOVER ? worker_on(sv[0]) : nullptr;
	if (!wp) {
		/* a specialised or refused registration: the pool forgets it at the end */
		free_worker_memory(1);
		if (result != QH_TAKEOVER)
			close(sv[0]);
		close(sv[1]);
		return 0;
	}
	for (int i = 0; i < 3; i++)
		wproc_run_callback((char *)"echo fuzz", 5, ignore, nullptr, nullptr);
	size_t sent = 0;
	while (sent < stream.size()) {
		ssize_t n = send(sv[1], stream.data() + sent, stream.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
		if (n > 0)
			sent += (size_t)n;
		handle_worker_result(sv[0], 0, wp);
	}
	handle_worker_result(sv[0], 0, wp);
	close(sv[1]);
	handle_worker_result(sv[0], 0, wp); /* end of input: the worker is removed */
	free_worker_memory(1);
	return 0;
}
