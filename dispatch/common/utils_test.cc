// Output readers with their cap, wait-status mapping, and the text and time helpers.
#include <taskloom/utils.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <taskloom/options.h>

namespace {

// Runs the helpers of utils.h on real pipes, temporary files and forked children, and compares the
// outcome with fixed values. The reader tests share a fixture that points the global tlm_opt at
// fresh options and owns one heap area, which the readers take by address so that they can replace
// it with a larger block. Their counts start from 65536, so 18 bytes read come back as 65554. The
// remaining tests need no fixture and are mostly tables of inputs and expected results.
class TlReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opt_ = tlm_new_options();
    // In this mode log lines reach standard output, where the cap tests capture the cutting-off
    // message.
    opt_->logmode = TL_LOGMODE_TOOLS;
    tlm_opt = opt_;
    area_ = static_cast<char*>(malloc(TL_READ_CHUNK_AREA));
    // The readers append to the string in the area, so it has to be terminated before the first
    // read.
    area_[0] = '\0';
  }
  void TearDown() override {
    // Frees the block area_ points to now, which after a long read may be another one than SetUp
    // allocated.
    free(area_);
    tlm_free_opt(opt_);
  }
  // Reads a stream holding `content` into the area.
  int ReadStream(const char* content) {
    FILE* fp = tmpfile();
    fputs(content, fp);
    // Without this the position stays at the end of the text and the reader finds nothing.
    rewind(fp);
    int count = read_filepointer(&area_, fp);
    fclose(fp);
    return count;
  }
  tlm_options* opt_ = nullptr;
  char* area_ = nullptr;
};

// Writes `total` bytes into a pipe from a thread (closing the write end after, or when the
// reader stops and the write fails).
struct PipeWriter {
  int fds[2];
  std::thread thread;
  explicit PipeWriter(size_t total, char fill = 'x') {
    // With the signal ignored, a write after the reader has gone returns -1 and ends the loop; by
    // default it would kill the whole test process.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(pipe(fds), 0);
    // A pipe holds far less than the totals used here, so writing on the reading thread would
    // block for good.
    thread = std::thread([this, total, fill] {
      std::string chunk(8192, fill);
      size_t left = total;
      while (left > 0) {
        ssize_t n = write(fds[1], chunk.data(), std::min(left, chunk.size()));
        if (n <= 0) break;
        left -= (size_t)n;
      }
      close(fds[1]);
    });
  }
  ~PipeWriter() {
    // Closed before the join: a writer blocked on a full pipe then fails and its thread ends. In
    // the other order the join could wait for ever once the reader has stopped at the cap.
    close(fds[0]);
    thread.join();
  }
};

TEST_F(TlReaderTest, PipeSmallOutputExact) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The explicit length keeps the NUL in the middle; built from the bare literal, the string would
  // end after 13 bytes.
  std::string data("line one\nline\0two\n", 18);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), (ssize_t)data.size());
  close(fds[1]);
  EXPECT_EQ(read_pipe(&area_, fds[0]), 65536 + 18);
  EXPECT_EQ(memcmp(area_, data.data(), data.size()), 0);
  EXPECT_EQ(area_[18], '\0');
  close(fds[0]);
}

TEST_F(TlReaderTest, PipeOutputGrowsPastTheFirstArea) {
  PipeWriter w(200000, 'y');
  testing::internal::CaptureStdout();
  int count = read_pipe(&area_, w.fds[0]);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // 265536 in all, still below the cap of 1048575, so no message is expected.
  EXPECT_EQ(count, 65536 + 200000);
  EXPECT_EQ(strlen(area_), 200000u);
}

