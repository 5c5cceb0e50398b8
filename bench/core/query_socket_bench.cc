// Passive service results through the query socket's command handler, against the raw rate
// at which the same bytes cross a Unix socket to a reader that only counts them, in one run.
//   ./core_query_socket_bench [lines]     (default 100,000 lines over 10,000 services)
//
// The core side runs in this process as the main loop runs it: the I/O broker is polled and
// every request is served by the real framing, the "command" handler and the real command
// parser, on a model of 1,000 hosts with 10 services each read by the real readers. The
// PROCESS_SERVICE_CHECK_RESULT handler here builds the passive check_result and hands it to
// process_check_result, as the core's own handler does; what processing does with it is
// whatever of the result processing is linked in. Each side is timed best of three; the
// lines are also given straight to the line processor, to show the core's own share.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <libsentrel/iobroker.h>

#include <sentrel/checks.h>
#include <sentrel/commands.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/query_handler.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/xodtemplate.h>

namespace {

const int hosts = 1000, services_per_host = 10;
long processed = 0;

int passive_service_result(const external_command *c, time_t entry_time) {
	service *svc = (service *)command_argument_get_value(c, "service");
	check_result cr;
	init_check_result(&cr);
	cr.object_check_type = SERVICE_CHECK;
	cr.check_type = CHECK_TYPE_PASSIVE;
	cr.host_name = sl_strdup(svc->host_name);
	cr.service_description = sl_strdup(svc->description);
	cr.return_code = *(int *)command_argument_get_value(c, "status_code");
	cr.output = sl_strdup((const char *)command_argument_get_value(c, "plugin_output"));
	cr.start_time.tv_sec = cr.finish_time.tv_sec = entry_time;
	cr.exited_ok = 1;
	process_check_result(&cr);
	free_check_result(&cr);
	processed++;
	return 0;
}

bool load_site(const std::filesystem::path &dir) {
	std::ofstream objects(dir / "objects.cfg");
	objects << "define timeperiod {\n timeperiod_name always\n alias always\n monday 00:00-24:00\n}\n"
		   "define command {\n command_name ok\n command_line /bin/true\n}\n"
		   "define contact {\n contact_name admin\n host_notification_commands ok\n"
		   " service_notification_commands ok\n}\n";
	for (int h = 0; h < hosts; h++) {
		objects << "define host {\n host_name host" << h << "\n check_command ok\n max_check_attempts 3\n"
			<< " contacts admin\n}\n";
		for (int s = 0; s < services_per_host; s++)
			objects << "define service {\n host_name host" << h << "\n service_description svc" << s
				<< "\n check_command ok\n max_check_attempts 3\n contacts admin\n}\n";
	}
	objects.close();
	std::ofstream(dir / "main.cfg") << "log_file=sentrel.log\ncheck_result_path=" << dir.string()
					<< "\ncfg_file=objects.cfg\nlog_passive_checks=0\n";
	free(config_file_dir);
	config_file_dir = strdup(dir.c_str());
	std::string main = (dir / "main.cfg").string();
	reset_variables();
	verify_config = 1; // reader messages stay off the log while loading
	bool ok = read_main_config_file(main.c_str()) == OK && read_all_object_data(main.c_str()) == OK;
	verify_config = 0;
	return ok;
}

std::string requests(long lines) {
	std::string all;
	for (long i = 0; i < lines; i++) {
		long s = i % (hosts * services_per_host);
		all += "@command run [1700000000] PROCESS_SERVICE_CHECK_RESULT;host" + std::to_string(s / services_per_host) +
		       ";svc" + std::to_string(s % services_per_host) + ";" + std::to_string(i % 4) +
		       ";OK - load average 0.12|load1=0.12;5;10;0" + '\0';
	}
	return all;
}

int connect_to(const std::string &path) {
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
	if (connect(fd, (sockaddr *)&addr, sizeof(addr)) != 0) {
		perror("connect");
		exit(1);
	}
	return fd;
}

void write_all(int fd, const std::string &bytes) {
	size_t off = 0;
	while (off < bytes.size()) {
		ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
		if (n <= 0) {
			perror("send");
			exit(1);
		}
		off += (size_t)n;
	}
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same bytes to a reader that counts NUL-ended messages and does nothing else.
double raw_run(const std::string &path, const std::string &bytes, long lines) {
	unlink(path.c_str());
	int listener = socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
	if (bind(listener, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(listener, 8) != 0) {
		perror("raw listener");
		exit(1);
	}
	auto t0 = std::chrono::steady_clock::now();
	std::thread writer([&] {
		int fd = connect_to(path);
		write_all(fd, bytes);
		close(fd);
	});
	int sd = accept(listener, nullptr, nullptr);
	long count = 0;
	char buf[16384];
	ssize_t n;
	while ((n = read(sd, buf, sizeof(buf))) > 0)
		for (ssize_t i = 0; i < n; i++)
			count += buf[i] == '\0';
	double took = seconds_since(t0);
	writer.join();
	close(sd);
	close(listener);
	unlink(path.c_str());
	if (count != lines) {
		fprintf(stderr, "raw reader counted %ld of %ld\n", count, lines);
		exit(1);
	}
	return took;
}

// Through the query socket served by polling the I/O broker, with a reader of the replies.
double handler_run(const std::string &path, const std::string &bytes, long lines) {
	processed = 0;
	auto t0 = std::chrono::steady_clock::now();
	int fd = -1;
	long ok_replies = 0;
	std::thread writer([&] {
		fd = connect_to(path);
		std::thread replies([&] {
			char buf[16384];
			ssize_t n;
			long seen = 0;
			// Replies are taken in batches, as a client that pipelines would; a reader that
			// waits on every 8-byte reply would measure thread wake-ups.
			while (seen < lines && (n = read(fd, buf, sizeof(buf))) > 0) {
				for (ssize_t i = 0; i < n; i++)
					seen += buf[i] == '\0';
				if (n < (ssize_t)sizeof(buf))
					usleep(500);
			}
			ok_replies = seen;
		});
		write_all(fd, bytes);
		replies.join();
		close(fd);
	});
	while (processed < lines)
		iobroker_poll(zurize_iobs, 10);
	writer.join();
	double took = seconds_since(t0);
	for (int i = 0; i < 100 && qh_running > 0; i++)
		iobroker_poll(zurize_iobs, 10);
	if (ok_replies != lines) {
		fprintf(stderr, "%ld replies for %ld lines\n", ok_replies, lines);
		exit(1);
	}
	return took;
}

// The same lines straight into the line processor, without the socket: the core's own share.
double direct_run(const std::string &bytes, long lines) {
	processed = 0;
	std::string copy = bytes;
	auto t0 = std::chrono::steady_clock::now();
	char *p = copy.data();
	for (long i = 0; i < lines; i++) {
		size_t len = strlen(p);
		process_external_command1(p + strlen("@command run "));
		p += len + 1;
	}
	double took = seconds_since(t0);
	if (processed != lines) {
		fprintf(stderr, "%ld of %ld processed directly\n", processed, lines);
		exit(1);
	}
	return took;
}

} // namespace

int main(int argc, char **argv) {
	long lines = argc > 1 ? atol(argv[1]) : 100000;
	char tmpl[] = "/tmp/qh-bench-XXXXXX";
	std::filesystem::path dir = mkdtemp(tmpl);
	daemon_mode = 1;
	use_syslog = 0;
	if (!load_site(dir)) {
		fprintf(stderr, "the site did not load\n");
		return 1;
	}
	logging_options = 0; // the log file would measure the disk
	registered_commands_init(200);
	command_register(command_create("PROCESS_SERVICE_CHECK_RESULT", passive_service_result, "passive service result",
				 "service=service;int=status_code;str=plugin_output"),
		30);
	zurize_iobs = iobroker_create();
	std::string qh_path = (dir / "sentrel.qh").string();
	if (qh_init(qh_path.c_str()) != 0) {
		fprintf(stderr, "qh_init failed\n");
		return 1;
	}
	std::string bytes = requests(lines);
	std::string raw_path = (dir / "raw.sock").string();

	double raw = 1e9, handled = 1e9, direct = 1e9;
	for (int round = 0; round < 3; round++) {
		raw = std::min(raw, raw_run(raw_path, bytes, lines));
		handled = std::min(handled, handler_run(qh_path, bytes, lines));
		direct = std::min(direct, direct_run(bytes, lines));
	}
	printf("%ld lines (%zu bytes) over %d services\n", lines, bytes.size(), hosts * services_per_host);
	printf("raw socket to a counting reader: %12.0f lines/s\n", lines / raw);
	printf("query socket command handler:    %12.0f results/s\n", lines / handled);
	printf("ratio (goal at least 0.25):      %12.3f\n", raw / handled);
	printf("the same lines without the socket: %10.0f results/s\n", lines / direct);

	qh_deinit(qh_path.c_str());
	registered_commands_deinit();
	iobroker_destroy(zurize_iobs, 0);
	free_object_data();
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
	return 0;
}
