// Job-server client: clients, workers, background job submission with one retry and lost-job
// counting, and the administrative status query.
#include <taskloom/gearman_utils.h>

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <taskloom/logging.h>
#include <taskloom/tl_crypt.h>
#include <taskloom/utils.h>

// Turns job texts into background tasks on a gearmand server and, separately, asks a server for
// its queue status over a plain socket. add_job_to_queue encodes the text and adds a task to the
// client; run_submission sends it and, on failure, rebuilds the client in place and calls
// add_job_to_queue again until the retries run out. Only then does the job count as lost in
// tlm_con_errors, which the next success sets back to zero. The status query shares none of this
// state: get_gearman_server_data sends its commands through send2gearmandadmin and parses the
// reply.
gearman_client_st *current_client = nullptr;
gearman_client_st *current_client_dup = nullptr;
int tlm_con_errors = 0;
time_t tlm_error_time = 0;

namespace {

time_t system_clock() { return time(nullptr); }
// Time source for the lost-job reports; tl_set_clock replaces it, and a null clock brings the
// system clock back.
tl_clock_fn clock_now = system_clock;

const int kAdminReplyMax = 65535;

// Builds a client over the list into the caller's storage; an empty list gives a client
// without servers.  Does not touch current_client / current_client_dup, so a client rebuilt
// after a failed submission keeps its role.
int build_client(tlm_server **servers, gearman_client_st *client) {
  // With SIGPIPE ignored, a write to a connection the server has closed comes back as an error
  // that can be retried; the default action would end the process. The setting holds for the whole
  // process.
  signal(SIGPIPE, SIG_IGN);
  if (gearman_client_create(client) == nullptr) {
    tl_log(TL_LOG_ERROR, "Memory allocation failure on client creation\n");
    return 1;
  }
  for (int i = 0; servers[i] != nullptr; ++i) {
    if (gearman_client_add_server(client, servers[i]->host, servers[i]->port) != GEARMAN_SUCCESS) {
      tl_log(TL_LOG_ERROR, "client error: %s\n", gearman_client_error(client));
      return 1;
    }
  }
  return 0;
}

// Only attaches the task to the client; nothing is sent before gearman_client_run_tasks. A
// priority out of range gives null and leaves *ret as it was, and run_submission takes the null
// task as a failure.
gearman_task_st *add_background_task(gearman_client_st *client, int priority, const char *queue,
                                     const char *uniq, const char *payload, size_t length,
                                     gearman_return_t *ret) {
  typedef gearman_task_st *(*AddTask)(gearman_client_st *, gearman_task_st *, void *,
                                      const char *, const char *, const void *, size_t,
                                      gearman_return_t *);
  // Ordered by priority value, which starts at 1: TL_PRIORITY_NORMAL is 2 and picks slot 1, the
  // plain background call. The range check below keeps the index inside the table.
  static const AddTask kByPriority[] = {gearman_client_add_task_low_background,
                                        gearman_client_add_task_background,
                                        gearman_client_add_task_high_background};
  if (priority < TL_PRIORITY_LOW || priority > TL_PRIORITY_HIGH) {
    tl_log(TL_LOG_ERROR, "add_job_to_queue() wrong priority: %d\n", priority);
    return nullptr;
  }
  return kByPriority[priority - 1](client, nullptr, nullptr, queue, uniq, payload, length, ret);
}

// Version 0.14 of the library reported some failures only through its error text.
bool library_reports_errors_in_text() {
  // strtod stops at the first character that cannot belong to the number, so a further ".x" after
  // 0.14 still matches. The exact comparison works because text and literal round to the same
  // double.
  return strtod(gearman_version(), nullptr) == 0.14;
}

// Logs the first loss at once and later ones at most once per interval. With losses at 1000, 1030,
// 1059 and 1060 seconds and an interval of 60, the first and last are logged, the last with "3
// lost jobs so far": the count is raised after the message, so it leaves out the current job.
void report_lost_job(gearman_client_st *client) {
  time_t now = clock_now();
  if (tlm_con_errors == 0) {
    tlm_error_time = now;
    tl_log(TL_LOG_ERROR, "sending job to gearmand failed: %s\n", gearman_client_error(client));
  } else if (now - tlm_error_time >= TL_LOST_JOB_REPORT_INTERVAL) {
    tlm_error_time = now;
    tl_log(TL_LOG_ERROR, "sending job to gearmand failed: %s (%i lost jobs so far)\n",
           gearman_client_error(client), tlm_con_errors);
  }
  tlm_con_errors++;
}

// The new client takes the same storage, so current_client and current_client_dup stay valid.
// free_client would not do here, as it clears those pointers.
void rebuild_client(gearman_client_st *client, tlm_server **servers) {
  gearman_client_free(client);
  build_client(servers, client);
}

}  // namespace

