// Passive service results through the query socket's command handler of a running sentrel,
// against the rate at which the same bytes cross a Unix socket to a reader that only counts
// them, in one run.
//   ./core_query_socket_bench [lines] [rounds]     (default 100,000 lines, 3 rounds)
//
// The real sentrel program is started on a generated site of 1,000 hosts with 10 services
// each in a temporary folder; nothing is checked actively, so no plugin run competes with the
// results, and passive checks are not logged, so the log file's disk is not measured. Every
// line is sent as "@command run [now] PROCESS_SERVICE_CHECK_RESULT;host;svc;0;output" (each
// service in turn, ten times per 100,000 lines) over one connection, written as fast as the
// socket takes it while the replies are read ("#" would close the connection after each). The command handler processes
// each result to the end (service result processing included) before it answers, and the core serves one connection's
// requests in order, so the last "200: OK" reply marks the last result processed; every reply is checked. The time runs
// from the first byte written to that last reply. The same bytes also go through a Unix socket to a reader thread that
// counts NUL-ended messages and does nothing else. Rounds alternate between the two; the best round of each is shown.
// QH_BENCH_WRAPPER="valgrind --tool=callgrind --toggle-collect=qh_input" profiles the core.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int hosts = 1000, services_per_host = 10;
using steady = std::chrono::steady_clock;

[[noreturn]] void die(const std::string &why) {
	fprintf(stderr, "%s\n", why.c_str());
	exit(1);
}

double seconds_since(steady::time_point t0) { return std::chrono::duration<double>(steady::now() - t0).count(); }

std::string load_average() {
	std::ifstream in("/proc/loadavg");
	std::string a, b, c;
	in >> a >> b >> c;
	return a + " " + b + " " + c;
}

