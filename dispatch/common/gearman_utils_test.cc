// Job submission through a real gearmand on 127.0.0.1, read back by the `gearman` command-line
// tool and by a worker of our own.
#include <taskloom/gearman_utils.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <taskloom/logging.h>
#include <taskloom/options.h>
#include "testsupport/gearmand_fixture.h"
#include <taskloom/tl_crypt.h>

namespace {

using taskloom_test::AdminStatus;
using taskloom_test::FetchOneJob;
using taskloom_test::Gearmand;
using taskloom_test::SubmitBackgroundJob;

// Runs submissions against a gearmand started for each test and checks the return code, the
// captured log text and the jobs that come out at the other end. Submit goes through
// add_job_to_queue with one retry; TakeJobs or FetchOneJob collects the result and Decode turns
// the payload back into text. The client, key, clock and loss counter are process-wide, so SetUp
// sets them afresh, and tests of the loss reports move time by assigning fake_now.
time_t fake_now = 0;
time_t FakeClock() { return fake_now; }

// Holds copies, because the job's own memory belongs to the library and is not kept after the
// worker function returns.
struct Received {
  std::string unique, payload;
};

// The context is the vector that TakeJobs registered. The payload is built from pointer and size,
// as a workload carries no terminator.
void* Record(gearman_job_st* job, void* context, size_t* size, gearman_return_t* ret) {
  auto* got = static_cast<std::vector<Received>*>(context);
  got->push_back({gearman_job_unique(job),
                  std::string(static_cast<const char*>(gearman_job_workload(job)),
                              gearman_job_workload_size(job))});
  *size = 0;
  *ret = GEARMAN_SUCCESS;
  return nullptr;
}

class TlGearmanUtilsTest : public ::testing::Test {
 protected:
  // The order matters: the address exists only once the server runs, and create_client ends the
  // process if the parsed options hold no server.
  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << server_.error();
    opt_ = tlm_new_options();
    opt_->logmode = TL_LOGMODE_TOOLS;
    tlm_opt = opt_;
    std::string token = "server=" + server_.address();
    parse_args_line(opt_, token.data(), 0);
    ASSERT_EQ(create_client(opt_->servers, &client_), 0);
    // The fixed payload in OutsideClientJobIsReadByOurWorker was made with this key, so the two
    // change together.
    tlm_aes_init("0123456789abcdef0123456789abcdef");
    // The counter outlives a test, and a leftover value would suppress the first loss report of
    // the next one.
    tlm_con_errors = 0;
    tl_set_clock(FakeClock);
    fake_now = 1000;
  }
  void TearDown() override {
    free_client(&client_);
    tlm_free_opt(opt_);
    tlm_crypt_clear();
    // Null puts the system clock back for tests outside this fixture.
    tl_set_clock(nullptr);
  }
  int Submit(const std::string& queue, const char* uniq, const std::string& text,
             int priority = TL_PRIORITY_NORMAL, int mode = TL_TRANSPORT_AES, int send_now = 1) {
    // The 1 is the retry count: a failing submission makes two attempts but counts as one lost
    // job.
    return add_job_to_queue(&client_, opt_->servers, queue.c_str(), uniq, text.c_str(), priority,
                            1, mode, send_now);
  }
  // Logged errors (tools mode writes bare messages) of one submission.
  std::string SubmitLogged(const std::string& queue, int* rc, int priority = TL_PRIORITY_NORMAL) {
    testing::internal::CaptureStdout();
    *rc = Submit(queue, nullptr, "type=host\n", priority);
    return testing::internal::GetCapturedStdout();
  }
  // Takes every job waiting on `queue` with a worker of our own.
  std::vector<Received> TakeJobs(const std::string& queue) {
    std::vector<Received> got;
    gearman_worker_st worker;
    EXPECT_EQ(create_worker(opt_->servers, &worker), 0);
    // Registered through the library directly, because worker_add_function passes no context and
    // Record needs the vector.
    gearman_worker_add_function(&worker, queue.c_str(), 0, Record, &got);
    // Each call to work handles one job; after 500 ms without one it returns something other than
    // success, which ends the loop.
    gearman_worker_set_timeout(&worker, 500);
    while (gearman_worker_work(&worker) == GEARMAN_SUCCESS) {
    }
    free_worker(&worker);
    return got;
  }
  std::string Decode(const std::string& payload, int mode = TL_TRANSPORT_AES) {
    // The zero-filled buffer has one byte more than the payload, and the returned string ends at
    // the first zero byte.
    std::vector<char> out(payload.size() + 1);
    tlm_decrypt(out.data(), payload.c_str(), mode);
    return out.data();
  }
  Gearmand server_;
  tlm_options* opt_ = nullptr;
  gearman_client_st client_;
};

