// Statistics endpoint: sampler loop, averages and the HTTP listener (libmicrohttpd).
#include "monitoring/monitoring_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <nlohmann/json.hpp>

#include "collector/performance_data.h"
#include "logging/log.h"

namespace metrivane {
namespace {

// Window lengths, counted in samples rather than in units of time. The longest equals
// kKeptSamples; a longer one would be averaged over the 15 counts that are kept.
constexpr std::array<int, 3> kTimeInterval{1, 5, 15};

// Marks a connection whose request head was seen, so a body is taken in before the answer.
int request_started;

// libmicrohttpd calls this several times per request: first with *con_cls null, then for each
// piece of a body, and last with an upload size of 0, when the answer is queued. Path and method
// play no part.
MHD_Result HandleRequest(void* cls, MHD_Connection* connection, const char* /*url*/, const char* /*method*/,
                         const char* /*version*/, const char* /*upload_data*/, size_t* upload_data_size,
                         void** con_cls) {
  if (*con_cls == nullptr) {
    *con_cls = &request_started;
    return MHD_YES;
  }
  // Setting the size to 0 tells the library that the piece was consumed; the body itself is
  // dropped.
  if (*upload_data_size != 0) {
    *upload_data_size = 0;
    return MHD_YES;
  }
  std::string body = static_cast<const MonitoringServer*>(cls)->Answer();
  // The library may send after this function has returned and `body` is gone, so it needs its own
  // copy.
  MHD_Response* response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
  MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
  // Gives up only this function's reference; the queued response lives on until it is sent.
  MHD_destroy_response(response);
  return result;
}

// Splits "host:port"; the host may be empty or an IPv6 address in brackets.
bool SplitHostPort(const std::string& address, std::string* host, std::string* port) {
  // The last colon separates the port, so "[::1]:8080" gives "[::1]" and "8080".
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  *host = address.substr(0, colon);
  *port = address.substr(colon + 1);
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  // Digits and length are checked before std::stoul, so it cannot throw: "70000" passes both and
  // fails the range, while "0" is accepted.
  return !port->empty() && std::all_of(port->begin(), port->end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         port->size() <= 5 && std::stoul(*port) <= 65535;
}

MHD_Daemon* StartDaemon(unsigned flags, uint16_t port, const sockaddr* address, const MonitoringServer* server) {
  flags |= MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO;
  if (address)
    return MHD_start_daemon(flags, port, nullptr, nullptr, &HandleRequest, const_cast<MonitoringServer*>(server),
                            MHD_OPTION_SOCK_ADDR, address, MHD_OPTION_END);
  return MHD_start_daemon(flags, port, nullptr, nullptr, &HandleRequest, const_cast<MonitoringServer*>(server),
                          MHD_OPTION_END);
}

}  // namespace

std::string AveragesJson(const StatisticValues& values) {
  nlohmann::json answer = nlohmann::json::object();
  for (const auto& [type, counts] : values) {
    if (counts.empty()) continue;
    nlohmann::json averages = nlohmann::json::object();
    for (int n : kTimeInterval) {
      // A short history is averaged over what there is: counts {30, 20, 10} give 30 for "1" and 60
      // / 3 = 20 for both "5" and "15". Empty histories were skipped above, so m is at least 1.
      int m = std::min<int>(n, static_cast<int>(counts.size()));
      averages[std::to_string(n)] = SumIntSliceTillPos(counts, m - 1) / m;
    }
    answer[type] = averages;
  }
  return answer.dump();
}

MonitoringServer::MonitoringServer(std::string port, DataReceiver& receiver,
                                   std::chrono::milliseconds sample_interval)
    : port_(std::move(port)),
      sample_interval_(sample_interval),
      statisticUser_(std::make_shared<SimpleStatisticsUser>()) {
  statisticUser_->SetDataReceiver(receiver);
  Listen();
  Start([this](std::stop_token stop) { Sampler(stop); });
}

// Both users of the members end here, before the members are destroyed: the sampler loop first,
// then the daemon, whose threads call Answer().
MonitoringServer::~MonitoringServer() {
  StopLoop();
  if (daemon_) MHD_stop_daemon(daemon_);
}

void MonitoringServer::Stop() {
  if (StopLoop()) GetLogger().Debug("MonitoringServer stopped");
}

void MonitoringServer::Listen() {
  std::string host, port;
  if (SplitHostPort(port_, &host, &port)) {
    auto number = static_cast<uint16_t>(std::stoul(port));
    if (host.empty()) {
      // Every interface: both address families where the system has IPv6, else IPv4 alone.
      daemon_ = StartDaemon(MHD_USE_DUAL_STACK, number, nullptr, this);
      if (!daemon_) daemon_ = StartDaemon(0, number, nullptr, this);
    } else {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
      addrinfo* found = nullptr;
      if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
        // The first address that can be bound wins, so a name resolving to several addresses is
        // served on one of them.
        for (addrinfo* a = found; a && !daemon_; a = a->ai_next)
          daemon_ = StartDaemon(a->ai_family == AF_INET6 ? MHD_USE_IPv6 : 0, number, a->ai_addr, this);
        freeaddrinfo(found);
      }
    }
  }
  // Reached alike by a malformed address, a failed lookup and a failed bind.
  if (!daemon_) GetLogger().Error("MonitoringServer could not listen on ", port_);
}

int MonitoringServer::BoundPort() const {
  if (!daemon_) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : 0;
}

void MonitoringServer::Sampler(std::stop_token stop) {
  std::mutex wait_mu;
  std::condition_variable_any wake;
  std::unique_lock lock(wait_mu);
  // Each wait counts the whole interval afresh; only the stop request cuts it short.
  for (;;) {
    // The predicate is never true, so a spurious wake-up goes back to waiting. The mutex guards no
    // data; the wait merely requires one.
    wake.wait_for(lock, stop, sample_interval_, [] { return false; });
    if (stop.stop_requested()) return;
    TakeSamples();
  }
}

void MonitoringServer::TakeSamples() {
  for (const std::string& type : statisticUser_->GetDataTypes()) {
    std::optional<StatisticsWindow> window = statisticUser_->GetData(type);
    // A type without a window gets no zero entry, so its older counts keep their places.
    if (!window) continue;
    // Locked per type and only after the window is fetched, so a request in between can see new
    // counts for some types and older ones for others.
    std::lock_guard lock(mu_);
    std::vector<std::int64_t>& counts = statisticValues_[type];
    counts.insert(counts.begin(), window->data.Queries);
    if (counts.size() > kKeptSamples) counts.resize(kKeptSamples);
  }
}

std::string MonitoringServer::Answer() const {
  std::lock_guard lock(mu_);
  return AveragesJson(statisticValues_);
}

// The first non-empty port and its timings are final; later arguments are ignored. An endpoint
// that failed to bind is still returned and is not retried.
MonitoringServer* StartMonitoringServer(const std::string& port, const Timings& timings) {
  static std::mutex mu;
  static std::unique_ptr<MonitoringServer> server;
  std::lock_guard lock(mu);
  if (!server && !port.empty())
    server = std::make_unique<MonitoringServer>(port, NewCmdStatisticReceiver(), timings.statistics_sample);
  return server.get();
}

}  // namespace metrivane
