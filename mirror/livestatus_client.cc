// The exchange of one query. A connection kept open since an earlier query may have been
// closed by the remote site meanwhile; when it turns out dead before any byte of the answer
// came, the query is sent once more over a new connection.
#include "livestatus_client.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include <sentrel/logging.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>

#include "umbravex.h"

int input_socket = -1;

namespace {

constexpr unsigned long kLogType = NSLOG_PROCESS_INFO | NSLOG_RUNTIME_ERROR;
const char kFixedBlock[] = "ResponseHeader: fixed16\nKeepAlive: on\nSeparators: 1 2 5 6\n\n";

void set_timeouts(int fd, int seconds) {
	timeval tv = {seconds, 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
	setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_all(int fd, const std::string &data) {
	for (size_t sent = 0; sent < data.size();) {
		ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		sent += static_cast<size_t>(n);
	}
	return true;
}

// Reads until `want` bytes came, the peer closed (errno 0) or a read failed.
size_t read_full(int fd, char *buf, size_t want) {
	size_t got = 0;
	errno = 0;
	while (got < want) {
		ssize_t n = read(fd, buf + got, want - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0)
				errno = 0;
			break;
		}
		got += static_cast<size_t>(n);
	}
	return got;
}

const char *error_text(int saved) { return saved ? strerror(saved) : "connection closed by the peer"; }

void close_input() {
	if (input_socket >= 0)
		close(input_socket);
	input_socket = -1;
}

enum exchange_result { kDone, kFailed, kDeadConnection };

exchange_result exchange(result_list *answer, const char *query, const std::string &column_line, int columns_size,
			 bool reused, int *rows) {
	static const std::string fixed_block = kFixedBlock;
	std::string text = query;
	if (text.empty() || text.back() != '\n')
		text += '\n';
	bool sent = true;
	const std::string *parts[] = {&text, &column_line, &fixed_block};
	for (const std::string *part : parts) {
		if (verbose)
			sl_log(NSLOG_PROCESS_INFO, "query: %s\n", part == &text ? query : part->c_str());
		if (!(sent = send_all(input_socket, *part)))
			break;
	}
	if (!sent) {
		int saved = errno;
		if (reused && (saved == EPIPE || saved == ECONNRESET))
			return kDeadConnection;
		sl_log(kLogType, "sending to socket failed : %s\n", strerror(saved));
		return kFailed;
	}

	char header[17] = {0};
	size_t got = read_full(input_socket, header, 16);
	int saved = errno;
	if (got < 16) {
		if (reused && got == 0 && (saved == 0 || saved == ECONNRESET))
			return kDeadConnection;
		sl_log(kLogType, "reading socket failed (%d bytes read): %s\n", (int)got, error_text(saved));
		if (got > 0)
			sl_log(kLogType, "got header: '%s'\n", header);
		return kFailed;
	}
	int status;
	long length;
	parse_answer_header(header, &status, &length);
	if (status != 200) {
		sl_log(kLogType, "query failed: %d\nquery:\n---\n%s\n---\n", status, query);
		return kFailed;
	}
	if (length == 0)
		return kDone;

	// The body grows as it arrives, so a header that announces more than comes costs nothing;
	// it is read in place, without a copy through a staging buffer.
	std::string body;
	long have = 0;
	if (length > 0) {
		body.resize((size_t)std::min(length, 1L << 20));
		while (have < length) {
			if ((size_t)have == body.size())
				body.resize((size_t)std::min(length, 2 * have));
			size_t chunk = body.size() - (size_t)have;
			size_t n = read_full(input_socket, &body[(size_t)have], chunk);
			have += (long)n;
			if (n < chunk)
				break;
		}
		body.resize((size_t)have);
	}
	if (length < 0 || have < length) {
		sl_log(kLogType, "reading socket failed (%d bytes read, expected %d): %s\n", (int)have, (int)length,
		       error_text(errno));
		return kFailed;
	}

	*rows = split_answer(body, answer, columns_size);
	return kDone;
}

}  // namespace

void parse_answer_header(const char *header, int *status, long *length) {
	char status_text[4] = {header[0], header[1], header[2], 0};
	*status = atoi(status_text);
	char length_text[14];
	memcpy(length_text, header + 3, 13);
	length_text[13] = 0;
	*length = strtol(length_text, nullptr, 10);
}

// Each row is one allocation: after the row record (for rows past the first) come the
// column pointers, then a copy of the row's bytes in which every field end became a NUL. A
// missing field points at the copy's final NUL. Rows of a large answer cost one malloc and
// one free each instead of one per field.
int split_answer(const std::string &body, result_list *answer, int columns_size) {
	size_t columns = (size_t)(columns_size > 0 ? columns_size : 1);
	int rows = 0;
	size_t at = 0;
	result_list *row = nullptr;
	const char *data = body.data();
	while (at < body.size()) {
		const char *found = static_cast<const char *>(memchr(data + at, '\x01', body.size() - at));
		size_t end = found ? (size_t)(found - data) : body.size();
		if (end == at)
			break;
		size_t len = end - at;
		size_t head = row ? sizeof(result_list) : 0;
		char *block = static_cast<char *>(sl_malloc(head + columns * sizeof(char *) + len + 1));
		char **set = reinterpret_cast<char **>(block + head);
		char *text = reinterpret_cast<char *>(set + columns);
		memcpy(text, data + at, len);
		text[len] = '\0';
		at = end + 1;
		if (!row) {
			row = answer;
		} else {
			row->next = reinterpret_cast<result_list *>(block);
			row = row->next;
		}
		row->set = set;
		row->next = nullptr;
		size_t field = 0;
		for (int c = 0; c < columns_size; c++) {
			if (field > len) {
				set[c] = text + len;
				continue;
			}
			set[c] = text + field;
			char *sep = c + 1 < columns_size ? static_cast<char *>(memchr(text + field, '\x02', len - field)) : nullptr;
			size_t stop = sep ? (size_t)(sep - text) : len;
			text[stop] = '\0';
			field = stop + 1;
		}
		rows++;
	}
	return rows;
}

int open_local_socket(const char *path) {
	struct stat st;
	sockaddr_un addr = {};
	if (stat(path, &st) != 0 || strlen(path) >= sizeof addr.sun_path) {
		sl_log(kLogType, "no unix socket %s existing\n", path);
		return -1;
	}
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		sl_log(kLogType, "creating socket failed: %s\n", strerror(errno));
		return -1;
	}
	set_timeouts(fd, 5);
	addr.sun_family = AF_UNIX;
	memcpy(addr.sun_path, path, strlen(path));
	if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
		sl_log(kLogType, "connecting socket failed: %s\n", strerror(errno));
		close(fd);
		return -1;
	}
	return fd;
}

