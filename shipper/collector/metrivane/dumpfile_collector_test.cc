// The dump-file collector on real dump files, with the result queue read back.
#include "collector/metrivane/dumpfile_collector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

using std::chrono::milliseconds;
using testing::Drain;
using testing::WaitFor;

// Only the wait for queue room is shortened, to 20 ms, so a case with a full queue gives up
// quickly; the other timings keep their defaults.
Timings FastTimings() {
  Timings t;
  t.dump_line_room = milliseconds(20);
  return t;
}

TEST(DumpfileCollector, MissingFileIsFine) {
  testing::TempDir dir;
  testing::LogCapture log;
  ResultQueue queue(10);
  auto collector = NewDumpfileCollector(queue, dir.File("dump"), FastTimings());
  // The lookup runs on the collector's own thread, so the test has to see its message before it
  // stops the collector and checks the log.
  ASSERT_TRUE(WaitFor([&] { return log.Contains("not found"); }));
  collector->Stop();
  EXPECT_TRUE(log.Contains("Debug: Dumpfile: " + dir.File("dump") +
                           " not found, skipping... (Everything is fine)\n"));
  EXPECT_TRUE(log.Contains("Debug: DumpfileCollector stoped\n"));
  EXPECT_EQ(queue.size(), 0u);
}

// A blank line is queued as an empty entry, because only the end of the file ends the reading. The
// second case loses its carriage return, and its last line counts without a line feed. An empty
// file queues nothing and is still deleted.
TEST(DumpfileCollector, EveryLineIsQueuedThenTheFileGoes) {
  struct {
    const char* content;
    std::vector<std::string> lines;
  } cases[] = {
      {"a value=1 1\n\nb value=2 2\nc value=3 3\n",
       {"a value=1 1\n", "", "b value=2 2\n", "c value=3 3\n"}},
      {"a value=1 1\r\nb value=2 2", {"a value=1 1\n", "b value=2 2\n"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::LogCapture log;
    testing::WriteFile(dir.File("dump"), c.content);
    ResultQueue queue(10);
    auto collector = NewDumpfileCollector(queue, dir.File("dump"), FastTimings());
    EXPECT_EQ(Drain(queue), c.lines) << c.content;
    // The file is removed after the last push, so the queue can be drained a moment before the
    // file is gone.
    EXPECT_TRUE(WaitFor([&] { return !testing::FileExists(dir.File("dump")); })) << c.content;
    EXPECT_TRUE(log.Contains("Info: Reading Dumpfile\n"));
  }
}

// Both cases leave just the first line queued. In the first, 65536 x's exceed the limit by one and
// end the reading, so the b line is never reached. In the second, the a line fills the single
// slot, and b and c each wait 20 ms and are dropped.
TEST(DumpfileCollector, KeepsAFileItCouldNotQueueInFull) {
  struct {
    const char* name;
    std::string content;
    size_t capacity;
    const char* message;
  } cases[] = {
      {"too long", "a value=1 1\n" + std::string(kMaxDumpLine + 1, 'x') + "\nb value=1 1\n", 10,
       "a line is longer than 65535 bytes"},
      {"queue full", "a value=1 1\nb value=1 1\nc value=1 1\n", 1,
       "Debug: Read from scanner timed out\n"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::LogCapture log;
    testing::WriteFile(dir.File("dump"), c.content);
    ResultQueue queue(c.capacity);
    auto collector = NewDumpfileCollector(queue, dir.File("dump"), FastTimings());
    // This message comes after the reading loop, so from here on the queue gets no more lines.
    EXPECT_TRUE(WaitFor([&] { return log.Contains(" kept: "); })) << c.name;
    collector->Stop();
    EXPECT_EQ(Drain(queue, 10), std::vector<std::string>{"a value=1 1\n"}) << c.name;
    // The file must stay whole, the queued first line included, since the next start reads it from
    // the top.
    EXPECT_EQ(testing::ReadFile(dir.File("dump")), c.content) << c.name;
    EXPECT_TRUE(log.Contains(c.message)) << c.name << log.Text();
  }
  // A line of exactly the longest length is read.
  testing::TempDir dir;
  // The limit is checked when a further character arrives, and the line feed is recognised before
  // that check, so 65535 bytes plus a line feed still pass.
  testing::WriteFile(dir.File("dump"), std::string(kMaxDumpLine, 'y') + "\n");
  ResultQueue queue(10);
  auto collector = NewDumpfileCollector(queue, dir.File("dump"), FastTimings());
  EXPECT_EQ(Drain(queue), std::vector<std::string>{std::string(kMaxDumpLine, 'y') + "\n"});
}

// A dump path that is there but cannot be read is reported and left alone.
TEST(DumpfileCollector, AnUnreadableDumpFileIsReportedAndKept) {
  // A link to itself makes stat fail with an error other than "not there", so the open is tried
  // and reports it. A folder can be opened for reading, but the first read fails, hence the "kept"
  // message.
  struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* message;
  } cases[] = {
      {"symbolic link loop", [](const std::string& p) { symlink(p.c_str(), p.c_str()); },
       ": Too many levels of symbolic links\n"},
      {"folder", [](const std::string& p) { mkdir(p.c_str(), 0755); },
       " kept: Is a directory\n"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::LogCapture log;
    c.make(dir.File("dump"));
    ResultQueue queue(10);
    auto collector = NewDumpfileCollector(queue, dir.File("dump"), FastTimings());
    ASSERT_TRUE(WaitFor([&] { return log.Contains("Warn: "); })) << c.name;
    collector->Stop();
    EXPECT_TRUE(log.Contains(c.message)) << c.name << log.Text();
    EXPECT_FALSE(log.Contains("not found")) << c.name;
    EXPECT_EQ(queue.size(), 0u) << c.name;
    struct stat st;
    // lstat looks at the link itself; stat would follow the loop and fail although the link is
    // still there.
    EXPECT_EQ(lstat(dir.File("dump").c_str(), &st), 0) << c.name;
  }
}

TEST(DumpfileCollector, StopWhileWaitingForRoomLeavesTheFile) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("dump"), "a value=1 1\nb value=1 1\n");
  Timings timings = FastTimings();
  // With a minute of patience, only the stop can end the wait for room within the test.
  timings.dump_line_room = milliseconds(60000);
  ResultQueue queue(1);
  auto collector = NewDumpfileCollector(queue, dir.File("dump"), timings);
  // One queued line means the slot is taken, so the second line cannot get in and the stop meets
  // an unfinished file.
  ASSERT_TRUE(WaitFor([&] { return queue.size() == 1; }));
  collector->Stop();
  EXPECT_TRUE(testing::FileExists(dir.File("dump")));
}

}  // namespace
}  // namespace metrivane