void tl_set_clock(tl_clock_fn clock) { clock_now = clock ? clock : system_clock; }

// An empty server list ends the process here, while create_client_dup accepts one. On success
// current_client keeps the caller's pointer, so the storage must live until free_client.
int create_client(tlm_server **servers, gearman_client_st *client) {
  tl_log(TL_LOG_TRACE, "create_client()\n");
  if (servers[0] == nullptr) {
    tl_log(TL_LOG_ERROR, "create_client() called without servers\n");
    exit(1);
  }
  if (build_client(servers, client) != 0) return 1;
  current_client = client;
  return 0;
}

int create_client_dup(tlm_server **servers, gearman_client_st *client) {
  tl_log(TL_LOG_TRACE, "create_client_dup()\n");
  if (build_client(servers, client) != 0) return 1;
  current_client_dup = client;
  return 0;
}

// The worker is the caller's to release with free_worker, but only after a return of 0.
int create_worker(tlm_server **servers, gearman_worker_st *worker) {
  signal(SIGPIPE, SIG_IGN);
  if (servers[0] == nullptr) {
    tl_log(TL_LOG_ERROR, "create_worker() called without servers\n");
    exit(1);
  }
  if (gearman_worker_create(worker) == nullptr) {
    tl_log(TL_LOG_ERROR, "Memory allocation failure on worker creation\n");
    return 1;
  }
  for (int i = 0; servers[i] != nullptr; ++i) {
    if (gearman_worker_add_server(worker, servers[i]->host, servers[i]->port) != GEARMAN_SUCCESS) {
      tl_log(TL_LOG_ERROR, "worker error: %s\n", gearman_worker_error(worker));
      // A failed call leaves nothing behind: the caller cannot tell a half-made worker apart.
      gearman_worker_free(worker);
      return 1;
    }
  }
  return 0;
}

// The 0 sets no time limit for the job, and the null means that the function receives no context
// pointer.
int worker_add_function(gearman_worker_st *worker, const char *queue, gearman_worker_fn *function) {
  if (gearman_worker_add_function(worker, queue, 0, function, nullptr) != GEARMAN_SUCCESS) {
    tl_log(TL_LOG_ERROR, "worker error: %s\n", gearman_worker_error(worker));
    return 1;
  }
  return 0;
}

// The role pointers are compared by address only, after the client is released, and cleared so
// that no later user finds a freed client through them.
void free_client(gearman_client_st *client) {
  gearman_client_free(client);
  if (client == current_client) current_client = nullptr;
  if (client == current_client_dup) current_client_dup = nullptr;
}

void free_worker(gearman_worker_st *worker) { gearman_worker_free(worker); }

// A job function that succeeds with an empty result; the null return goes with the size of 0.
void *dummy(gearman_job_st *, void *, size_t *result_size, gearman_return_t *ret_ptr) {
  *result_size = 0;
  *ret_ptr = GEARMAN_SUCCESS;
  return nullptr;
}

namespace {

// Runs the client's tasks and judges the submission; retries over a new client, or counts the
// job as lost.
int run_submission(gearman_client_st *client, tlm_server **servers, const char *queue,
                   const char *uniq, const char *text, int priority, int retries,
                   int transport_mode, gearman_task_st *task, gearman_return_t ret) {
  // Sends every task waiting on the client, including those added earlier with send_now other than
  // 1, but the verdict below looks only at the task passed in.
  gearman_return_t run = gearman_client_run_tasks(client);
  // The null check matters when the priority was wrong: there is then no task of this job to run,
  // so the run alone could still report success.
  bool ok = run == GEARMAN_SUCCESS && task != nullptr && gearman_task_return(task) == GEARMAN_SUCCESS;
  if (ok && library_reports_errors_in_text()) {
    const char *error = gearman_client_error(client);
    ok = error == nullptr || *error == '\0';
  }
  // Tasks are released only after gearman_task_return has read this one, and before the client is
  // used again.
  gearman_client_task_free_all(client);
  if (ok) {
    tlm_con_errors = 0;
    tl_log(TL_LOG_TRACE, "add_job_to_queue() finished successfully: %d %d\n", run, ret);
    return 0;
  }
  // With retries at 1 a job gets two attempts: the second call arrives with 0 and, if it fails
  // too, goes on to the loss report. An id hashed on the first attempt is 32 characters long and
  // is not hashed again.
  if (retries > 0) {
    retries--;
    rebuild_client(client, servers);
    tl_log(TL_LOG_TRACE, "add_job_to_queue() retrying... %d\n", retries);
    return add_job_to_queue(client, servers, queue, uniq, text, priority, retries, transport_mode,
                            1);
  }
  // The report must come before the rebuild, because it reads the error text from the client that
  // failed. The rebuild then gives the next submission a new connection.
  report_lost_job(client);
  rebuild_client(client, servers);
  tl_log(TL_LOG_TRACE, "add_job_to_queue() finished with errors: %d %d\n", run, ret);
  return 1;
}

}  // namespace

