// Job texts, the job-text reader, result texts and the newline escaping, byte for byte.
#include <taskloom/job.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <taskloom/options.h>

namespace {

// Builds job and result texts and compares them with literal expected strings, then feeds
// hand-written and generated texts back through the reader and checks the fields. Texts returned
// on the heap pass through Take, which copies and frees them and turns null into "<null>", so a
// missing text shows up as a plain mismatch. Records come from tl_new_job and go back through
// free_job. The build kind is process-wide state, so the result-text fixture sets it before a test
// and puts it back to worker afterwards.
std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  free(text);
  return s;
}

// The three forms differ in more than their type line. The host form puts timeout before
// core_time, the service form after it, and the event handler form has no queue, host or timeout.
// The single check time 1700000000 goes out twice, as start_time and as next_check.
TEST(TlJobText, ServiceHostAndEventHandlerForms) {
  char buf[TL_TEXT_BUFFER];
  // Five microseconds are written as ".5", without padding to six digits.
  struct timeval core = {1700000100, 5};
  int n = tl_service_job_text(buf, sizeof buf, "check_results", "web01", "HTTP", 1700000000,
                              &core, 60, "/usr/lib/plugins/check_http -H web01");
  EXPECT_EQ(std::string(buf),
            "type=service\nresult_queue=check_results\nhost_name=web01\nservice_description=HTTP\n"
            "start_time=1700000000.0\nnext_check=1700000000.0\ncore_time=1700000100.5\n"
            "timeout=60\ncommand_line=/usr/lib/plugins/check_http -H web01\n\n\n");
  // The returned length leaves out the terminating zero.
  EXPECT_EQ(n, (int)strlen(buf));
  tl_host_job_text(buf, sizeof buf, "check_results", "web01", 1700000000, &core, 30,
                   "/bin/ping web01");
  EXPECT_EQ(std::string(buf),
            "type=host\nresult_queue=check_results\nhost_name=web01\nstart_time=1700000000.0\n"
            "next_check=1700000000.0\ntimeout=30\ncore_time=1700000100.5\n"
            "command_line=/bin/ping web01\n\n\n");
  tl_eventhandler_job_text(buf, sizeof buf, 1700000100, &core, "/bin/restart web");
  EXPECT_EQ(std::string(buf),
            "type=eventhandler\nstart_time=1700000100.0\ncore_time=1700000100.5\n"
            "command_line=/bin/restart web\n\n\n");
}

// An empty command still gets its key and the closing newlines. A command that doesn't fit is cut,
// and the return value is then the length kept, 65535, not the length wanted.
TEST(TlJobText, EmptyCommandLineAndCut) {
  char buf[TL_TEXT_BUFFER];
  struct timeval core = {10, 0};
  tl_service_job_text(buf, sizeof buf, "q", "h", "s", 1, &core, 5, "");
  // "command_line=" has 13 characters and the three newlines make 16. The size test comes first
  // because strlen(buf) - 16 would wrap around on a shorter text and compare would throw.
  EXPECT_TRUE(std::string(buf).size() > 16 &&
              std::string(buf).compare(strlen(buf) - 16, 16, "command_line=\n\n\n") == 0)
      << buf;
  std::string huge(70000, 'c');
  int n = tl_eventhandler_job_text(buf, sizeof buf, 1, &core, huge.c_str());
  EXPECT_EQ(n, 65535);
  EXPECT_EQ(strlen(buf), 65535u);
}

