// The spool-file collector and its workers on a real folder, with the result queue read back.
#include "collector/spoolfile/collector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "influx/worker.h"
#include "testsupport/immutable_file.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

using std::chrono::milliseconds;

// Listing and path-queue waits are short so that tests see several passes. The waits for
// result-queue room and for idle workers are a minute long, so they do not run out in a test
// unless it shortens them itself.
Timings FastTimings() {
  Timings t;
  t.spool_scan = milliseconds(10);
  t.path_queue_room = milliseconds(50);
  t.queue_room = milliseconds(60000);
  t.spool_worker_idle = milliseconds(60000);
  return t;
}

// One spool line: tab-separated fields, each a key and a value joined by "::". The expected
// records show what becomes of it: TIMET in seconds turns into 1700000000000 milliseconds, and the
// command "cmd!1" is cut at the "!" to "cmd".
std::string ServiceLine(const std::string& host, const std::string& perfdata) {
  return "DATATYPE::SERVICEPERFDATA\tTIMET::1700000000\tHOSTNAME::" + host +
         "\tSERVICEDESC::svc\tSERVICEPERFDATA::" + perfdata + "\tSERVICECHECKCOMMAND::cmd!1\n";
}

// Files are deleted on a worker thread, so their disappearance has to be waited for and cannot be
// checked at once.
bool WaitGone(const std::string& path) {
  return testing::WaitFor([&] { return !testing::FileExists(path); });
}

// Tests declare it ahead of the collector, so the collector is destroyed first and the folder
// outlives the threads that read it.
struct Folder {
  testing::TempDir dir;
  DowntimeCache* downtime = nullptr;  // nothing is in downtime
  std::string spool() const { return dir.path(); }
};

TEST(SpoolfileCollector, FilesAreReadInNameOrderAndDeleted) {
  Folder f;
  auto user = std::make_shared<SimpleStatisticsUser>();
  user->SetDataReceiver(NewCmdStatisticReceiver());
  // Written in the order b, a, c, while the records must come in the order a, b. A single worker
  // keeps the order of the path queue, so the order seen is that of the listing.
  testing::WriteFile(f.dir.File("b"), ServiceLine("hb", "x=2"));
  testing::WriteFile(f.dir.File("a"), ServiceLine("ha", "x=1") + ServiceLine("ha", "y=1"));
  testing::WriteFile(f.dir.File("c"), "");
  ResultQueue queue(1000);
  auto collector = ZurizeSpoolfileCollectorFactory(f.spool() + "/./", 1, queue, ".", f.downtime,
                                                   FastTimings());
  EXPECT_EQ(testing::Drain(queue, 5000, 3), (std::vector<std::string>{
                                "ha.svc.cmd.x.value value=1.0 1700000000000\n",
                                "ha.svc.cmd.y.value value=1.0 1700000000000\n",
                                "hb.svc.cmd.x.value value=2.0 1700000000000\n"}));
  // c is last in name order, so once it is gone the one worker has finished with a and b, and the
  // two checks below need no wait.
  EXPECT_TRUE(WaitGone(f.dir.File("c")));
  EXPECT_FALSE(testing::FileExists(f.dir.File("a")));
  EXPECT_FALSE(testing::FileExists(f.dir.File("b")));
  collector->Stop();
  std::optional<StatisticsWindow> parsed = user->GetData("read/parsed");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->data.Queries, 3);  // the empty file reported 0
}

