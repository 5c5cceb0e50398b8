// The result sender through real job servers, read back with the `gearman` command-line tool.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <taskloom/gearman_utils.h>
#include <taskloom/job.h>
#include <taskloom/options.h>
#include "testsupport/gearmand_fixture.h"
#include <taskloom/tl_crypt.h>

namespace {

using taskloom_test::AdminStatus;
using taskloom_test::FetchOneJob;
using taskloom_test::Gearmand;

// Jobs waiting on a queue, from the server's status table ("name\ttotal\trunning\tworkers").
int Waiting(const Gearmand& server, const std::string& queue) {
  std::string status = AdminStatus(server);
  size_t at = status.find(queue + "\t");
  // A queue without a row in the table counts as empty.
  if (at == std::string::npos) return 0;
  // This is the total column, which equals the waiting jobs as long as no worker is running one.
  // atoi stops at the next tab.
  return atoi(status.c_str() + at + queue.size() + 1);
}

// Starts a main and a duplicate job server for each test and prepares a complete job, but leaves
// the clients to Connect so that a test can add server options first.
class TlSendResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The worker kind keeps the source line out of the result text, as expected_ requires.
    tl_set_build_kind(TL_BUILD_WORKER);
    ASSERT_TRUE(main_.Start()) << main_.error();
    ASSERT_TRUE(dup_.Start()) << dup_.error();
    opt_ = tlm_new_options();
    opt_->logmode = TL_LOGMODE_TOOLS;
    // send_result_back takes its options from this global, not from a parameter.
    tlm_opt = opt_;
    Option("server=" + main_.address());
    tlm_aes_init("0123456789abcdef0123456789abcdef");
    job_ = tl_new_job(opt_);
    job_->host_name = strdup("web01");
    // Ends in a single backslash to show that the service description, unlike the output, is sent
    // unescaped.
    job_->service_description = strdup("Disk C:\\");
    job_->result_queue = strdup("check_results");
    job_->next_check = {1700000000, 0};
    // Five microseconds must appear as ".5", without padding.
    job_->start_time = {1700000001, 5};
    job_->finish_time = {1700000002, 250000};
    job_->return_code = 2;
    // As the worker stores it: already escaped.
    job_->output = tl_escape_newlines("CRITICAL - C:\\ full\nline two", 0);
  }
  void TearDown() override {
    free_job(job_);
    // A test that stops before Connect has no clients to free.
    if (current_client) free_client(current_client);
    if (current_client_dup) free_client(current_client_dup);
    tlm_free_opt(opt_);
    tlm_crypt_clear();
  }
  // Takes the token by value because parse_args_line changes it in place.
  void Option(std::string token) { parse_args_line(opt_, token.data(), 0); }
  // Call after the last server option, since the clients are built from the lists as they stand.
  // The duplicate list may be empty.
  void Connect() {
    ASSERT_EQ(create_client(opt_->servers, &client_), 0);
    ASSERT_EQ(create_client_dup(opt_->dupservers, &client_dup_), 0);
  }
  std::string Decode(const std::string& payload) {
    // The clear text is never longer than the payload, so one extra byte for the terminator is
    // enough.
    std::vector<char> out(payload.size() + 1);
    tlm_decrypt(out.data(), payload.c_str(), TL_TRANSPORT_AES);
    return out.data();
  }
  // The four closing newlines are three after the output and one that ends every result text.
  const std::string expected_ =
      "host_name=web01\ncore_start_time=1700000000.0\nstart_time=1700000001.5\n"
      "finish_time=1700000002.250000\nreturn_code=2\nexited_ok=1\n"
      "service_description=Disk C:\\\noutput=CRITICAL - C:\\\\ full\\nline two\n\n\n\n";
  Gearmand main_, dup_;
  tlm_options* opt_ = nullptr;
  tl_job* job_ = nullptr;
  gearman_client_st client_, client_dup_;
};

TEST_F(TlSendResultTest, ResultTextArrivesByteForByte) {
  Connect();
  send_result_back(job_);
  auto got = FetchOneJob(main_, "check_results");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(Decode(got.out), expected_);
  // The reading side gets the plugin's text back exactly.
  char* output = tl_unescape_newlines(job_->output);
  EXPECT_STREQ(output, "CRITICAL - C:\\ full\nline two");
  free(output);
}

// The second call must return on result_sent, so the server still holds one job.
TEST_F(TlSendResultTest, SentOnceOnly) {
  Connect();
  send_result_back(job_);
  send_result_back(job_);
  EXPECT_EQ(job_->result_sent, 1);
  EXPECT_EQ(Waiting(main_, "check_results"), 1);
}

// Sets no passive option, so it also checks that passive copies are the default.
TEST_F(TlSendResultTest, DuplicateServersGetPassiveCopies) {
  Option("dupserver=" + dup_.address());
  Connect();
  send_result_back(job_);
  EXPECT_EQ(Decode(FetchOneJob(main_, "check_results").out), expected_);
  EXPECT_EQ(Decode(FetchOneJob(dup_, "check_results").out), "type=passive\n" + expected_);
}

TEST_F(TlSendResultTest, DuplicateCopiesAsTheyAre) {
  Option("dupserver=" + dup_.address());
  Option("dup_results_are_passive=no");
  Connect();
  send_result_back(job_);
  EXPECT_EQ(Decode(FetchOneJob(dup_, "check_results").out), expected_);
}

// Each case must mark the job as sent while neither server receives anything. Duplicate servers
// are configured so that a leak on that path would show as well.
TEST_F(TlSendResultTest, NothingIsSent) {
  struct Case {
    const char* name;
    void (*prepare)(tl_job*, tlm_options*);
  } cases[] = {
      {"return code 25 with the workaround",
       [](tl_job* j, tlm_options* o) { j->return_code = 25; o->workaround_rc_25 = 1; }},
      {"no result queue", [](tl_job* j, tlm_options*) { free(j->result_queue); j->result_queue = nullptr; }},
      {"no output", [](tl_job* j, tlm_options*) { free(j->output); j->output = nullptr; }},
  };
  Option("dupserver=" + dup_.address());
  Connect();
  for (auto& c : cases) {
    // A fresh record is needed each time, since result_sent from an earlier case would hide a
    // wrong submission.
    tl_job* job = tl_new_job(opt_);
    job->host_name = strdup("h");
    job->result_queue = strdup("check_results");
    job->output = strdup("OK");
    c.prepare(job, opt_);
    send_result_back(job);
    EXPECT_EQ(job->result_sent, 1) << c.name;
    free_job(job);
    // Reset so that the setting does not reach the next case or the final check with return code
    // 25.
    opt_->workaround_rc_25 = 0;
  }
  // Checked once after the loop: a single job sent by any case makes the count differ from 0.
  EXPECT_EQ(Waiting(main_, "check_results"), 0);
  EXPECT_EQ(Waiting(dup_, "check_results"), 0);
  // Return code 25 without the workaround is sent.
  job_->return_code = 25;
  send_result_back(job_);
  EXPECT_EQ(Waiting(main_, "check_results"), 1);
}

}  // namespace