TEST_F(TlGearmanUtilsTest, OutsideWorkerReceivesThePayload) {
  // The trailing newlines are part of the check: they must come back exactly as they were sent.
  const std::string text = "type=service\nhost_name=web01\nservice_description=HTTP\n\n\n";
  ASSERT_EQ(Submit("service", "web01-HTTP", text), 0);
  auto fetched = FetchOneJob(server_, "service");
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(Decode(fetched.out), text);

  ASSERT_EQ(Submit("host", nullptr, "type=host\n", TL_PRIORITY_NORMAL, TL_TRANSPORT_BASE64), 0);
  fetched = FetchOneJob(server_, "host");
  EXPECT_EQ(fetched.out, "dHlwZT1ob3N0Cg==");
}

TEST_F(TlGearmanUtilsTest, OutsideClientJobIsReadByOurWorker) {
  // The agreed payload of "type=host\n" under the test key, sent by the command-line client.
  auto sent = SubmitBackgroundJob(server_, "host", "1YBrrW9Y688KcrZ8oCXEXQ==");
  ASSERT_EQ(sent.status, 0) << sent.err;
  auto jobs = TakeJobs("host");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(Decode(jobs[0].payload), "type=host\n");
}

TEST_F(TlGearmanUtilsTest, PrioritiesOrderTheQueue) {
  // Submitted from lowest to highest, so plain arrival order would give the reverse of what is
  // expected.
  ASSERT_EQ(Submit("prio", nullptr, "low", TL_PRIORITY_LOW), 0);
  ASSERT_EQ(Submit("prio", nullptr, "normal", TL_PRIORITY_NORMAL), 0);
  ASSERT_EQ(Submit("prio", nullptr, "high", TL_PRIORITY_HIGH), 0);
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) order.push_back(Decode(FetchOneJob(server_, "prio").out));
  EXPECT_EQ(order, (std::vector<std::string>{"high", "normal", "low"}));
}

TEST_F(TlGearmanUtilsTest, UniqueIdsLongerThan63AreHashed) {
  std::string id63(63, 'u'), id64(64, 'v');
  ASSERT_EQ(Submit("uniq", id63.c_str(), "a"), 0);
  ASSERT_EQ(Submit("uniq", id64.c_str(), "b"), 0);
  auto jobs = TakeJobs("uniq");
  ASSERT_EQ(jobs.size(), 2u);
  std::vector<std::string> ids = {jobs[0].unique, jobs[1].unique};
  char* md5 = md5sum(id64.c_str());
  // Both orders are accepted, since the test is about the ids and not about which job is delivered
  // first.
  EXPECT_TRUE((ids == std::vector<std::string>{id63, md5}) ||
              (ids == std::vector<std::string>{md5, id63}));
  EXPECT_EQ(strlen(md5), 32u);
  free(md5);
}

TEST_F(TlGearmanUtilsTest, QueueNameLimit) {
  std::string q63(63, 'q'), q64(64, 'q');
  int rc = -1;
  EXPECT_EQ(SubmitLogged(q63, &rc), "");
  EXPECT_EQ(rc, 0);
  // Refused before the server is asked, and not counted as a lost job.
  server_.Kill();
  // With the server dead, an attempt to send would add a loss report to the log. The exact match
  // shows that the long name returned before that.
  EXPECT_EQ(SubmitLogged(q64, &rc), "queue name too long: '" + q64 + "'\n");
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(tlm_con_errors, 0);
}