// Tests run on short waits; the program must keep the documented ones.
TEST(SpoolfileCollector, TheProgramsWaitsOfTheFileCollectors) {
  // A default-constructed Timings holds the values the program runs with; FastTimings() overrides
  // only some of them.
  const Timings t;
  struct {
    const char* name;
    milliseconds value;
    milliseconds documented;
  } cases[] = {
      {"spool listing", t.spool_scan, milliseconds(5000)},
      {"room in the path queue", t.path_queue_room, milliseconds(60000)},
      {"idle worker", t.spool_worker_idle, milliseconds(300000)},
      {"room in the result queue", t.queue_room, milliseconds(60000)},
      {"room for a dump line", t.dump_line_room, milliseconds(1000)},
      {"ready-line listing", t.ready_scan, milliseconds(5000)},
      {"ready file age", t.ready_file_age, milliseconds(60000)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.documented) << c.name;
  EXPECT_EQ(kPathQueueCapacity, 100u);
}

// One file per case through one worker: its records, its deletion and its "read/parsed" sample.
TEST(SpoolfileCollector, EachFileIsReadDeletedAndCounted) {
  // Has no line feed of its own; the case adds "\r\n", and the carriage return must not end up in
  // the record. Without a service the measurement has an empty second part, "h..check-host-alive".
  const std::string host = "DATATYPE::HOSTPERFDATA\tTIMET::1700000009\tHOSTNAME::h\t"
                           "HOSTPERFDATA::rta=1ms\tHOSTCHECKCOMMAND::check-host-alive!3000";
  struct {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file", "", {}},
      {"only line feeds", "\n\n", {}},
      {"last line without line feed", ServiceLine("h1", "x=1") + ServiceLine("h2", "y=2").substr(
           0, ServiceLine("h2", "y=2").size() - 1),
       {"h1.svc.cmd.x.value value=1.0 1700000000000\n",
        "h2.svc.cmd.y.value value=2.0 1700000000000\n"}},
      {"host line, carriage returns", host + "\r\n",
       {"h..check-host-alive.rta.value,unit=ms value=1.0 1700000009000\n"}},
      {"a line of another kind among others",
       ServiceLine("h1", "x=1") + "TIMET::1\tHOSTNAME::h\n" + ServiceLine("h2", "y=2"),
       {"h1.svc.cmd.x.value value=1.0 1700000000000\n",
        "h2.svc.cmd.y.value value=2.0 1700000000000\n"}},
  };
  for (const auto& c : cases) {
    Folder f;
    auto user = std::make_shared<SimpleStatisticsUser>();
    user->SetDataReceiver(NewCmdStatisticReceiver());
    testing::WriteFile(f.dir.File("file"), c.content);
    ResultQueue queue(1000);
    auto collector =
        ZurizeSpoolfileCollectorFactory(f.spool(), 1, queue, ".", f.downtime, FastTimings());
    // A file is deleted only after its records are in the queue, so once it is gone a short drain
    // collects them all.
    EXPECT_TRUE(WaitGone(f.dir.File("file"))) << c.name;
    EXPECT_EQ(testing::Drain(queue, 100), c.lines) << c.name;
    collector->Stop();
    std::optional<StatisticsWindow> parsed = user->GetData("read/parsed");
    // A sample must exist even for a file without records; its count is then 0. In the last case
    // the foreign line is not counted, so three lines give 2.
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->data.Queries, static_cast<std::int64_t>(c.lines.size())) << c.name;
  }
}