// The count of 13 covers the known keys up to and including command_line. unknown_key is passed
// over without being counted, and host_name=late lies behind the empty line, so web01 stays. The
// command keeps its second "=", so a line is split at the first one.
TEST(TlJobReader, ReadsKeysUntilTheEmptyLine) {
  std::string text =
      "type=service\nresult_queue=check_results\nhost_name=web01\nservice_description=HTTP\n"
      "start_time=1700000000.0\nnext_check=1700000050.0\ncore_time=1700000100.000012\n"
      "timeout=45\nlatency=0.25\ncheck_options=3\nscheduled_check=0\nreschedule_check=0\n"
      "unknown_key=whatever\ncommand_line=/bin/echo a=b\n\n\nhost_name=late\n";
  tl_job* job = tl_new_job(nullptr);
  EXPECT_EQ(read_job_text(job, text.data()), 13);
  EXPECT_STREQ(job->type, "service");
  EXPECT_STREQ(job->result_queue, "check_results");
  EXPECT_STREQ(job->host_name, "web01");
  EXPECT_STREQ(job->service_description, "HTTP");
  EXPECT_STREQ(job->command_line, "/bin/echo a=b");
  EXPECT_EQ(job->next_check.tv_sec, 1700000050);
  EXPECT_EQ(job->core_time.tv_sec, 1700000100);
  // Octal 12 is 8 + 2, hence 10.
  EXPECT_EQ(job->core_time.tv_usec, 10);  // "000012" reads in octal, as on the wire
  EXPECT_EQ(job->timeout, 45);
  EXPECT_DOUBLE_EQ(job->latency, 0.25);
  EXPECT_EQ(job->check_options, 3);
  EXPECT_EQ(job->scheduled_check, 0);
  EXPECT_EQ(job->reschedule_check, 0);
  free_job(job);
}

// Shows where reading stops and what is set by then. start_time fills both times until a later
// core_time replaces the second one. An empty value or a line without "=" ends the reading, so the
// start_time after it is not seen and the times stay 0.
TEST(TlJobReader, StartTimeSetsBothTimesAndEmptyValueEnds) {
  struct Case {
    std::string text;
    // The number of keys counted before the reader stops.
    int recognised;
    long next, core;
    // Null means the host name is not compared for this case.
    const char* host;
  } cases[] = {
      {"start_time=100.0\n\n", 1, 100, 100, nullptr},
      {"start_time=100.0\ncore_time=200.0\n", 2, 100, 200, nullptr},
      {"host_name=\nstart_time=100.0\n", 0, 0, 0, nullptr},
      {"host_name=a\nbroken line\nstart_time=5\n", 1, 0, 0, "a"},
      {"garbage from a wrong key", 0, 0, 0, nullptr},
      {"", 0, 0, 0, nullptr},
  };
  for (auto& c : cases) {
    tl_job* job = tl_new_job(nullptr);
    // The reader takes a writable buffer, so it gets a copy and c.text stays intact for the
    // failure messages.
    std::string copy = c.text;
    EXPECT_EQ(read_job_text(job, copy.data()), c.recognised) << c.text;
    EXPECT_EQ(job->next_check.tv_sec, c.next) << c.text;
    EXPECT_EQ(job->core_time.tv_sec, c.core) << c.text;
    if (c.host) {
      EXPECT_STREQ(job->host_name, c.host);
    }
    free_job(job);
  }
}

// A time goes out as "%i.%i" and comes back as the same microsecond count.
TEST(TlJobText, TimesRoundTrip) {
  // The microseconds cover one digit, zero and the largest value, 999999. Since the writer doesn't
  // pad, none of them starts with a zero that would make the reader take an octal number.
  struct Case {
    struct timeval core;
    const char* written;
  } cases[] = {
      {{1700000100, 5}, "core_time=1700000100.5\n"},
      {{1700000100, 0}, "core_time=1700000100.0\n"},
      {{1700000100, 999999}, "core_time=1700000100.999999\n"},
  };
  for (auto& c : cases) {
    char buf[TL_TEXT_BUFFER];
    tl_service_job_text(buf, sizeof buf, "q", "h", "s", 1700000000, &c.core, 5, "/bin/true");
    EXPECT_NE(std::string(buf).find(c.written), std::string::npos) << buf;
    tl_job* job = tl_new_job(nullptr);
    // The nine keys are the lines of the service form: type, queue, host, service, start_time,
    // next_check, core_time, timeout and command_line.
    EXPECT_EQ(read_job_text(job, buf), 9);
    EXPECT_EQ(job->core_time.tv_sec, c.core.tv_sec) << c.written;
    EXPECT_EQ(job->core_time.tv_usec, c.core.tv_usec) << c.written;
    EXPECT_EQ(job->next_check.tv_sec, 1700000000) << c.written;
    free_job(job);
  }
}

