// qh_clients.h - real Unix-socket clients of a test's query socket. The test thread serves
// the socket as the main loop does (one poll of the I/O broker per pump) and reads, in
// between, whatever each client has been sent.
#ifndef SENTREL_TESTING_QH_CLIENTS_H
#define SENTREL_TESTING_QH_CLIENTS_H

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <libsentrel/iobroker.h>

#include <sentrel/events.h>

struct client {
	int fd = -1;
	std::string got;
	bool eof = false;
	~client() {
		if (fd >= 0)
			close(fd);
	}
	// Whole replies: NUL-ended pieces.
	size_t replies() const { return (size_t)std::count(got.begin(), got.end(), '\0'); }
};

// A fixture's clients of the socket at `path`; they hang up when cleared or gone.
class qh_clients {
protected:
	std::string path;
	std::vector<std::unique_ptr<client>> clients;

	client &connect_client() {
		auto c = std::make_unique<client>();
		c->fd = socket(AF_UNIX, SOCK_STREAM, 0);
		sockaddr_un addr = {};
		addr.sun_family = AF_UNIX;
		strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
		EXPECT_EQ(connect(c->fd, (sockaddr *)&addr, sizeof(addr)), 0) << strerror(errno);
		fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL) | O_NONBLOCK);
		clients.push_back(std::move(c));
		return *clients.back();
	}
	void say(client &c, const std::string &bytes) {
		ASSERT_EQ(send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size());
	}
	// One round of the main loop's polling, then whatever the clients can read.
	void pump() {
		iobroker_poll(zurize_iobs, 5);
		for (auto &c : clients) {
			char buf[4096];
			ssize_t n = -1;
			while (!c->eof && (n = recv(c->fd, buf, sizeof(buf), 0)) != 0) {
				if (n < 0)
					break;
				c->got.append(buf, (size_t)n);
			}
			if (n == 0)
				c->eof = true;
		}
	}
	bool pump_until(const std::function<bool()> &done) {
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!done()) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			pump();
		}
		return true;
	}
};

#endif
