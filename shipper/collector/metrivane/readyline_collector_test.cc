// The ready-line collector and its age test on a real folder, with the result queue read back.
#include "collector/metrivane/readyline_collector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "collector/metrivane/file_age.h"
#include "testsupport/immutable_file.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

using std::chrono::milliseconds;
using testing::Drain;
using testing::WaitFor;

// Scans come every 10 ms and a full queue is given up after 20 ms. The file age keeps its default,
// and the tests count on 61 s being old enough and 59 s not.
Timings FastTimings() {
  Timings t;
  t.ready_scan = milliseconds(10);
  t.queue_room = milliseconds(20);
  return t;
}

TEST(FileAge, OnlyEntriesOlderThanTheAge) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("b"), "");
  testing::WriteFile(dir.File("a"), "");
  testing::WriteFile(dir.File("young"), "");
  mkdir(dir.File("c").c_str(), 0755);
  testing::WriteFile(dir.File("\xc3\xa9"), "");  // a byte above 0x7f sorts after every letter
  testing::AgeFile(dir.File("\xc3\xa9"), 61);
  testing::AgeFile(dir.File("a"), 61);
  testing::AgeFile(dir.File("b"), 120);
  testing::AgeFile(dir.File("c"), 61);
  testing::AgeFile(dir.File("young"), 59);
  // The doubled slash at the end must not show up in the returned paths. The files were created
  // out of order, so the sorted result does not simply mirror creation, and the folder c is listed
  // like a file.
  EXPECT_EQ(FilesInDirectoryOlderThanX(dir.path() + "//", std::chrono::seconds(60)),
            (std::vector<std::string>{dir.File("a"), dir.File("b"), dir.File("c"),
                                      dir.File("\xc3\xa9")}));
  EXPECT_TRUE(FilesInDirectoryOlderThanX(dir.File("missing"), std::chrono::seconds(60)).empty());
  // IsItTime reads the clock again, slightly later than this, so the stamps lie a full second to
  // either side of the limit instead of exactly on it.
  auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(IsItTime(now - std::chrono::seconds(61), std::chrono::seconds(60)));
  EXPECT_FALSE(IsItTime(now - std::chrono::seconds(59), std::chrono::seconds(60)));
}

TEST(MetrivaneFileCollector, QueuesTrimmedLinesOfOldFilesAndDeletesThem) {
  testing::TempDir dir;
  testing::LogCapture log;
  // The blanks and the tab around the first line are trimmed, the empty line and the line of
  // blanks are skipped, and the last line counts without a line feed: two lines in all.
  testing::WriteFile(dir.File("a"), "  a value=1 1\t\n\n   \nb value=2 2");
  testing::WriteFile(dir.File("young"), "y value=1 1\n");
  testing::AgeFile(dir.File("a"), 61);
  testing::AgeFile(dir.File("young"), 59);
  // Unreadable entries sort first; the files after them are still read, and a named pipe
  // that nobody writes does not block the pass.
  mkdir(dir.File("0sub").c_str(), 0755);
  testing::AgeFile(dir.File("0sub"), 61);
  mkfifo(dir.File("0pipe").c_str(), 0644);
  testing::AgeFile(dir.File("0pipe"), 61);
  ResultQueue queue(10);
  auto collector = NewMetrivaneFileCollector(queue, dir.path(), FastTimings());
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"a value=1 1\n", "b value=2 2\n"}));
  EXPECT_FALSE(testing::FileExists(dir.File("a")));
  EXPECT_TRUE(testing::FileExists(dir.File("young")));
  EXPECT_TRUE(testing::FileExists(dir.File("0sub")));
  // Tried again at every pass: once it is a file, its lines are queued.
  rmdir(dir.File("0sub").c_str());
  testing::WriteFile(dir.File("0sub"), "s value=1 1\n");
  // The newly written file is too young to be picked up, so the collector cannot take it half
  // written; it qualifies once its time is set back.
  testing::AgeFile(dir.File("0sub"), 61);
  EXPECT_EQ(Drain(queue), std::vector<std::string>{"s value=1 1\n"});
  EXPECT_FALSE(testing::FileExists(dir.File("0sub")));
  collector->Stop();
  EXPECT_TRUE(log.Contains("Debug: MetrivaneFileCollector stoped\n"));
  // Entries that cannot be read are passed over silently, otherwise each 10 ms pass would log them
  // again.
  EXPECT_FALSE(log.Contains("Warn")) << log.Text();
}