// Returns 0 when the job was accepted and 1 when it was refused or lost. Any send_now other than 1
// leaves the task on the client for a later run and returns 0 without judging it.
int add_job_to_queue(gearman_client_st *client, tlm_server **servers, const char *queue,
                     const char *uniq, const char *text, int priority, int retries,
                     int transport_mode, int send_now) {
  if (strlen(queue) > TL_QUEUE_NAME_MAX) {
    tl_log(TL_LOG_ERROR, "queue name too long: '%s'\n", queue);
    return 1;
  }
  char *hashed = nullptr;
  // An id of 63 characters is kept and one of 64 becomes its 32-character MD5 text. hashed stays
  // null when nothing was allocated, which free() accepts.
  if (uniq != nullptr && strlen(uniq) > TL_QUEUE_NAME_MAX) uniq = hashed = md5sum(uniq);

  signal(SIGPIPE, SIG_IGN);
  tl_log(TL_LOG_TRACE, "add_job_to_queue(%s, %s, %d, %d, %d, %d)\n", queue,
         uniq ? uniq : "(null)", priority, retries, transport_mode, send_now);
  tl_log(TL_LOG_TRACE, "%d --->%s<---\n", (int)strlen(text), text);

  char *payload = nullptr;
  // tlm_encrypt allocates the payload and returns its length. In Base64 mode the 10 bytes of
  // "type=host\n" become 16 characters.
  int length = tlm_encrypt(&payload, text, transport_mode);
  tl_log(TL_LOG_TRACE, "%d +++>\n%s\n<+++\n", length, payload);

  gearman_return_t ret = GEARMAN_SUCCESS;
  gearman_task_st *task =
      add_background_task(client, priority, queue, uniq, payload, (size_t)length, &ret);
  // The library copies the workload into the task's request, so a task kept for a later send
  // does not depend on this buffer (handing the buffer over would leak the library's copy).
  free(payload);

  int rc = send_now == 1 ? run_submission(client, servers, queue, uniq, text, priority, retries,
                                          transport_mode, task, ret)
                         : 0;
  // The hashed id is what a retry submits again, so it lives until the retry is done.
  free(hashed);
  return rc;
}

// ---- administrative status query -----------------------------------------------------------

int send2gearmandadmin(const char *command, const char *host, int port, char **reply,
                       char **error) {
  *reply = nullptr;
  *error = nullptr;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    tl_asprintf(error, "failed to open socket: %s\n", strerror(errno));
    return 2;
  }
  // Restricting the lookup to IPv4 is what makes the copy of ai_addr into a sockaddr_in below
  // valid.
  struct addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *addr = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &addr) != 0 || addr == nullptr) {
    tl_asprintf(error, "failed to resolve %s\n", host);
    close(fd);
    return 2;
  }
  struct sockaddr_in sa;
  memcpy(&sa, addr->ai_addr, sizeof sa);
  freeaddrinfo(addr);
  // The lookup was given no service, so the port has to be filled in here, in network byte order.
  sa.sin_port = htons((uint16_t)port);
  if (connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
    tl_asprintf(error, "failed to connect to %s:%i - %s\n", host, port, strerror(errno));
    close(fd);
    return 2;
  }
  size_t length = strlen(command);
  // MSG_NOSIGNAL turns a broken connection into an error return without relying on the process's
  // SIGPIPE setting. A partial send counts as a failure.
  if (send(fd, command, length, MSG_NOSIGNAL) != (ssize_t)length) {
    tl_asprintf(error, "failed to send to %s:%i - %s\n", host, port, strerror(errno));
    close(fd);
    return 2;
  }
  char *buf = static_cast<char *>(tl_malloc(kAdminReplyMax + 1));
  ssize_t n;
  // Only an interrupting signal repeats the read. A connection closed without data gives 0 bytes,
  // and the caller gets an empty string with a return of 0.
  do {
    n = recv(fd, buf, kAdminReplyMax, 0);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0) {
    tl_asprintf(error, "error reading from %s:%i - %s\n", host, port, strerror(errno));
    free(buf);
    return 2;
  }
  // The buffer has one byte more than recv may fill, so the terminator fits even after 65535
  // bytes. The caller frees the reply.
  buf[n] = '\0';
  *reply = buf;
  return 0;
}

