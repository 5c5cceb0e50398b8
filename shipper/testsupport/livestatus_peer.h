// A scripted Livestatus server for tests, on a Unix socket or on 127.0.0.1: each request is read
// up to its empty line, recorded, and answered from the table its "GET" line names: the bytes
// of the table's answer, then the connection closed, or held open (a peer that never finishes)
// until the client goes or the peer is destroyed.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/temp_dir.h"

namespace metrivane::testing {

struct LivestatusReply {
  std::string bytes;  // sent as they are
  bool hang = false;  // keep the connection open after the bytes
};

// A CSV answer: each row's fields joined by ";", a line feed after every row.
std::string CsvAnswer(const std::vector<std::vector<std::string>>& rows);

class LivestatusPeer {
 public:
  enum class Kind { kUnix, kTcp };
  explicit LivestatusPeer(Kind kind);
  ~LivestatusPeer();
  LivestatusPeer(const LivestatusPeer&) = delete;
  LivestatusPeer& operator=(const LivestatusPeer&) = delete;

  // The configuration's Livestatus Type and Address for this peer.
  std::string type() const { return kind_ == Kind::kUnix ? "file" : "tcp"; }
  const std::string& address() const { return address_; }

  // The answer to every request for `table`; a table without one gets an empty answer.
  // `table` may also be the table and its column list joined by a blank ("downtimes id
  // start_time"), which is taken before the table alone.
  void Answer(const std::string& table, LivestatusReply reply);
  void AnswerRows(const std::string& table, const std::vector<std::vector<std::string>>& rows) {
    Answer(table, LivestatusReply{CsvAnswer(rows)});
  }
  // The answer to the next request for `table` only, before the standing one.
  void Once(const std::string& table, LivestatusReply reply);

  // Every request text, in arrival order.
  std::vector<std::string> requests();
  // Waits until `n` requests for `table` arrived; false on time-out.
  bool WaitForRequests(const std::string& table, size_t n, int timeout_ms = 5000);
  // Waits until `n` held-open connections were closed by the client; false on time-out.
  bool WaitForClientCloses(size_t n, int timeout_ms = 5000);
  // Connections served but not yet ended.
  size_t open_connections();

 private:
  bool stopping();
  void AcceptLoop();
  void Serve(int fd);
  LivestatusReply Take(const std::string& request);
  size_t CountLocked(const std::string& table) const;

  const Kind kind_;
  TempDir dir_;
  std::string address_;
  int listen_fd_ = -1;
  std::mutex mu_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, LivestatusReply> answers_;
  std::map<std::string, std::deque<LivestatusReply>> once_;
  std::vector<std::string> requests_;
  size_t client_closes_ = 0;
  size_t open_ = 0;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace metrivane::testing
