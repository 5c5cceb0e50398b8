// A remote site for tests: a Livestatus server (the module's own request parser, tables and
// answer writer) over tables the test fills in, that keeps every request it was sent and can
// be told to misbehave for the next requests.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server.h"
#include "table.h"
#include "value.h"

namespace livestatus::testing {

class ScriptedSite {
 public:
  enum class Fault {
    kCloseWithoutAnswer,  // close the connection as soon as the request is read
    kShortHeader,         // send only part of a header, then close
    kShortBody,           // announce a body, send half of it, then close
    kCloseAfterAnswer,    // answer, then close even a kept-alive connection
    kStatus400,           // answer 400 with a message
  };

  // address: a Unix socket path or "127.0.0.1:0" (a free port, see port()).
  explicit ScriptedSite(std::string address);
  ~ScriptedSite();

  bool Start();
  void Stop();
  int port() const { return server_->port(); }

  // Replaces table `name`: its columns, and rows of one value per column.
  void SetTable(const std::string& name, std::vector<std::string> columns, std::vector<std::vector<Value>> rows);
  // The next requests, one fault each, in order.
  void FailNext(Fault fault);
  // Every request text received so far (without the empty line that ended it).
  std::vector<std::string> requests() const;
  uint64_t connections() const { return server_->connections(); }

 private:
  Response Answer(const Request& request, const std::string& text);

  struct Rows {
    Table table;
    std::vector<std::vector<Value>> rows;
  };
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Rows>> tables_;
  std::deque<Fault> faults_;
  std::vector<std::string> requests_;
  std::unique_ptr<Server> server_;
};

}  // namespace livestatus::testing
