// livestatus.so: the broker module that serves the running core over the Livestatus
// protocol.
//
// Threads: the module's client threads (server.h) read and parse requests but never touch
// the core's records. Each parsed request is queued for the core's thread and an eventfd,
// registered with the core's I/O broker, wakes it; the core's thread runs every queued
// request against the live tables between its events (the main loop's poll, or the mirror's
// waits, which poll the same broker) and hands each answer back to its client thread. So the
// core's records are only ever read on the thread that writes them, and no lock is held
// while the core works. The counters below are written on that thread only, too.
//
// Life: arguments are read at load; serving starts with the event-loop-start record (the
// core's model is complete then) and stops at the end-of-loop, shutdown or restart record,
// or at unload, whichever comes first.
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <libsentrel/iobroker.h>
#include <sentrel/clock.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/neberrors.h>
#include <sentrel/nebmodules.h>
#include <sentrel/nebstructs.h>

#include "core_tables.h"
#include "module_args.h"
#include "server.h"

#define LS_EXPORT __attribute__((visibility("default")))

// Counters in the order neb callbacks, requests, connections, service checks, host checks,
// forks, log messages. The mirror looks these up by name and overwrites them from its remote
// site, so the module counts into them but computes rates only while nobody else writes.
extern "C" {
LS_EXPORT uint64_t g_counters[7] = {0};
LS_EXPORT uint64_t g_last_counter[7] = {0};
LS_EXPORT double g_counter_rate[7] = {0};
LS_EXPORT int num_cached_log_messages = 0;
LS_EXPORT int last_command_check = 0;
LS_EXPORT int __neb_api_version = CURRENT_NEB_API_VERSION;

int neb_set_module_info(void* handle, int type, char* data);
LS_EXPORT int nebmodule_init(int flags, char* args, void* handle);
LS_EXPORT int nebmodule_deinit(int flags, int reason);
}

namespace {

enum { kNebCallbacks, kRequests, kConnections, kServiceChecks, kHostChecks, kForks, kLogMessages };
constexpr time_t kRateInterval = 10;

struct Job {
  const livestatus::Request* request;
  livestatus::Response response;
  bool done = false;
};

struct Module {
  void* handle = nullptr;
  livestatus::ModuleArgs args;
  livestatus::LogCache log;
  std::vector<livestatus::Table> tables;

  std::unique_ptr<livestatus::Server> server;
  int wake_fd = -1;
  iobroker_set* iobs = nullptr;

  std::mutex mutex;  // guards queue, stopping and every Job's response and done
  std::condition_variable answered;
  std::deque<Job*> queue;
  bool stopping = false;

  uint64_t connections_counted = 0;
  uint64_t rate_base[7] = {0};
  time_t rate_time = 0;
};

Module* g_module = nullptr;

// Client thread: hands the request to the core's thread and waits for its answer.
livestatus::Response HandOver(Module* m, const livestatus::Request& request) {
  Job job{&request, {}, false};
  std::unique_lock<std::mutex> lock(m->mutex);
  if (m->stopping) return {503, "the core is shutting down"};
  m->queue.push_back(&job);
  uint64_t one = 1;
  (void)!write(m->wake_fd, &one, sizeof one);
  m->answered.wait(lock, [&] { return job.done; });
  return std::move(job.response);
}

const livestatus::Table* FindTable(Module* m, const std::string& name) {
  for (const livestatus::Table& t : m->tables)
    if (t.name == name) return &t;
  return nullptr;
}

// Rates over the last interval, unless something else (the mirror) set the counters since.
void UpdateRates(Module* m) {
  time_t now = sl_time();
  if (m->rate_time == 0) {
    m->rate_time = now;
    std::memcpy(m->rate_base, g_last_counter, sizeof m->rate_base);
    return;
  }
  if (now - m->rate_time < kRateInterval) return;
  bool ours = std::memcmp(m->rate_base, g_last_counter, sizeof m->rate_base) == 0;
  for (int i = 0; i < 7; i++) {
    if (ours && g_counters[i] >= g_last_counter[i])
      g_counter_rate[i] = static_cast<double>(g_counters[i] - g_last_counter[i]) / static_cast<double>(now - m->rate_time);
    g_last_counter[i] = g_counters[i];
  }
  std::memcpy(m->rate_base, g_last_counter, sizeof m->rate_base);
  m->rate_time = now;
}

// Core's thread, from the I/O broker: answers every queued request.
int OnWake(int fd, int, void* arg) {
  Module* m = static_cast<Module*>(arg);
  uint64_t count;
  (void)!read(fd, &count, sizeof count);
  uint64_t accepted = m->server ? m->server->connections() : 0;
  g_counters[kConnections] += accepted - m->connections_counted;
  m->connections_counted = accepted;
  for (;;) {
    Job* job;
    {
      std::lock_guard<std::mutex> lock(m->mutex);
      if (m->queue.empty()) break;
      job = m->queue.front();
      m->queue.pop_front();
    }
    g_counters[kRequests]++;
    UpdateRates(m);
    const livestatus::Request& r = *job->request;
    if (m->args.debug) sl_log(NSLOG_INFO_MESSAGE, "livestatus: GET %s\n", r.table.c_str());
    const livestatus::Table* table = FindTable(m, r.table);
    livestatus::Response response = table ? livestatus::Execute(r, *table) : livestatus::NoSuchTable(r.table);
    std::lock_guard<std::mutex> lock(m->mutex);
    job->response = std::move(response);
    job->done = true;
    m->answered.notify_all();
  }
  return 0;
}

void StartServing(Module* m) {
  if (m->server) return;
  if (!zurize_iobs) {
    sl_log(NSLOG_RUNTIME_ERROR, "livestatus: the core has no I/O broker to hand requests to; not serving %s\n",
           m->args.socket.c_str());
    return;
  }
  m->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m->wake_fd < 0 || iobroker_register(zurize_iobs, m->wake_fd, m, OnWake) != 0) {
    sl_log(NSLOG_RUNTIME_ERROR, "livestatus: cannot watch for requests: %s\n", std::strerror(errno));
    if (m->wake_fd >= 0) close(m->wake_fd);
    m->wake_fd = -1;
    return;
  }
  m->iobs = zurize_iobs;
  {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->stopping = false;
  }
  m->server = std::make_unique<livestatus::Server>(m->args.socket, m->args.client_threads,
                                                   [m](const livestatus::Request& r, const std::string&) { return HandOver(m, r); });
  m->connections_counted = 0;
  std::string error;
  if (!m->server->Start(&error)) {
    sl_log(NSLOG_RUNTIME_ERROR, "livestatus: %s\n", error.c_str());
    m->server.reset();
    iobroker_unregister(m->iobs, m->wake_fd);
    close(m->wake_fd);
    m->wake_fd = -1;
    return;
  }
  sl_log(NSLOG_INFO_MESSAGE, "livestatus: serving %s with %d client threads\n", m->args.socket.c_str(),
         m->args.client_threads);
}