// Entries a worker cannot read (a sub-folder, a named pipe that nobody writes) are skipped
// without blocking it, and offered again at every listing while they exist.
TEST(SpoolfileCollector, UnreadableEntriesAreOfferedAgainAtEveryListing) {
  // make puts the unreadable entry in place, and undo removes it so that a regular file can take
  // over its name.
  struct {
    const char* name;
    std::function<void(const std::string&)> make;
    std::function<void(const std::string&)> undo;
  } cases[] = {
      {"sub-folder", [](const std::string& p) { mkdir(p.c_str(), 0755); },
       [](const std::string& p) { rmdir(p.c_str()); }},
      {"named pipe", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
       [](const std::string& p) { unlink(p.c_str()); }},
  };
  for (const auto& c : cases) {
    Folder f;
    testing::LogCapture log;
    // The name sorts before "1", so the only worker meets this entry first. Opening a pipe without
    // a writer normally blocks; if that happened here, the record of file "1" would not arrive.
    c.make(f.dir.File("0entry"));
    testing::WriteFile(f.dir.File("1"), ServiceLine("h", "x=1"));
    ResultQueue queue(1000);
    auto collector =
        ZurizeSpoolfileCollectorFactory(f.spool(), 1, queue, ".", f.downtime, FastTimings());
    EXPECT_EQ(testing::Drain(queue, 5000, 1).size(), 1u) << c.name;
    std::this_thread::sleep_for(milliseconds(50));  // several listings
    EXPECT_TRUE(testing::FileExists(f.dir.File("0entry"))) << c.name;
    // Once a file of that name can be read, the next listing hands it to the worker.
    c.undo(f.dir.File("0entry"));
    testing::WriteFile(f.dir.File("0entry"), ServiceLine("h", "z=1"));
    // This record can only arrive if the path left the in-flight set after each failed read. Had
    // it stayed there, the new file of the same name would be passed over.
    EXPECT_EQ(testing::Drain(queue, 5000, 1),
              std::vector<std::string>{"h.svc.cmd.z.value value=1.0 1700000000000\n"})
        << c.name;
    EXPECT_TRUE(WaitGone(f.dir.File("0entry"))) << c.name;
    collector->Stop();
    // Entries of this kind come up at every listing, so a warning for each would fill the log.
    EXPECT_FALSE(log.Contains("Warn")) << c.name << log.Text();
  }
}

TEST(SpoolfileCollector, SubFoldersAndUnreadableFilesStay) {
  Folder f;
  testing::LogCapture log;
  mkdir(f.dir.File("0sub").c_str(), 0755);
  testing::WriteFile(f.dir.File("1"), ServiceLine("h", "x=1"));
  ResultQueue queue(1000);
  auto collector =
      ZurizeSpoolfileCollectorFactory(f.spool(), 2, queue, ".", f.downtime, FastTimings());
  EXPECT_EQ(testing::Drain(queue, 5000, 1).size(), 1u);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(testing::FileExists(f.dir.File("0sub")));
  collector->Stop();
  std::string text = log.Text();
  EXPECT_EQ(text.find("Warn"), std::string::npos) << text;
  // Stop() ends the workers before it writes its own line, so a worker's line has to stand earlier
  // in the log.
  EXPECT_LT(text.find("Debug: SpoolfileWorker stopped"),
            text.find("Debug: SpoolfileCollector stopped"));
}

// Two workers, a slow consumer: a file still being worked on is not queued again.
TEST(SpoolfileCollector, AFileInFlightIsReadOnce) {
  Folder f;
  std::string content;
  for (int i = 0; i < 5; ++i) content += ServiceLine("h", "x" + std::to_string(i) + "=1");
  testing::WriteFile(f.dir.File("one"), content);
  // With room for one item and five records, the worker holds the file over many listings of 10 ms
  // while the second worker is free to take it. Only the in-flight set keeps the file from being
  // queued again.
  ResultQueue queue(1);
  auto collector =
      ZurizeSpoolfileCollectorFactory(f.spool(), 2, queue, ".", f.downtime, FastTimings());
  std::vector<std::string> lines;
  // Goes on while the file exists or records are left, taking at most one record in about 30 ms.
  // The limit of 200 rounds ends the test even if the file is never deleted.
  for (int i = 0; i < 200 && (testing::FileExists(f.dir.File("one")) || queue.size() > 0); ++i) {
    if (auto item = queue.pop_for(milliseconds(30))) lines.push_back(CastJobToString(*item, 1.0f));
    std::this_thread::sleep_for(milliseconds(30));
  }
  std::this_thread::sleep_for(milliseconds(50));
  // After a few more listings nothing may follow; a second reading would have left further records
  // here or among the lines.
  EXPECT_FALSE(queue.try_pop());
  EXPECT_EQ(lines.size(), 5u);
  collector->Stop();
}