namespace {

// One "name\ttotal\trunning\tworkers" line; false when a field is missing.
bool parse_status_line(char *line, tlm_status_queue *q) {
  // strsep cuts the line in place and yields null once the fields run out. The name is copied only
  // after all four are found, so a false return leaves nothing to free. "a\t5\t2\t3" gives total
  // 5, running 2, workers 3 and waiting 3.
  char *fields[4];
  char *rest = line;
  for (char *&f : fields) {
    f = strsep(&rest, "\t");
    if (f == nullptr) return false;
  }
  q->name = tl_strdup(fields[0]);
  q->total = atoi(fields[1]);
  q->running = atoi(fields[2]);
  q->workers = atoi(fields[3]);
  q->waiting = q->total - q->running;
  return true;
}

// The array holds pointers, so qsort passes pointers to pointers.
int struct_cmp_by_queue(const void *a, const void *b) {
  const tlm_status_queue *qa = *static_cast<const tlm_status_queue *const *>(a);
  const tlm_status_queue *qb = *static_cast<const tlm_status_queue *const *>(b);
  return strcmp(qa->name, qb->name);
}

}  // namespace

// Adds to the status the caller has initialised. A return of 0 means only that the exchange
// worked: a reply without the closing "." also returns 0, with *error set and the queues read so
// far kept, so callers must look at *error too.
int get_gearman_server_data(tlm_status_server *status, char **error, char **version,
                            const char *host, int port) {
  *version = nullptr;
  char *reply = nullptr;
  int rc = send2gearmandadmin("status\nversion\n", host, port, &reply, error);
  if (rc != 0) return rc;
  bool complete = false;
  // strsep moves rest forward, so reply keeps the start of the buffer for free().
  char *rest = reply;
  char *line;
  while ((line = strsep(&rest, "\n")) != nullptr) {
    if (strcmp(line, ".") == 0) {
      complete = true;
      break;
    }
    tlm_status_queue q = {};
    if (!parse_status_line(line, &q)) break;
    // An idle "dummy" queue is left out. Once the table is full the remaining queues are dropped
    // too, but reading goes on, since the "." and the version line come after them.
    if ((strcmp(q.name, "dummy") == 0 && q.total == 0) || status->function_num >= TLM_LISTSIZE) {
      free(q.name);
      continue;
    }
    tl_log(TL_LOG_DEBUG, "%i: name:%-20s worker:%-5i waiting:%-5i running:%-5i\n",
           status->function_num, q.name, q.workers, q.waiting, q.running);
    tlm_status_queue *copy = static_cast<tlm_status_queue *>(tl_malloc(sizeof q));
    *copy = q;
    status->function[status->function_num++] = copy;
  }
  // The version is the line after the "."; its leading "OK " is skipped and at most 10 characters
  // are kept. If the reply ends at the ".", *version stays null.
  if (complete && (line = strsep(&rest, "\n")) != nullptr) {
    *version = line[0] == 'O' && strlen(line) > 3 ? tl_strndup(line + 3, 10) : tl_strdup(line);
    tl_log(TL_LOG_TRACE, "extracted version: '%s'\n", *version);
  }
  if (!complete) tl_asprintf(error, "got no valid data from %s:%i\n", host, port);
  qsort(status->function, (size_t)status->function_num, sizeof status->function[0],
        struct_cmp_by_queue);
  free(reply);
  return 0;
}

// Releases what the status holds, not the status itself, which belongs to the caller. Zeroed
// counts make a second call do nothing.
void free_tlm_status_server(tlm_status_server *status) {
  for (int i = 0; i < status->function_num; ++i) {
    free(status->function[i]->name);
    free(status->function[i]);
  }
  status->function_num = 0;
  for (int i = 0; i < status->worker_num; ++i) {
    tlm_status_worker *w = status->worker[i];
    free(w->ip);
    free(w->id);
    for (int f = 0; f < w->function_count; ++f) free(w->function[f]);
    free(w);
  }
  status->worker_num = 0;
}