TEST(MetrivaneFileCollector, AFileThatCannotBeDeletedIsQueuedAgainAtALaterPass) {
  testing::TempDir dir;
  testing::LogCapture log;
  testing::WriteFile(dir.File("a"), "a value=1 1\n");
  testing::AgeFile(dir.File("a"), 61);
  // An immutable file can be read but not removed, which makes the removal fail after its line was
  // queued. Where the file cannot be made immutable, the test is skipped.
  testing::ImmutableFile pinned(dir.File("a"));
  if (!pinned.ok()) GTEST_SKIP() << "no immutable files here";
  ResultQueue queue(10);
  auto collector = NewMetrivaneFileCollector(queue, dir.path(), FastTimings());
  // The same line arrives twice: the first pass queues it and fails to remove the file, and a
  // later pass finds the file still there and old enough.
  EXPECT_EQ(Drain(queue, 5000, 2), (std::vector<std::string>{"a value=1 1\n", "a value=1 1\n"}));
  EXPECT_TRUE(log.Contains("Warn: remove " + dir.File("a") + ": Operation not permitted\n"))
      << log.Text();
  // Removal is retried by the later passes, so the file goes without restarting the collector.
  pinned.Release();
  EXPECT_TRUE(WaitFor([&] { return !testing::FileExists(dir.File("a")); }));
  collector->Stop();
}

TEST(MetrivaneFileCollector, AnEmptyOrMissingFolderHasNoEntries) {
  testing::TempDir dir;
  for (const std::string& folder : {std::string(), dir.File("missing")}) {
    testing::LogCapture log;
    ResultQueue queue(10);
    auto collector = NewMetrivaneFileCollector(queue, folder, FastTimings());
    std::this_thread::sleep_for(milliseconds(50));  // several passes
    collector->Stop();
    EXPECT_EQ(queue.size(), 0u) << folder;
    // Nothing but the stop line: an empty pass is no fault.
    std::string text = log.Text();
    // The first line feed is also the last character, so the log holds exactly one line.
    EXPECT_EQ(text.find("\n"), text.size() - 1) << text;
    EXPECT_TRUE(log.Contains("Debug: MetrivaneFileCollector stoped\n")) << folder;
  }
}

TEST(MetrivaneFileCollector, AFileWhoseLinesTimedOutIsKept) {
  testing::TempDir dir;
  testing::LogCapture log;
  testing::WriteFile(dir.File("a"), "a value=1 1\nb value=1 1\n");
  testing::AgeFile(dir.File("a"), 61);
  // The a line takes the only slot and nothing drains the queue, so the b line is dropped after 20
  // ms.
  ResultQueue queue(1);
  auto collector = NewMetrivaneFileCollector(queue, dir.path(), FastTimings());
  // The "kept" message is logged after the whole file was gone through, so the warning about the
  // buffer is already there.
  ASSERT_TRUE(WaitFor([&] { return log.Contains("kept"); }));
  EXPECT_TRUE(log.Contains("Warn: MetrivaneFileCollector: Could not write to buffer\n"));
  EXPECT_TRUE(testing::FileExists(dir.File("a")));
  collector->Stop();
}

TEST(MetrivaneFileCollector, StopWhileWaitingForRoomLeavesTheFile) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("a"), "a value=1 1\nb value=1 1\n");
  testing::AgeFile(dir.File("a"), 61);
  Timings timings = FastTimings();
  // The wait for room would last a minute, so the return comes from the stop.
  timings.queue_room = milliseconds(60000);
  ResultQueue queue(1);
  auto collector = NewMetrivaneFileCollector(queue, dir.path(), timings);
  // Once the first line is queued there is no room for the second, so the stop comes before the
  // file is finished and must prevent its removal.
  ASSERT_TRUE(WaitFor([&] { return queue.size() == 1; }));
  collector->Stop();
  EXPECT_TRUE(testing::FileExists(dir.File("a")));
}

}  // namespace
}  // namespace metrivane