TEST(SpoolfileCollector, AFileWhoseRecordsTimedOutIsKept) {
  Folder f;
  testing::LogCapture log;
  testing::WriteFile(f.dir.File("one"), ServiceLine("h", "x=1 y=2 z=3"));
  Timings timings = FastTimings();
  // The queue takes x, then y finds no room for 20 ms and the file is given up for this pass. The
  // longer listing interval leaves time to look at the kept file before it is read again.
  timings.queue_room = milliseconds(20);
  timings.spool_scan = milliseconds(200);
  ResultQueue queue(1);
  auto collector = ZurizeSpoolfileCollectorFactory(f.spool(), 1, queue, ".", f.downtime, timings);
  ASSERT_TRUE(testing::WaitFor([&] { return log.Contains("kept"); }));
  EXPECT_TRUE(testing::FileExists(f.dir.File("one")));
  EXPECT_TRUE(log.Contains("Warn: ZurizeSpoolfileWorker: Could not write to buffer"));
  // With room again the file is read in full and deleted.
  std::vector<std::string> lines = testing::Drain(queue, 5000, 4);
  EXPECT_TRUE(WaitGone(f.dir.File("one")));
  collector->Stop();
  EXPECT_EQ(lines.size(), 4u);  // the first record twice: InfluxDB stores it once
}

TEST(SpoolfileCollector, StopWhileWaitingForRoomLeavesTheFile) {
  Folder f;
  testing::WriteFile(f.dir.File("one"), ServiceLine("h", "x=1 y=2"));
  ResultQueue queue(1);
  auto collector =
      ZurizeSpoolfileCollectorFactory(f.spool(), 1, queue, ".", f.downtime, FastTimings());
  // A record in the queue means x has been stored. The short sleep then lets the worker get to y,
  // for which there is no room.
  ASSERT_TRUE(testing::WaitFor([&] { return queue.size() > 0; }));
  std::this_thread::sleep_for(milliseconds(20));
  auto start = std::chrono::steady_clock::now();
  collector->Stop();
  // FastTimings() allows a minute for room in the queue, so ending within 5 seconds shows that the
  // stop request itself breaks off the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(testing::FileExists(f.dir.File("one")));
  // The next start reads the file again from its beginning: its first record comes twice.
  std::vector<std::string> before = testing::Drain(queue, 10);
  ResultQueue roomy(1000);
  auto next = ZurizeSpoolfileCollectorFactory(f.spool(), 1, roomy, ".", f.downtime,
                                              FastTimings());
  EXPECT_TRUE(WaitGone(f.dir.File("one")));
  EXPECT_EQ(before, std::vector<std::string>{"h.svc.cmd.x.value value=1.0 1700000000000\n"});
  EXPECT_EQ(testing::Drain(roomy, 100),
            (std::vector<std::string>{"h.svc.cmd.x.value value=1.0 1700000000000\n",
                                      "h.svc.cmd.y.value value=2.0 1700000000000\n"}));
  next->Stop();
}

TEST(SpoolfileCollector, WithoutWorkersThePathQueueFillsUp) {
  Folder f;
  testing::LogCapture log;
  // One file more than the path queue holds. Without workers nothing takes a path out, so the
  // first 100 fit and the last one waits out path_queue_room and causes the warning.
  for (int i = 0; i < 101; ++i) testing::WriteFile(f.dir.File(std::to_string(1000 + i)), "");
  ResultQueue queue(10);
  auto collector =
      ZurizeSpoolfileCollectorFactory(f.spool(), 0, queue, ".", f.downtime, FastTimings());
  testing::WaitFor([&] { return log.Contains("Could not"); });
  collector->Stop();
  EXPECT_TRUE(log.Contains("Warn: ZurizeSpoolfileCollector: Could not write to buffer"));
  for (int i = 0; i < 101; ++i) {
    // Only workers delete files, so every one of them must still be there, whether its path was
    // queued or not.
    EXPECT_TRUE(testing::FileExists(f.dir.File(std::to_string(1000 + i)))) << i;
  }
  EXPECT_EQ(queue.size(), 0u);
}