TEST(TlJobRecord, Defaults) {
  tlm_options* opt = tlm_new_options();
  // 33 differs from the default of 60, so the check below proves that the timeout is taken from
  // the options.
  opt->job_timeout = 33;
  tl_job* job = tl_new_job(opt);
  EXPECT_EQ(job->timeout, 33);
  EXPECT_EQ(job->scheduled_check, 1);
  EXPECT_EQ(job->reschedule_check, 1);
  EXPECT_EQ(job->exited_ok, 1);
  EXPECT_EQ(job->return_code, 0);
  EXPECT_EQ(job->result_sent, 0);
  EXPECT_EQ(job->output, nullptr);
  free_job(job);
  tlm_free_opt(opt);
}

// Holds one job with fixed times, so that the start of the text is the same in these tests and a
// test adds just the fields it is about.
class TlResultTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tl_set_build_kind(TL_BUILD_WORKER);
    opt_ = tlm_new_options();
    job_ = tl_new_job(opt_);
    // Text fields get heap copies, because they are released with free.
    job_->host_name = strdup("web01");
    job_->next_check = {1700000000, 0};
    job_->start_time = {1700000001, 5};
    job_->finish_time = {1700000002, 123456};
    job_->return_code = 1;
  }
  void TearDown() override {
    free_job(job_);
    tlm_free_opt(opt_);
    tl_set_build_kind(TL_BUILD_WORKER);
  }
  std::string Text() { return Take(tl_result_text(job_, opt_, "worker-host")); }
  // core_start_time is taken from next_check, not from start_time. exited_ok is 1 because SetUp
  // leaves that default alone.
  const std::string head_ =
      "host_name=web01\ncore_start_time=1700000000.0\nstart_time=1700000001.5\n"
      "finish_time=1700000002.123456\nreturn_code=1\nexited_ok=1\n";
  tlm_options* opt_ = nullptr;
  tl_job* job_ = nullptr;
};

// Error output follows the output as a backslash, an "n" and the text in brackets. With empty
// output the separator is dropped, and with empty error output or show_error_output off nothing is
// added. A null output differs from an empty one: the output line is left out, the error text too,
// and a single newline ends the text.
TEST_F(TlResultTextTest, Forms) {
  struct Case {
    const char *service, *output, *error;
    int debug_result, show_error;
    std::string tail;
  } cases[] = {
      {"HTTP", "WARNING - slow", nullptr, 0, 1,
       "service_description=HTTP\noutput=WARNING - slow\n\n\n\n"},
      {nullptr, "UP", "", 0, 1, "output=UP\n\n\n\n"},
      {nullptr, "OK", "oops", 0, 1, "output=OK\\n[oops] \n\n\n\n"},
      {nullptr, "", "only error", 0, 1, "output=[only error] \n\n\n\n"},
      {nullptr, "OK", "oops", 0, 0, "output=OK\n\n\n\n"},
      {nullptr, "OK", nullptr, 1, 1, "output=(worker-host) - OK\n\n\n\n"},
      {nullptr, nullptr, "ignored", 0, 1, "\n"},
  };
  for (auto& c : cases) {
    // The job is shared by the cases, so the texts of the previous case are freed before new ones
    // are set. On the first pass they may be null, which free accepts.
    free(job_->service_description);
    free(job_->output);
    free(job_->error_output);
    job_->service_description = c.service ? strdup(c.service) : nullptr;
    job_->output = c.output ? strdup(c.output) : nullptr;
    job_->error_output = c.error ? strdup(c.error) : nullptr;
    opt_->debug_result = c.debug_result;
    opt_->show_error_output = c.show_error;
    EXPECT_EQ(Text(), head_ + c.tail) << c.tail;
  }
}

