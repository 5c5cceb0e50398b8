// The result thread: takes result texts from the result queue, turns each into a check result
// and puts it on a list that the core's thread empties at every check-reaper event.  The list
// and the queue of log lines written on this thread are the only points where the threads meet.
#include "module.h"
#include "result_text.h"

#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include <sentrel/events.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebstructs.h>

#include <taskloom/gearman_utils.h>
#include <taskloom/job.h>
#include <taskloom/logging.h>
#include <taskloom/tl_crypt.h>
#include <taskloom/utils.h>

pthread_t result_thr[TLM_MAX_RESULT_THREADS];
int result_threads_running = 0;
objectlist *tlm_result_list = nullptr;
pthread_mutex_t tlm_result_list_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// The wait for work ends this often so a stop request is seen without cancelling the thread.
constexpr int kWorkWaitMs = 500;

std::atomic<bool> stop_requested{false};

pthread_t core_thread;
pthread_mutex_t log_lines_mutex = PTHREAD_MUTEX_INITIALIZER;
std::vector<std::string> *log_lines = nullptr;

// Waits up to seconds, in short steps so a stop request ends it.
void pause_unless_stopped(int seconds) {
  for (int i = 0; i < seconds * 10 && !stop_requested; ++i) usleep(100000);
}

}  // namespace

void tlm_remember_core_thread(void) { core_thread = pthread_self(); }

int tlm_queue_foreign_log_line(const char *text) {
  if (pthread_equal(pthread_self(), core_thread)) return 0;
  pthread_mutex_lock(&log_lines_mutex);
  if (log_lines == nullptr) log_lines = new std::vector<std::string>();
  log_lines->emplace_back(text);
  pthread_mutex_unlock(&log_lines_mutex);
  return 1;
}

void tlm_drain_log_lines(void) {
  pthread_mutex_lock(&log_lines_mutex);
  std::vector<std::string> *lines = log_lines;
  log_lines = nullptr;
  pthread_mutex_unlock(&log_lines_mutex);
  if (lines == nullptr) return;
  for (const std::string &line : *lines) write_core_log(line.c_str());
  delete lines;
}

void tlm_free_result(check_result *cr) {
  free_check_result(cr);
  // The source text is the module's own: the core frees only the texts it knows.
  free(cr->source);
  free(cr);
}

void tlm_add_result_to_list(check_result *result) {
  pthread_mutex_lock(&tlm_result_list_mutex);
  prepend_object_to_objectlist(&tlm_result_list, result);
  pthread_mutex_unlock(&tlm_result_list_mutex);
}

int set_worker(gearman_worker_st *worker) {
  if (create_worker(tlm_opt->servers, worker) != 0) return 1;
  if (tlm_opt->result_queue == nullptr) {
    tl_log(TL_LOG_ERROR, "got no result queue!\n");
    free_worker(worker);
    return 1;
  }
  tl_log(TL_LOG_DEBUG, "started result_worker thread for queue: %s\n", tlm_opt->result_queue);
  if (worker_add_function(worker, tlm_opt->result_queue, get_results) != 0 ||
      worker_add_function(worker, "dummy", dummy) != 0) {
    free_worker(worker);
    return 1;
  }
  gearman_worker_set_timeout(worker, kWorkWaitMs);
  return 0;
}

// A new worker on *worker, retried each second until it stands or a stop is asked for; false
// when stopped without one.
static bool make_worker(gearman_worker_st *worker) {
  while (!stop_requested) {
    if (set_worker(worker) == 0) return true;
    pause_unless_stopped(1);
  }
  return false;
}

void *result_worker(void *count) {
  tl_log(TL_LOG_TRACE, "worker %d started\n", *static_cast<int *>(count));
  gearman_worker_st worker;
  if (!make_worker(&worker)) return nullptr;
  while (!stop_requested) {
    gearman_return_t ret = gearman_worker_work(&worker);
    if (ret == GEARMAN_SUCCESS || ret == GEARMAN_TIMEOUT || ret == GEARMAN_IO_WAIT) continue;
    if (ret != GEARMAN_NO_JOBS && ret != GEARMAN_NO_ACTIVE_FDS) {
      tl_log(TL_LOG_ERROR, "worker error: %s\n", gearman_worker_error(&worker));
      gearman_job_free_all(&worker);
      pause_unless_stopped(1);
    }
    // Start over on a new worker: the job server went away or the worker is in error.
    gearman_worker_unregister_all(&worker);
    gearman_worker_remove_servers(&worker);
    free_worker(&worker);
    if (!make_worker(&worker)) return nullptr;
  }
  gearman_worker_unregister_all(&worker);
  gearman_worker_remove_servers(&worker);
  free_worker(&worker);
  tl_log(TL_LOG_DEBUG, "worker thread finished\n");
  return nullptr;
}