TEST_F(TlReaderTest, PipeCapStopsAfterTheChunkThatPassesIt) {
  PipeWriter w(2 * 1024 * 1024);
  testing::internal::CaptureStdout();
  int count = read_pipe(&area_, w.fds[0]);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "plugin output exceeds 1048576 bytes, cutting off\n");
  EXPECT_GT(count, 1048575);
  // The cap is tested after a whole chunk has been added, so the count may pass it by as much as
  // 65535.
  EXPECT_LE(count, 1048575 + 65535);
  EXPECT_EQ(strlen(area_), (size_t)(count - 65536));
}

TEST_F(TlReaderTest, StreamReadsLinesWithTheSameCap) {
  FILE* fp = tmpfile();
  std::string line(999, 'z');
  line += '\n';
  for (int i = 0; i < 2100; ++i) fputs(line.c_str(), fp);
  rewind(fp);
  testing::internal::CaptureStdout();
  int count = read_filepointer(&area_, fp);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "plugin output exceeds 1048576 bytes, cutting off\n");
  // Line by line: the first count past 1048575 is 65536 + 984 lines of 1000 bytes.
  EXPECT_EQ(count, 65536 + 984 * 1000);
  EXPECT_EQ(strlen(area_), 984u * 1000);
  fclose(fp);
}

TEST_F(TlReaderTest, StreamShortOutput) {
  EXPECT_EQ(ReadStream("OK - fine\nperf\n"), 65536 + 15);
  EXPECT_STREQ(area_, "OK - fine\nperf\n");
}

// What the area already holds stays in front; the count grows by the bytes read only.
TEST_F(TlReaderTest, ReadersAppendToTheTextInTheArea) {
  strcpy(area_, "kept: ");
  EXPECT_EQ(ReadStream("from a stream\n"), 65536 + 14);
  EXPECT_STREQ(area_, "kept: from a stream\n");

  // A nearly full area still takes a pipe's output that grows it.
  memset(area_, 'a', TL_READ_CHUNK_AREA - 1);
  area_[TL_READ_CHUNK_AREA - 1] = '\0';
  PipeWriter w(100000, 'p');
  EXPECT_EQ(read_pipe(&area_, w.fds[0]), 65536 + 100000);
  std::string text(area_);
  EXPECT_EQ(text.size(), (size_t)(TL_READ_CHUNK_AREA - 1 + 100000));
  // The first byte other than 'a' sits right behind the old text, so nothing was overwritten and
  // no gap was left.
  EXPECT_EQ(text.find_first_not_of('a'), (size_t)(TL_READ_CHUNK_AREA - 1));
  EXPECT_EQ(text.find_first_not_of('p', TL_READ_CHUNK_AREA - 1), std::string::npos);
}

int StatusOf(void (*child)()) {
  pid_t pid = fork();
  // Each function passed in ends its process; one that returned would go on running the tests in
  // the forked copy.
  if (pid == 0) child();
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(TlRealExitCode, Table) {
  EXPECT_EQ(real_exit_code(-1), 3);
  EXPECT_EQ(real_exit_code(StatusOf([] { _exit(2); })), 2);
  EXPECT_EQ(real_exit_code(StatusOf([] { _exit(0); })), 0);
  EXPECT_EQ(real_exit_code(StatusOf([] { _exit(255); })), 255);
  // Death by a signal maps to 128 plus its number: 128 + 9 here, 128 + 15 for SIGTERM.
  EXPECT_EQ(real_exit_code(StatusOf([] { raise(SIGKILL); })), 137);
  EXPECT_EQ(real_exit_code(StatusOf([] { raise(SIGTERM); })), 143);
  // A stopped process: the status as waitpid reports it with WUNTRACED.
  EXPECT_EQ(real_exit_code(SIGSTOP << 8 | 0x7f), 0);
}

TEST(TlTrim, Table) {
  struct Case {
    const char *in, *l, *r, *both;
  } cases[] = {
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"\t\nx\n", "x\n", "\t\nx", "x"},
      {"x", "x", "x", "x"},
  };
  for (auto& c : cases) {
    // One copy per call, because the helpers take writable text and a change by one must not reach
    // the next.
    std::string a = c.in, b = c.in, d = c.in;
    EXPECT_STREQ(ltrim(a.data()), c.l);
    EXPECT_STREQ(rtrim(b.data()), c.r);
    EXPECT_STREQ(trim(d.data()), c.both);
  }
  EXPECT_EQ(trim(nullptr), nullptr);
  std::string up = "MiXeD";
  EXPECT_STREQ(lc(up.data()), "mixed");
}