// Core's thread. Requests still waiting are refused, so no client thread waits on a core
// that no longer answers, and then the threads are joined.
void StopServing(Module* m) {
  if (!m->server) return;
  {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->stopping = true;
    for (Job* job : m->queue) {
      job->response = {503, "the core is shutting down"};
      job->done = true;
    }
    m->queue.clear();
    m->answered.notify_all();
  }
  m->server->Stop();
  m->server.reset();
  iobroker_unregister(m->iobs, m->wake_fd);
  close(m->wake_fd);
  m->wake_fd = -1;
  m->iobs = nullptr;
}

int OnProcess(int, void* data) {
  g_counters[kNebCallbacks]++;
  auto* d = static_cast<nebstruct_process_data*>(data);
  if (!g_module) return 0;
  if (d->type == NEBTYPE_PROCESS_EVENTLOOPSTART) StartServing(g_module);
  else if (d->type == NEBTYPE_PROCESS_EVENTLOOPEND || d->type == NEBTYPE_PROCESS_SHUTDOWN ||
           d->type == NEBTYPE_PROCESS_RESTART)
    StopServing(g_module);
  return 0;
}

int OnLog(int, void* data) {
  g_counters[kNebCallbacks]++;
  auto* d = static_cast<nebstruct_log_data*>(data);
  if (!g_module || d->type != NEBTYPE_LOG_DATA) return 0;
  g_counters[kLogMessages]++;
  if (g_module->log.Add(d->entry_time, static_cast<unsigned long>(d->data_type), d->data)) num_cached_log_messages++;
  return 0;
}

int OnServiceCheck(int, void* data) {
  g_counters[kNebCallbacks]++;
  if (static_cast<nebstruct_service_check_data*>(data)->type == NEBTYPE_SERVICECHECK_PROCESSED)
    g_counters[kServiceChecks]++;
  return 0;
}

int OnHostCheck(int, void* data) {
  g_counters[kNebCallbacks]++;
  if (static_cast<nebstruct_host_check_data*>(data)->type == NEBTYPE_HOSTCHECK_PROCESSED) g_counters[kHostChecks]++;
  return 0;
}

struct Registration {
  int kind;
  int (*callback)(int, void*);
};
constexpr Registration kCallbacks[] = {
    {NEBCALLBACK_PROCESS_DATA, OnProcess},
    {NEBCALLBACK_LOG_DATA, OnLog},
    {NEBCALLBACK_SERVICE_CHECK_DATA, OnServiceCheck},
    {NEBCALLBACK_HOST_CHECK_DATA, OnHostCheck},
};

}  // namespace

int nebmodule_init(int, char* args, void* handle) {
  auto m = std::make_unique<Module>();
  std::string error;
  if (!livestatus::ParseModuleArgs(args ? args : "", &m->args, &error)) {
    sl_log(NSLOG_CONFIG_ERROR, "livestatus: %s\n", error.c_str());
    return 1;
  }
  m->handle = handle;
  m->tables = livestatus::MakeCoreTables(&m->log);
  neb_set_module_info(handle, NEBMODULE_MODINFO_TITLE, const_cast<char*>("livestatus"));
  neb_set_module_info(handle, NEBMODULE_MODINFO_DESC,
                      const_cast<char*>("Serves the running core over the Livestatus protocol"));
  g_module = m.release();
  for (const Registration& r : kCallbacks) {
    if (neb_register_callback(r.kind, handle, 0, r.callback) != NEB_OK) {
      sl_log(NSLOG_RUNTIME_ERROR, "livestatus: cannot register for broker records of kind %d\n", r.kind);
      for (const Registration& undo : kCallbacks) neb_deregister_callback(undo.kind, undo.callback);
      delete g_module;
      g_module = nullptr;
      return 1;
    }
  }
  return 0;
}

int nebmodule_deinit(int, int) {
  if (!g_module) return 0;
  StopServing(g_module);
  for (const Registration& r : kCallbacks) neb_deregister_callback(r.kind, r.callback);
  delete g_module;
  g_module = nullptr;
  return 0;
}