TEST_F(TlResultTextTest, ModuleBuildWritesSource) {
  // Replaces the worker kind set in SetUp; in this kind the source line stands between the head
  // and the output. TearDown switches back.
  tl_set_build_kind(TL_BUILD_MODULE);
  job_->source = strdup("core worker 4711");
  job_->output = strdup("OK");
  EXPECT_EQ(Text(), head_ + "source=core worker 4711\noutput=OK\n\n\n\n");
}

// Output and error output both go into the text: neither is cut, however long.
TEST_F(TlResultTextTest, LongOutputAndErrorOutputAreKeptWhole) {
  // Both lengths are far above the 65535 characters at which a job text is cut, so a fixed buffer
  // of that size would fail here.
  std::string out(300000, 'o'), err(200000, 'e');
  job_->output = strdup(out.c_str());
  job_->error_output = strdup(err.c_str());
  EXPECT_EQ(Text(), head_ + "output=" + out + "\\n[" + err + "] \n\n\n\n");
}

// A newline becomes a backslash and an "n", and a backslash is doubled so that the two stay
// distinguishable: the four characters of a\nb become five. Trimming comes before escaping, so the
// trailing newline of the padded text disappears instead of turning into an escape.
TEST(TlEscaping, EscapeTable) {
  struct Case {
    const char* in;
    int trim;
    const char* out;
  } cases[] = {
      {"line1\nline2", 0, "line1\\nline2"},
      {"C:\\", 0, "C:\\\\"},
      {"a\\nb", 0, "a\\\\nb"},
      {"  padded \n", 1, "padded"},
      {"  padded \n", 0, "  padded \\n"},
      {"", 0, ""},
  };
  for (auto& c : cases) EXPECT_EQ(Take(tl_escape_newlines(c.in, c.trim)), c.out) << c.in;
  // Null gives null, not an empty text.
  EXPECT_EQ(tl_escape_newlines(nullptr, 0), nullptr);
}

// What the worker escapes comes back unchanged, backslashes included.
TEST(TlEscaping, UnescapeIsTheInverse) {
  // The fourth text is the hard one: two backslashes, an "n", a newline and a backslash. Its 5
  // characters become 9 on the wire, and an unescape that replaced sequences without pairing
  // backslashes first would misread them.
  const char* texts[] = {"C:\\", "a\\nb", "line1\nline2\n", "\\\\n\n\\", "plain", ""};
  for (const char* t : texts) {
    std::string wire = Take(tl_escape_newlines(t, 0));
    EXPECT_EQ(wire.find('\n'), std::string::npos);
    EXPECT_EQ(Take(tl_unescape_newlines(wire.c_str())), t) << wire;
  }
  // A backslash before another character, or at the very end, is no escape and stays as it is.
  EXPECT_EQ(Take(tl_unescape_newlines("lone \\x and trailing \\")), "lone \\x and trailing \\");
  EXPECT_EQ(tl_unescape_newlines(nullptr), nullptr);
}

// Matches are taken from the left and don't overlap, so "aaa" with "aa" leaves its last "a". The
// replacement is not searched again, and an empty pattern leaves the text unchanged.
TEST(TlReplaceStr, Table) {
  struct Case {
    const char *text, *pattern, *replacement, *out;
  } cases[] = {
      {"a\\nb\\nc", "\\n", "\n", "a\nb\nc"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"none", "x", "y", "none"},
      {"", "x", "y", ""},
      {"abc", "", "y", "abc"},
  };
  for (auto& c : cases)
    EXPECT_EQ(Take(replace_str(c.text, c.pattern, c.replacement)), c.out) << c.text;
}

}  // namespace
