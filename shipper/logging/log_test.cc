/*
 * Checks the logger at three levels. The pure formatting functions are compared with exact strings
 * built from a fixed time. Severity filtering and appending run on local Logger objects that write
 * to a LogCapture file, which is read back while the process logger stays untouched. Whatever uses
 * the process logger or ends the process runs in a death-test child, where the exit status and the
 * text on standard error are the only evidence, so several tests first point standard output at
 * standard error.
 */
#include "logging/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "logging/log_capture.h"

namespace metrivane {
namespace {

// tm_year counts from 1900 and tm_mon from 0, so this is 2026-01-02 03:04:05. The fields left at
// zero, such as the weekday, do not matter because the stamp's format reads none of them.
std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  return t;
}

// Debug and Critical appear in both formats: the same severity gets its escape sequence only when
// `coloured` is set. The colour precedes the stamp, and no reset sequence follows the message.
TEST(LogFormatTest, FileAndTerminalLines) {
  struct {
    bool coloured;
    Severity severity;
    const char* line;
  } cases[] = {
      {false, Severity::kInfo, "2026-01-02 03:04:05 Info: msg\n"},
      {false, Severity::kDebug, "2026-01-02 03:04:05 Debug: msg\n"},
      {false, Severity::kCritical, "2026-01-02 03:04:05 Critical: msg\n"},
      {true, Severity::kDebug, "\x1b[37m2026-01-02 03:04:05 Debug: msg\n"},
      {true, Severity::kWarn, "\x1b[35m2026-01-02 03:04:05 Warn: msg\n"},
      {true, Severity::kCritical, "\x1b[31m2026-01-02 03:04:05 Critical: msg\n"},
      {true, Severity::kInfo, "2026-01-02 03:04:05 Info: msg\n"},
      {true, Severity::kError, "2026-01-02 03:04:05 Error: msg\n"},
      {true, Severity::kPanic, "2026-01-02 03:04:05 Panic: msg\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatLogLine(c.coloured, FixedTime(), c.severity, "msg"), c.line) << c.line;
}

TEST(LogFormatTest, SeverityNames) {
  const char* names[] = {"None", "Trace", "Debug", "Info", "Warn", "Error", "Critical", "Stack", "Fatal", "Panic"};
  // The cast needs the enumerators to run from 0 without gaps, in the order of this list. Info()
  // indexes kSeverities the same way, so a new severity has to be placed in the enum, the table
  // and here alike.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(SeverityName(static_cast<Severity>(i)), names[i]);
}

TEST(LogFormatTest, ControlCharactersAreEscapedEverythingElseKept) {
  // The digits after "x" are decimal: tab is 9 and gives \x09, line feed is 10 and gives \x10.
  EXPECT_EQ(SafeMessage("a\tb\nc\rd"), "a\\x09b\\x10c\\x13d");
  // The explicit length 3 keeps the leading NUL, which would otherwise end the string. 0x1f is 31,
  // hence \x31.
  EXPECT_EQ(SafeMessage(std::string("\x00\x01\x1f", 3)), "\\x00\\x01\\x31");
  // The literal is split before "e" because a hex escape takes every hex digit that follows it.
  // Bytes from 0x80 up pass only because SafeMessage compares them as unsigned.
  EXPECT_EQ(SafeMessage("gr\xc3\xbc\xc3\x9f" "e \x7f ~"), "gr\xc3\xbc\xc3\x9f" "e \x7f ~");
  // The line feed of a message never ends up in the line.
  EXPECT_EQ(FormatLogLine(false, FixedTime(), Severity::kInfo, "two\nlines\n"),
            "2026-01-02 03:04:05 Info: two\\x10lines\\x10\n");
}

TEST(LogFormatTest, PlainFormJoinsTextsDirectlyAndOtherValuesWithABlank) {
  using log_detail::Concat;
  EXPECT_EQ(Concat("Zurize Spoolfile Folder: ", std::string("/var/spool")), "Zurize Spoolfile Folder: /var/spool");
  EXPECT_EQ(Concat(1, 2, 3), "1 2 3");
  // A blank needs a non-text on both sides: 1 and 2 get one, while "b" joins directly to the 2
  // before it and the 3 after it.
  EXPECT_EQ(Concat("a", 1, 2, "b", 3), "a1 2b3");
  // The float overload yields the shortest text that reads back as the same float; widened to
  // double first, 0.8f would print more digits.
  EXPECT_EQ(Concat(0.8f, true), "0.8 true");
  EXPECT_EQ(Concat(), "");
}

class LogFileTest : public ::testing::Test {
 protected:
  // Which of the severities trace..panic reach the file for a given minimum.
  std::string Written(const std::string& minimum) {
    Logger logger;
    std::string error;
    EXPECT_TRUE(logger.Configure(file_.path(), minimum, &error)) << error;
    // Starts at 1 to leave out kNone. Log() only writes, so even kFatal and kPanic return here.
    for (int s = 1; s < 10; ++s) logger.Log(static_cast<Severity>(s), "m");
    std::string out, content = file_.Content();
    for (int s = 1; s < 10; ++s) {
      std::string name(SeverityName(static_cast<Severity>(s)));
      if (content.find(name + ": m\n") != std::string::npos) out += name + " ";
    }
    // Empties the file so that the next call within the same test does not find these lines again.
    file_.Clear();
    return out;
  }
  // With `install` false the capture only makes and removes the file.
  LogCapture file_{"", false};
};

TEST_F(LogFileTest, MinimumSeverityTable) {
  const std::string all = "Trace Debug Info Warn Error Critical Stack Fatal Panic ";
  EXPECT_EQ(Written("INFO"), "Info Warn Error Critical Stack Fatal Panic ");
  EXPECT_EQ(Written("WARN"), "Warn Error Critical Stack Fatal Panic ");
  EXPECT_EQ(Written("PANIC"), "Panic ");
  EXPECT_EQ(Written("NONE"), all);
  EXPECT_EQ(Written("info"), all);  // names are upper case; unknown enables everything
  EXPECT_EQ(Written(""), all);
  EXPECT_EQ(Written("bogus"), all);
}

TEST_F(LogFileTest, AppendsToAnExistingFileInTheFileFormat) {
  // The temporary stream is closed at the end of this statement, so the old text is in the file
  // before the logger appends.
  std::ofstream(file_.path()) << "old content\n";
  Logger logger;
  ASSERT_TRUE(logger.Configure(file_.path(), "DEBUG", nullptr));
  logger.Debugf("Remaining queries %d", 7);
  logger.Info("Zurize Spoolfile Folder: ", "/x");
  std::string content = file_.Content();
  ASSERT_EQ(content.rfind("old content\n", 0), 0u) << content;
  // 12 is the length of "old content\n".
  std::istringstream lines(content.substr(12));
  std::string line;
  std::getline(lines, line);
  // The time varies but its stamp is always 19 characters wide, so the length can be compared here
  // and the text from position 19 below.
  EXPECT_EQ(line.size(), std::string("2026-01-02 03:04:05 Debug: Remaining queries 7").size()) << line;
  EXPECT_EQ(line.substr(19), " Debug: Remaining queries 7");
  std::getline(lines, line);
  EXPECT_EQ(line.substr(19), " Info: Zurize Spoolfile Folder: /x");
}

TEST(LogSetupTest, UnopenableFileFailsConfigure) {
  Logger logger;
  std::string error;
  // O_CREAT creates a missing file but not a missing directory, so open fails.
  EXPECT_FALSE(logger.Configure("/nonexistent-dir/x.log", "INFO", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.log"), std::string::npos);
}

// The rest end the process, so each runs in a child of its own.
class LogDeathTest : public ::testing::Test {
 protected:
  // In this style the child re-executes the test binary, so its process logger starts from the
  // defaults.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LogDeathTest, InitLoggerWithUnopenableFileEndsWithStatus2) {
  EXPECT_EXIT(InitLogger("/nonexistent-dir/x.log", "INFO"), ::testing::ExitedWithCode(2),
              "/nonexistent-dir/x.log");
}

TEST_F(LogDeathTest, DefaultLoggerWritesWarningsColouredToStandardOutput) {
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the death test reads standard error
        GetLogger().Info("hidden");
        GetLogger().Warn("shown");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^\x1b\\[35m[-0-9]+ [:0-9]+ Warn: shown\n$");
}

TEST_F(LogDeathTest, TerminalFormatColoursDebugWarnAndCriticalOnly) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        InitLogger("", "DEBUG");
        GetLogger().Debug("d");
        GetLogger().Info("i");
        GetLogger().Warn("w");
        GetLogger().Error("e");
        GetLogger().Critical("c");
        _exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\x1b\\[37m[-0-9]+ [:0-9]+ Debug: d\n"
      "[-0-9]+ [:0-9]+ Info: i\n"
      "\x1b\\[35m[-0-9]+ [:0-9]+ Warn: w\n"
      "[-0-9]+ [:0-9]+ Error: e\n"
      "\x1b\\[31m[-0-9]+ [:0-9]+ Critical: c\n$");
}

// A reader of standard output that has gone away costs the lines, not the process; the
// fatal and panic ends keep their statuses.
TEST_F(LogDeathTest, StandardOutputWithoutReaderLosesTheLinesOnly) {
  // Leaves `fd` as a pipe's write end with no reader, so a write to it fails with EPIPE and raises
  // SIGPIPE. Status 9 differs from the statuses expected below, so a failed pipe() cannot pass for
  // a result.
  auto without_reader = [](int fd) {
    int ends[2];
    if (pipe(ends) != 0) _exit(9);
    close(ends[0]);
    dup2(ends[1], fd);
    close(ends[1]);
  };
  // ExitedWithCode rejects death by a signal, so a SIGPIPE left pending after any of the three
  // writes would fail this.
  EXPECT_EXIT(
      {
        without_reader(1);
        InitLogger("", "DEBUG");
        for (int i = 0; i < 3; ++i) GetLogger().Warn("lost");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        without_reader(1);
        InitLogger("", "DEBUG");
        GetLogger().Fatal("lost");
      },
      ::testing::ExitedWithCode(1), "");
  // PanicEnd writes to both descriptors, so both lose their reader.
  EXPECT_EXIT(
      {
        without_reader(1);
        without_reader(2);
        InitLogger("", "DEBUG");
        GetLogger().Panic("lost");
      },
      ::testing::ExitedWithCode(2), "");
}

TEST_F(LogDeathTest, FatalWritesItsLineAndEndsWithStatus1) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        InitLogger("", "ERROR");
        GetLogger().Fatalf("This influxversion [%f] given in the config is not supportet", 0.8f);
      },
      ::testing::ExitedWithCode(1), "Fatal: This influxversion \\[0.800000\\] given in the config is not supportet");
}

TEST_F(LogDeathTest, FatalEndsTheProcessEvenWhenNotWritten) {
  // kFatal is below the PANIC minimum, so Log() returns without writing and FatalEnd still reaches
  // _exit(1).
  EXPECT_EXIT(
      {
        InitLogger("", "PANIC");
        GetLogger().Fatal("quiet");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(LogDeathTest, PanicPutsTheMessageOnStandardErrorAndEndsWithStatus2) {
  // The formatted line goes to /dev/null; standard error gets the bare message, without stamp or
  // severity, as the anchored pattern requires.
  EXPECT_EXIT(
      {
        InitLogger("/dev/null", "");
        GetLogger().Panic("Influxdb not running");
      },
      ::testing::ExitedWithCode(2), "^Influxdb not running\n$");
}

}  // namespace
}  // namespace metrivane
