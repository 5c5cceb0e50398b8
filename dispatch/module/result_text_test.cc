// The result-text reader on the texts workers send, and on texts no worker sends.
#include "result_text.h"

#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

const struct timeval kNow = {1767000100, 500000};

// A record as the module hands it to the reader (init_check_result's defaults).
struct Result {
  check_result cr;
  int status;
  explicit Result(std::string text) {
    memset(&cr, 0, sizeof cr);
    cr.object_check_type = HOST_CHECK;
    cr.check_type = CHECK_TYPE_ACTIVE;
    cr.exited_ok = 1;
    status = tlm_read_result_text(text.data(), &cr, &kNow);
  }
  ~Result() {
    free(cr.host_name);
    free(cr.service_description);
    free(cr.output);
    free(cr.source);
  }
  std::string output() const { return cr.output ? cr.output : "<none>"; }
};

const char kService[] =
    "host_name=web1\ncore_start_time=1767000030.0\nstart_time=1767000090.5\n"
    "finish_time=1767000100.5\nreturn_code=1\nexited_ok=1\nsource=Worker w1\n"
    "service_description=Disk /\noutput=DISK WARNING\\nsecond line|/=1MB\n\n\n\n";

TEST(ResultText, AServiceResultFromAWorkerReachesTheRecordWhole) {
  Result r(kService);
  ASSERT_EQ(0, r.status);
  EXPECT_STREQ("web1", r.cr.host_name);
  EXPECT_STREQ("Disk /", r.cr.service_description);
  EXPECT_STREQ("Worker w1", static_cast<char *>(r.cr.source));
  EXPECT_EQ("DISK WARNING\nsecond line|/=1MB", r.output());
  EXPECT_EQ(SERVICE_CHECK, r.cr.object_check_type);
  EXPECT_EQ(CHECK_TYPE_ACTIVE, r.cr.check_type);
  EXPECT_EQ(1, r.cr.return_code);
  EXPECT_EQ(1767000090, r.cr.start_time.tv_sec);
  EXPECT_EQ(5, r.cr.start_time.tv_usec);  // the part after the point counts microseconds
  // Built 70 s ago, ran 10 s: 60 s waited in queues.
  EXPECT_NEAR(60.5, r.cr.latency, 1e-6);
}

TEST(ResultText, OutputAndTypeLinesFollowTheirRules) {
  struct Case {
    const char *text;
    const char *output;
    int check_type;
  } cases[] = {
      // An empty output stops reading: the return code after it is not read.
      {"host_name=h\noutput=\nreturn_code=2\n", "", CHECK_TYPE_ACTIVE},
      {"host_name=h\noutput\nreturn_code=2\n", "(null)", CHECK_TYPE_ACTIVE},
      {"type=passive\nhost_name=h\noutput=x\n\n", "x", CHECK_TYPE_PASSIVE},
      {"type=active\nhost_name=h\noutput=x\n\n", "x", CHECK_TYPE_ACTIVE},
      {"type=Passive\nhost_name=h\noutput=x\n\n", "x", CHECK_TYPE_ACTIVE},
      // One pass from the left: an escaped backslash before "n" stays a backslash and an "n".
      {"host_name=h\noutput=C:\\\\new\\nline\n\n", "C:\\new\nline", CHECK_TYPE_ACTIVE},
      // The empty line ends the text: what follows is not read.
      {"host_name=h\noutput=x\n\nreturn_code=2\n", "x", CHECK_TYPE_ACTIVE},
  };
  for (const Case &c : cases) {
    Result r(c.text);
    ASSERT_EQ(0, r.status) << c.text;
    EXPECT_EQ(c.output, r.output()) << c.text;
    EXPECT_EQ(c.check_type, r.cr.check_type) << c.text;
    EXPECT_EQ(0, r.cr.return_code) << c.text;
    EXPECT_EQ(HOST_CHECK, r.cr.object_check_type) << c.text;
  }
}

TEST(ResultText, TextsWithoutHostNameOrOutputAreRefused) {
  for (const char *text : {"output=x\n\n", "host_name=h\nreturn_code=0\n\n", "",
                           "\x93\x11garbage of a wrong key", "host_name=\noutput=x\n"}) {
    Result r(text);
    EXPECT_EQ(1, r.status) << text;
  }
}

TEST(ResultText, MissingTimesAreNowAndTheCheckOptionsAreCleared) {
  Result r("host_name=h\ncheck_options=5\nlatency=-3\noutput=x\n\n");
  ASSERT_EQ(0, r.status);
  EXPECT_EQ(kNow.tv_sec, r.cr.start_time.tv_sec);
  EXPECT_EQ(0, r.cr.start_time.tv_usec);
  EXPECT_EQ(kNow.tv_sec, r.cr.finish_time.tv_sec);
  // Core start is now in whole seconds, the result arrived half a second into it.
  EXPECT_NEAR(0.5, r.cr.latency, 1e-6);
  EXPECT_EQ(0, r.cr.check_options);
}

// Texts no worker writes must still give a record the core can compute with: its execution
// time subtracts seconds and microseconds, and a latency that is no number would stay in the
// status and the check statistics.
TEST(ResultText, TimesAndLatenciesOutOfRangeAreBroughtIntoRange) {
  struct Case {
    const char *line;
    long start_sec, start_usec;
    double latency;
  } cases[] = {
      {"start_time=1767000090.2500000", 1767000092, 500000, 0},  // 2500000 microseconds
      {"start_time=1767000090.0x10", 1767000090, 16, 0},
      {"start_time=18446744073709551615.0", kNow.tv_sec, 0, 0.5},  // reads as -1
      {"start_time=1767000090.18446744073709551615", kNow.tv_sec, 0, 0.5},
      {"start_time=9223372036854775807.9999999999", kNow.tv_sec, 0, 0.5},  // would overflow
      {"latency=nan", kNow.tv_sec, 0, 0.5},
      {"latency=-inf", kNow.tv_sec, 0, 0.5},
      {"latency=inf", kNow.tv_sec, 0, 0.5},
  };
  for (const Case &c : cases) {
    Result r(std::string("host_name=h\n") + c.line + "\noutput=x\n\n");
    ASSERT_EQ(0, r.status) << c.line;
    EXPECT_EQ(c.start_sec, r.cr.start_time.tv_sec) << c.line;
    EXPECT_EQ(c.start_usec, r.cr.start_time.tv_usec) << c.line;
    EXPECT_NEAR(c.latency, r.cr.latency, 1e-6) << c.line;
  }
}

}  // namespace