void write_site(const std::filesystem::path &dir) {
	std::filesystem::create_directory(dir / "spool");
	std::ofstream objects(dir / "objects.cfg");
	objects << "define timeperiod {\n timeperiod_name always\n alias always\n";
	for (const char *day : {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"})
		objects << " " << day << " 00:00-24:00\n";
	objects << "}\n"
		   "define command {\n command_name ok\n command_line /bin/true\n}\n"
		   "define contact {\n contact_name admin\n host_notification_commands ok\n"
		   " service_notification_commands ok\n host_notification_period always\n"
		   " service_notification_period always\n}\n";
	for (int h = 0; h < hosts; h++) {
		objects << "define host {\n host_name host" << h << "\n address 10.0." << h / 256 << "." << h % 256
			<< "\n check_command ok\n max_check_attempts 3\n check_period always\n"
			<< " active_checks_enabled 0\n contacts admin\n}\n";
		for (int s = 0; s < services_per_host; s++)
			objects << "define service {\n host_name host" << h << "\n service_description svc" << s
				<< "\n check_command ok\n max_check_attempts 3\n check_interval 5\n"
				<< " retry_interval 1\n check_period always\n active_checks_enabled 0\n"
				<< " contacts admin\n}\n";
	}
	objects.close();
	struct passwd *pw = getpwuid(geteuid());
	std::ofstream(dir / "main.cfg") << "log_file=sentrel.log\nlock_file=sentrel.pid\nquery_socket=sentrel.qh\n"
					   "check_result_path=spool\nobject_cache_file=objects.cache\n"
					   "status_file=status.dat\nstate_retention_file=retention.dat\n"
					   "cfg_file=objects.cfg\nuse_syslog=0\nlog_passive_checks=0\n"
					   "sentrel_user="
					<< (pw ? pw->pw_name : std::to_string(geteuid()))
					<< "\nsentrel_group=" << getegid() << "\n";
}

pid_t start_core(const std::filesystem::path &dir) {
	pid_t pid = fork();
	if (pid < 0)
		die("fork failed");
	if (pid == 0) {
		int out = open((dir / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(out, 1);
		dup2(out, 2);
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		std::vector<std::string> words;
		if (const char *wrapper = getenv("QH_BENCH_WRAPPER")) {
			std::istringstream in(wrapper);
			for (std::string w; in >> w;)
				words.push_back(w);
		}
		words.push_back(SENTREL_BIN);
		words.push_back((dir / "main.cfg").string());
		std::vector<char *> args;
		for (std::string &w : words)
			args.push_back(w.data());
		args.push_back(nullptr);
		execvp(args[0], args.data());
		_exit(127);
	}
	return pid;
}

void stop_core(pid_t pid) {
	kill(pid, SIGTERM);
	for (int i = 0; i < 600; i++) {
		if (waitpid(pid, nullptr, WNOHANG) == pid)
			return;
		usleep(100000);
	}
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
}

int try_connect(const std::string &path) {
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
	if (connect(fd, (sockaddr *)&addr, sizeof(addr)) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

// Connects once the core listens and answers; gives up with the console's text.
int connect_to_core(const std::filesystem::path &dir, pid_t core) {
	std::string path = (dir / "sentrel.qh").string();
	for (int i = 0; i < 3000; i++) {
		int fd = try_connect(path);
		if (fd >= 0)
			return fd;
		if (waitpid(core, nullptr, WNOHANG) == core)
			break;
		usleep(50000);
	}
	std::ifstream console(dir / "console.txt");
	std::stringstream text;
	text << console.rdbuf();
	die("sentrel did not open its query socket:\n" + text.str());
}

std::string requests(long lines) {
	std::string all;
	std::string stamp = std::to_string((long)time(nullptr));
	for (long i = 0; i < lines; i++) {
		long s = i % (hosts * services_per_host);
		all += "@command run [" + stamp + "] PROCESS_SERVICE_CHECK_RESULT;host" +
		       std::to_string(s / services_per_host) + ";svc" + std::to_string(s % services_per_host) +
		       ";0;OK - load average 0.12|load1=0.12;5;10;0" + '\0';
	}
	return all;
}

void write_all(int fd, const std::string &bytes) {
	size_t off = 0;
	while (off < bytes.size()) {
		ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			die(std::string("send: ") + strerror(errno));
		off += (size_t)n;
	}
}

// The same bytes to a reader that counts NUL-ended messages and does nothing else.
double raw_run(const std::string &path, const std::string &bytes, long lines) {
	unlink(path.c_str());
	int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
	if (bind(listener, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(listener, 8) != 0)
		die("raw listener");
	long count = 0;
	steady::time_point done;
	std::thread reader([&] {
		int sd = accept(listener, nullptr, nullptr);
		char buf[16384];
		ssize_t n;
		while (count < lines && (n = read(sd, buf, sizeof(buf))) > 0)
			for (ssize_t i = 0; i < n; i++)
				count += buf[i] == '\0';
		done = steady::now();
		close(sd);
	});
	int fd = try_connect(path);
	if (fd < 0)
		die("raw connect");
	auto t0 = steady::now();
	write_all(fd, bytes);
	reader.join();
	close(fd);
	close(listener);
	unlink(path.c_str());
	if (count != lines)
		die("raw reader counted " + std::to_string(count) + " of " + std::to_string(lines));
	return std::chrono::duration<double>(done - t0).count();
}

// Through the running core's query socket: written by one thread, replies read by this one.
double core_run(int fd, const std::string &bytes, long lines) {
	const std::string ok("200: OK", 8);
	auto t0 = steady::now();
	std::thread writer([&] { write_all(fd, bytes); });
	long replies = 0, bad = 0;
	std::string partial;
	char buf[65536];
	while (replies < lines) {
		ssize_t n = read(fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		for (ssize_t i = 0; i < n; i++) {
			partial += buf[i];
			if (buf[i] == '\0') {
				bad += partial != ok;
				if (bad == 1 && partial != ok)
					fprintf(stderr, "unexpected reply: %s\n", partial.c_str());
				replies++;
				partial.clear();
			}
		}
	}
	double took = seconds_since(t0);
	writer.join();
	if (replies != lines || bad)
		die(std::to_string(replies) + " replies for " + std::to_string(lines) + " lines, " +
		    std::to_string(bad) + " not \"200: OK\"");
	return took;
}

}  // namespace

int main(int argc, char **argv) {
	long lines = argc > 1 ? atol(argv[1]) : 100000;
	int rounds = argc > 2 ? atoi(argv[2]) : 3;
	if (lines < 1 || rounds < 1)
		die("usage: core_query_socket_bench [lines] [rounds]");
	signal(SIGPIPE, SIG_IGN);
	char tmpl[] = "/tmp/qh-bench-XXXXXX";
	if (!mkdtemp(tmpl))
		die("mkdtemp failed");
	std::filesystem::path dir = tmpl;
	write_site(dir);
	std::string load_before = load_average();
	pid_t core = start_core(dir);
	int fd = connect_to_core(dir, core);
	std::string bytes = requests(lines);
	std::string raw_path = (dir / "raw.sock").string();

	double raw = 1e9, handled = 1e9;
	for (int round = 0; round < rounds; round++) {
		double r = raw_run(raw_path, bytes, lines);
		double h = core_run(fd, bytes, lines);
		printf("round %d: raw %10.0f lines/s, core %9.0f results/s\n", round + 1, lines / r, lines / h);
		raw = std::min(raw, r);
		handled = std::min(handled, h);
	}
	close(fd);
	stop_core(core);
	printf("%ld lines (%zu bytes) over %d services; load %s -> %s\n", lines, bytes.size(),
	       hosts * services_per_host, load_before.c_str(), load_average().c_str());
	printf("raw socket to a counting reader: %12.0f lines/s\n", lines / raw);
	printf("sentrel query socket, processed: %12.0f results/s\n", lines / handled);
	printf("ratio (goal at least 0.25):      %12.3f\n", raw / handled);
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
	return 0;
}