int open_tcp_socket(const char *connection) {
	std::string text = connection;
	size_t colon = text.find(':');
	std::string host = text.substr(0, colon);
	int port = colon == std::string::npos ? 0 : atoi(text.c_str() + colon + 1);
	addrinfo hints = {};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	addrinfo *found = nullptr;
	int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
	if (rc != 0) {
		// An unresolvable name is one more unreachable remote: the caller waits and retries.
		sl_log(kLogType, "host %s not found: %s\n", host.c_str(), gai_strerror(rc));
		return -1;
	}
	int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		sl_log(kLogType, "creating socket failed: %s\n", strerror(errno));
		freeaddrinfo(found);
		return -1;
	}
	set_timeouts(fd, 30);
	sockaddr_storage addr = {};
	memcpy(&addr, found->ai_addr, found->ai_addrlen);
	socklen_t len = found->ai_addrlen;
	freeaddrinfo(found);
	if (addr.ss_family == AF_INET6)
		reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port = htons((uint16_t)port);
	else
		reinterpret_cast<sockaddr_in *>(&addr)->sin_port = htons((uint16_t)port);
	if (connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
		sl_log(kLogType, "connecting to %s:%d failed: %s\n", host.c_str(), port, strerror(errno));
		close(fd);
		return -1;
	}
	return fd;
}

int livestatus_query_socket(result_list *answer, const char *source, const char *query, const char *const *columns,
			    int columns_size) {
	answer->set = nullptr;
	answer->next = nullptr;
	std::string column_line = "Columns: ";
	for (int i = 0; i < columns_size; i++)
		column_line += std::string(columns[i]) + " ";
	column_line += "\n";
	for (int attempt = 0; attempt < 2; attempt++) {
		bool reused = input_socket >= 0;
		if (!reused) {
			input_socket = livestatus_mode == 1 ? open_local_socket(source) : open_tcp_socket(source);
			if (input_socket < 0)
				return -1;
		}
		int rows = 0;
		exchange_result r = exchange(answer, query, column_line, columns_size, reused, &rows);
		if (r == kDone)
			return rows;
		close_input();
		if (r == kFailed)
			return -1;
	}
	return -1;
}

int livestatus_query(result_list *answer, const char *source, const char *query, const char *const *columns,
		     int columns_size) {
	if (livestatus_mode != 1 && livestatus_mode != 2) {
		sl_log(kLogType, "no input method available for: %s\n", source);
		exit(1);
	}
	int rows = livestatus_query_socket(answer, source, query, columns, columns_size);
	timing_point("got %d rows\n", rows);
	return rows;
}

void free_livestatus_result(result_list *answer, int) {
	if (!answer)
		return;
	// The first row's texts are a block of their own; every further row is one block.
	result_list *row = answer->next;
	free(answer->set);
	free(answer);
	while (row) {
		result_list *next = row->next;
		free(row);
		row = next;
	}
}

void close_livestatus_connection(void) { close_input(); }