void stop_result_threads(void) {
  stop_requested = true;
  for (int i = 0; i < result_threads_running; ++i) pthread_join(result_thr[i], nullptr);
  result_threads_running = 0;
  stop_requested = false;
}

void drop_waiting_results(void) {
  pthread_mutex_lock(&tlm_result_list_mutex);
  objectlist *node = tlm_result_list;
  tlm_result_list = nullptr;
  pthread_mutex_unlock(&tlm_result_list_mutex);
  while (node != nullptr) {
    objectlist *next = node->next;
    auto *cr = static_cast<check_result *>(node->object_ptr);
    tlm_free_result(cr);
    free(node);
    node = next;
  }
}

void *get_results(gearman_job_st *job, void *, size_t *result_size, gearman_return_t *ret_ptr) {
  *result_size = 0;
  *ret_ptr = GEARMAN_SUCCESS;
  struct timeval now;
  gettimeofday(&now, nullptr);
  size_t size = gearman_job_workload_size(job);
  std::string payload(static_cast<const char *>(gearman_job_workload(job)), size);
  tl_log(TL_LOG_TRACE, "got result %s\n", gearman_job_handle(job));
  tl_log(TL_LOG_TRACE, "%d +++>\n%s\n<+++\n", (int)size, payload.c_str());

  int mode = tlm_opt->transport_mode;
  if (mode == TL_TRANSPORT_AES && tlm_opt->accept_clear_results) mode = TL_TRANSPORT_AES_OR_CLEAR;
  std::vector<char> text(payload.size() + 1, '\0');
  int length = tlm_decrypt(text.data(), payload.c_str(), mode);
  if (length <= 0) {
    *ret_ptr = GEARMAN_WORK_FAIL;
    return nullptr;
  }
  tl_log(TL_LOG_TRACE, "%d --->\n%s\n<---\n", length, text.data());

  auto *cr = static_cast<check_result *>(tl_calloc(1, sizeof(check_result)));
  init_check_result(cr);
  cr->scheduled_check = 1;
  cr->reschedule_check = 1;
  cr->output_file = nullptr;
  cr->output_file_fp = nullptr;
  cr->engine = &taskloom_check_engine;
  cr->check_type = CHECK_TYPE_ACTIVE;
  if (tlm_read_result_text(text.data(), cr, &now) != 0) {
    tl_log(TL_LOG_ERROR, "discarded invalid job (%s), check your encryption settings\n",
           gearman_job_handle(job));
    tlm_free_result(cr);
    *ret_ptr = GEARMAN_WORK_FAIL;
    return nullptr;
  }

  if (cr->service_description)
    tl_log(TL_LOG_DEBUG, "service job completed: %s %s: %d\n", cr->host_name,
           cr->service_description, cr->return_code);
  else
    tl_log(TL_LOG_DEBUG, "host job completed: %s: %d\n", cr->host_name, cr->return_code);
  tlm_add_result_to_list(cr);
  return nullptr;
}

int handle_timed_events(int callback_type, void *data) {
  if (callback_type != NEBCALLBACK_TIMED_EVENT_DATA || data == nullptr) return -1;
  // Lines the result thread wrote since the last event reach the core's log on its own thread.
  tlm_drain_log_lines();
  auto *rec = static_cast<nebstruct_timed_event_data *>(data);
  if (rec->event_type != EVENT_CHECK_REAPER) return 0;
  tl_log(TL_LOG_TRACE, "handle_timed_events(%i, data)\n", callback_type);
  pthread_mutex_lock(&tlm_result_list_mutex);
  objectlist *node = tlm_result_list;
  while (node != nullptr) {
    objectlist *next = node->next;
    auto *cr = static_cast<check_result *>(node->object_ptr);
    process_check_result(cr);
    tlm_free_result(cr);
    free(node);
    node = next;
  }
  tlm_result_list = nullptr;
  pthread_mutex_unlock(&tlm_result_list_mutex);
  return 0;
}