TEST_F(TlGearmanUtilsTest, SendLaterLeavesWithTheNextSend) {
  ASSERT_EQ(Submit("later", nullptr, "first", TL_PRIORITY_NORMAL, TL_TRANSPORT_AES, 0), 0);
  // The server does not know the queue yet, so the first task is still held by the client.
  EXPECT_EQ(AdminStatus(server_).find("later\t"), std::string::npos);
  ASSERT_EQ(Submit("later", nullptr, "second"), 0);
  auto jobs = TakeJobs("later");
  ASSERT_EQ(jobs.size(), 2u);
  std::vector<std::string> texts = {Decode(jobs[0].payload), Decode(jobs[1].payload)};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
}

TEST_F(TlGearmanUtilsTest, WrongPriorityCountsAsLost) {
  int rc = -1;
  // 4 is one above TL_PRIORITY_HIGH. Both attempts are refused for the same reason, yet the loss
  // is counted once.
  std::string log = SubmitLogged("prio", &rc, 4);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(log.find("add_job_to_queue() wrong priority: 4\n"), 0u) << log;
  EXPECT_NE(log.find("sending job to gearmand failed: "), std::string::npos) << log;
  EXPECT_EQ(tlm_con_errors, 1);
}

TEST_F(TlGearmanUtilsTest, LostJobsAreReportedOnceAMinute) {
  server_.Kill();
  // Reports are due 60 seconds after the last one written, not after the last loss. The one at
  // 1060 follows 1000 and counts the three losses before it; 1100 is only 40 seconds later and
  // stays silent; 1120 is 60 after 1060 and counts five. The sixth loss is in the counter but not
  // in that message.
  struct Step {
    time_t now;
    bool reported;
    int lost_before;  // count in the message, when one is written
  } steps[] = {{1000, true, 0}, {1030, false, 0}, {1059, false, 0},
               {1060, true, 3}, {1100, false, 0}, {1120, true, 5}};
  for (const Step& s : steps) {
    fake_now = s.now;
    int rc = -1;
    std::string log = SubmitLogged("service", &rc);
    EXPECT_EQ(rc, 1) << s.now;
    if (!s.reported) {
      EXPECT_EQ(log, "") << s.now;
    } else if (s.lost_before == 0) {
      EXPECT_TRUE(log.rfind("sending job to gearmand failed: ", 0) == 0 &&
                  log.find("lost jobs") == std::string::npos)
          << log;
    } else {
      EXPECT_NE(log.find("(" + std::to_string(s.lost_before) + " lost jobs so far)\n"),
                std::string::npos)
          << s.now << ": " << log;
    }
  }
  EXPECT_EQ(tlm_con_errors, 6);

  // The first success resets the count; the next loss is reported at once again.
  ASSERT_TRUE(server_.Restart()) << server_.error();
  int rc = -1;
  EXPECT_EQ(SubmitLogged("service", &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(tlm_con_errors, 0);
  server_.Kill();
  // Only one second after the report at 1120, so the interval alone would keep this loss silent.
  // It is logged because the success in between set the counter to zero, which also explains why
  // no count appears.
  fake_now = 1121;
  std::string log = SubmitLogged("service", &rc);
  EXPECT_EQ(log.rfind("sending job to gearmand failed: ", 0), 0u) << log;
  EXPECT_EQ(log.find("lost jobs"), std::string::npos) << log;
}

TEST_F(TlGearmanUtilsTest, RetryReachesARestartedServer) {
  // The client's connection is broken by the restart; the retry over a new client gets through.
  ASSERT_EQ(Submit("service", nullptr, "one"), 0);
  server_.Kill();
  ASSERT_TRUE(server_.Restart()) << server_.error();
  EXPECT_EQ(Submit("service", nullptr, "two"), 0);
  // The retry rebuilt the client in the same storage, so its role pointer must not have changed.
  EXPECT_EQ(current_client, &client_);
  auto jobs = TakeJobs("service");
  // The job "one" went with the killed server, so only the retried job is left to take.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(Decode(jobs[0].payload), "two");
}

// The retry submits the same hashed id as the first attempt (an address sanitizer build also
// shows that the id is still alive when the retry uses it).
TEST_F(TlGearmanUtilsTest, RetrySendsTheHashedUniqueId) {
  // This first job opens the connection that the restart then breaks; without it the next
  // submission would have nothing to retry.
  ASSERT_EQ(Submit("uniq_retry", nullptr, "before the restart"), 0);
  server_.Kill();
  ASSERT_TRUE(server_.Restart()) << server_.error();
  std::string id64(64, 'w');
  // The trace lines are the only view of what each attempt passes on, so the log level is raised
  // for this one call.
  opt_->debug = 2;
  testing::internal::CaptureStdout();
  int rc = Submit("uniq_retry", id64.c_str(), "after the restart");
  std::string log = testing::internal::GetCapturedStdout();
  opt_->debug = 0;
  EXPECT_EQ(rc, 0);
  char* md5 = md5sum(id64.c_str());
  EXPECT_NE(log.find("add_job_to_queue() retrying... 0\n"), std::string::npos) << log;
  // The numbers are priority 2, retries 0, transport mode 1 and send_now 1. The 0 singles out the
  // second attempt, as the first logs a 1 there.
  EXPECT_NE(log.find(std::string("add_job_to_queue(uniq_retry, ") + md5 + ", 2, 0, 1, 1)\n"),
            std::string::npos)
      << log;
  auto jobs = TakeJobs("uniq_retry");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].unique, md5);
  EXPECT_EQ(Decode(jobs[0].payload), "after the restart");
  free(md5);
}

