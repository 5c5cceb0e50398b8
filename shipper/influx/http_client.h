// The shipper's HTTP client for InfluxDB: one libcurl handle (and so one kept-alive connection)
// per owner. It sends no headers of its own; judging the answer is left to the caller.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace metrivane {

struct HttpResponse {
  bool answered = false;    // false: transport failure, see error
  long status = 0;
  std::string status_line;  // e.g. "500 Internal Server Error"
  std::string body;
  std::string error;        // transport error text; never holds the URL's query or user info
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Zero (the default) means no bound on a request.
  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  HttpResponse Get(const std::string& url);
  HttpResponse Post(const std::string& url, std::string_view body);

 private:
  HttpResponse Perform(const char* method, const std::string& url);

  void* handle_;
  std::chrono::milliseconds timeout_{0};
};

// url without its query and without user info: safe to show in a log line.
std::string RedactUrl(const std::string& url);

}  // namespace metrivane