TEST(TlStartsWith, Table) {
  EXPECT_TRUE(starts_with("/usr/lib", "/usr/lib/plugins/check_x"));
  EXPECT_FALSE(starts_with("/usr/lib/plugins/check_x", "/usr/lib"));
  EXPECT_TRUE(starts_with("", "x"));
  EXPECT_FALSE(starts_with("abc", "abd"));
}

TEST(TlPidAlive, Table) {
  EXPECT_FALSE(pid_alive(1));
  EXPECT_FALSE(pid_alive(-1));
  EXPECT_TRUE(pid_alive(getpid()));
  // A negative pid is judged by its absolute value, yet 1 and -1 both count as not alive.
  EXPECT_TRUE(pid_alive(-getpid()));
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Reaped first, since a child that has ended keeps its pid until it is waited for.
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(pid_alive(pid));
}

TEST(TlFileExists, Table) {
  EXPECT_TRUE(file_exists("/"));
  EXPECT_FALSE(file_exists("/nonexistent/file"));
}

TEST(TlTimes, StringToTimeval) {
  struct Case {
    const char* text;
    long sec, usec;
  } cases[] = {
      {"1700000000.5", 1700000000, 5},  // microseconds, not a fraction
      {"12.0", 12, 0},
      {"12", 12, 0},
      {"0x10.010", 16, 8},              // automatic base on both parts
      {"", 0, 0},
      {nullptr, 0, 0},
  };
  for (auto& c : cases) {
    // Preset to 99 so that the empty and null cases prove the zeros are written and not merely
    // left over.
    struct timeval tv = {99, 99};
    string2timeval(c.text, &tv);
    EXPECT_EQ(tv.tv_sec, c.sec) << (c.text ? c.text : "null");
    EXPECT_EQ(tv.tv_usec, c.usec) << (c.text ? c.text : "null");
  }
}

TEST(TlTimes, DoubleConversions) {
  struct timeval tv;
  // 12.25 has an exact binary form, so the microseconds come out without rounding.
  double2timeval(12.25, &tv);
  EXPECT_EQ(tv.tv_sec, 12);
  EXPECT_EQ(tv.tv_usec, 250000);
  EXPECT_DOUBLE_EQ(timeval2double(&tv), 12.25);
  EXPECT_EQ(timeval2double(nullptr), 0);
  struct timeval a = {10, 5}, b = {10, 7}, c = {12, 0};
  EXPECT_LT(tlm_time_compare(&a, &b), 0);
  EXPECT_GT(tlm_time_compare(&c, &a), 0);
  EXPECT_EQ(tlm_time_compare(&a, &a), 0);
}

TEST(TlAllocation, CopiesAndFormats) {
  char* s = tl_strndup("abcdef", 3);
  EXPECT_STREQ(s, "abc");
  free(s);
  char* f = nullptr;
  EXPECT_EQ(tl_asprintf(&f, "%d-%s", 7, "x"), 3);
  EXPECT_STREQ(f, "7-x");
  free(f);
}

TEST(TlAllocationDeathTest, FailureEndsWithStatusTwo) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer aborts on an impossible allocation itself";
#endif
  // Half of the size_t range is more than malloc can give. The call runs in a child process, whose
  // exit status is then checked.
  EXPECT_EXIT(tl_malloc((size_t)-1 / 2), testing::ExitedWithCode(2),
              "");  // the message goes to standard output, which the death test does not see
}

}  // namespace