TEST_F(TlGearmanUtilsTest, DuplicateClientWithoutServers) {
  gearman_client_st dup;
  // No duplicate servers are configured, which create_client would answer by ending the process.
  EXPECT_EQ(create_client_dup(opt_->dupservers, &dup), 0);
  EXPECT_EQ(current_client_dup, &dup);
  EXPECT_EQ(current_client, &client_);
  free_client(&dup);
  EXPECT_EQ(current_client_dup, nullptr);
}

TEST_F(TlGearmanUtilsTest, AdminStatusQuery) {
  ASSERT_EQ(Submit("status_q", nullptr, "x"), 0);
  // Zeroed because the query appends at function_num and never resets it.
  tlm_status_server status = {};
  char *error = nullptr, *version = nullptr;
  EXPECT_EQ(get_gearman_server_data(&status, &error, &version, "127.0.0.1", server_.port()), 0);
  EXPECT_EQ(error, nullptr) << error;
  ASSERT_NE(version, nullptr);
  EXPECT_NE(std::string(version).size(), 0u);
  bool found = false;
  for (int i = 0; i < status.function_num; ++i) {
    if (strcmp(status.function[i]->name, "status_q") == 0) {
      found = true;
      EXPECT_EQ(status.function[i]->total, 1);
      // No worker has taken the job, so total 1 minus running 0 leaves 1 waiting.
      EXPECT_EQ(status.function[i]->waiting, 1);
    }
  }
  EXPECT_TRUE(found);
  free_tlm_status_server(&status);
  free(version);
  free(error);

  char *reply = nullptr;
  server_.Kill();
  // The query sets reply and error to null before it connects, so the pointer freed above is not
  // reused and only the new error text needs freeing.
  EXPECT_EQ(send2gearmandadmin("status\n", "127.0.0.1", server_.port(), &reply, &error), 2);
  EXPECT_EQ(std::string(error).rfind("failed to connect to 127.0.0.1:", 0), 0u) << error;
  free(error);
}

}  // namespace