TEST(SpoolfileCollector, AFileThatCannotBeDeletedIsReadAgainAtTheNextListing) {
  Folder f;
  testing::LogCapture log;
  testing::WriteFile(f.dir.File("one"), ServiceLine("h", "x=1"));
  // An immutable file can be read but not unlinked, not even by root. Setting the flag needs
  // rights and a file system that supports it, hence the skip.
  testing::ImmutableFile pinned(f.dir.File("one"));
  if (!pinned.ok()) GTEST_SKIP() << "no immutable files here";
  ResultQueue queue(1000);
  auto collector =
      ZurizeSpoolfileCollectorFactory(f.spool(), 1, queue, ".", f.downtime, FastTimings());
  const std::string record = "h.svc.cmd.x.value value=1.0 1700000000000\n";
  // The same record twice shows that a failed deletion does not leave the path marked as in
  // flight: the next listing offers the file again, and it is read in full.
  EXPECT_EQ(testing::Drain(queue, 5000, 2), (std::vector<std::string>{record, record}));
  EXPECT_TRUE(log.Contains("Warn: remove " + f.dir.File("one") + ": Operation not permitted\n"))
      << log.Text();
  pinned.Release();
  EXPECT_TRUE(WaitGone(f.dir.File("one")));
  collector->Stop();
}

TEST(SpoolfileCollector, AFolderThatCannotBeListedGivesEmptyPassesSilently) {
  Folder f;
  testing::WriteFile(f.dir.File("file"), "");
  // Three kinds of bad folder: an empty name, a path that does not exist and a regular file. The
  // last must not be taken for a spool file itself, so it still exists at the end.
  for (const std::string& folder : {std::string(), f.dir.File("missing"), f.dir.File("file")}) {
    testing::LogCapture log;
    ResultQueue queue(10);
    auto collector =
        ZurizeSpoolfileCollectorFactory(folder, 1, queue, ".", f.downtime, FastTimings());
    std::this_thread::sleep_for(milliseconds(50));  // several listings
    collector->Stop();
    EXPECT_EQ(queue.size(), 0u) << folder;
    EXPECT_EQ(log.Text().find("Warn"), std::string::npos) << folder;
    EXPECT_EQ(log.Text().find("Info"), std::string::npos) << folder;
  }
  EXPECT_TRUE(testing::FileExists(f.dir.File("file")));
}

TEST(SpoolfileCollector, AnIdleWorkerSaysSoAtEveryWait) {
  Folder f;
  testing::LogCapture log;
  Timings timings = FastTimings();
  timings.spool_worker_idle = milliseconds(20);
  ResultQueue queue(10);
  auto collector = ZurizeSpoolfileCollectorFactory(f.spool(), 1, queue, ".", f.downtime, timings);
  ASSERT_TRUE(testing::WaitFor([&] {
    // Both searches run on one copy of the log, the second starting just past the first hit. Since
    // there is only one worker, two hits mean that it went back to waiting after the first idle
    // period.
    std::string text = log.Text();
    size_t first = text.find("Debug: ZurizeSpoolfileWorker: Got nothing to do\n");
    return first != std::string::npos &&
           text.find("Debug: ZurizeSpoolfileWorker: Got nothing to do\n", first + 1) !=
               std::string::npos;
  }));
  collector->Stop();
}

TEST(SpoolfileCollector, ANegativeWorkerAmountStartsNoWorker) {
  Folder f;
  testing::LogCapture log;
  testing::WriteFile(f.dir.File("one"), ServiceLine("h", "x=1"));
  ResultQueue queue(10);
  auto collector =
      ZurizeSpoolfileCollectorFactory(f.spool(), -2, queue, ".", f.downtime, FastTimings());
  // Leaves time for several listings, so the file could have been picked up if any worker existed.
  std::this_thread::sleep_for(milliseconds(50));
  collector->Stop();
  EXPECT_TRUE(log.Contains(
      "Error: ZurizeSpoolfileWorker is negative (-2): no spool file will be read\n"));
  // Each worker writes this line when it stops, so its absence shows that none was created.
  EXPECT_FALSE(log.Contains("SpoolfileWorker stopped"));
  EXPECT_TRUE(testing::FileExists(f.dir.File("one")));
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace metrivane
