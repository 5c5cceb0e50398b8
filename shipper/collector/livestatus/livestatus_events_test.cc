// The lines that notification, comment and downtime records render.
#include "collector/livestatus/livestatus_events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>

#include "testsupport/log_capture.h"

namespace metrivane {
namespace {

// Builds event records with plain texts, prints them and compares the whole InfluxDB line, so tag
// order, escaping and time are checked together. Data supplies the common part, and Comment and
// Notification wrap it in a record and print it with version 1.0; the downtime test fills its
// record itself. Warnings are read from a log capture made before the first Print. The last test
// runs Print in child processes, because a refused version ends the process.
LivestatusData Data(std::string host, std::string service, std::string comment,
                    std::string author = "admin", std::string time = "1700000000") {
  // The values follow the member order of LivestatusData, where the time comes before the author,
  // the reverse of the parameters. All are strings, so a swap would still compile.
  return {"&", std::move(host), std::move(service), std::move(comment), std::move(time), std::move(author)};
}

// The type is passed on unchecked, so that tests can also give one that Print does not know.
std::string Comment(LivestatusData data, std::string type) {
  LivestatusCommentData record;
  record.data = std::move(data);
  record.entry_type = std::move(type);
  return record.Print(1.0f);
}

std::string Notification(LivestatusData data, std::string type, std::string level) {
  LivestatusNotificationData record;
  record.data = std::move(data);
  record.notification_type = std::move(type);
  record.notification_level = std::move(level);
  return record.Print(1.0f);
}

// An empty service leaves two separators in a row, as in h1&&messages. The time gets three zeros
// appended, which turns 1700000000 seconds into 1700000000000 milliseconds.
TEST(LivestatusEvents, CommentLines) {
  testing::LogCapture log;
  struct {
    LivestatusData data;
    const char* type;
    const char* line;
  } cases[] = {
      {Data("h1", "s1", "Reboot planned"), "1",
       "h1&s1&messages,type=comment,author=admin value=\"Reboot planned\" 1700000000000"},
      {Data("h1", "", "host note"), "2",
       "h1&&messages,type=downtime,author=admin value=\"host note\" 1700000000000"},
      {Data("h1", "s1", "x"), "3", "h1&s1&messages,type=flapping,author=admin value=\"x\" 1700000000000"},
      {Data("h1", "s1", "x"), "4",
       "h1&s1&messages,type=acknowledgement,author=admin value=\"x\" 1700000000000"},
      // Blanks and commas of the names are escaped; the comment is only quoted.
      {Data("web 01,a", "Disk /", "say \"hi\", all"), "1",
       "web\\ 01\\,a&Disk\\ /&messages,type=comment,author=admin value=\"say \\\"hi\\\", all\" "
       "1700000000000"},
      {Data("h", "s", "x", "Jo Do,e=1"), "1",
       "h&s&messages,type=comment,author=Jo\\ Do\\,e\\=1 value=\"x\" 1700000000000"},
      // A backslash of the comment must not escape the closing quote.
      {Data("h", "s", "C:\\temp\\"), "1",
       "h&s&messages,type=comment,author=admin value=\"C:\\\\temp\\\\\" 1700000000000"},
      // InfluxDB takes no empty tag value: an event without an author has no author tag.
      {Data("h", "s", "x", ""), "1", "h&s&messages,type=comment value=\"x\" 1700000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Comment(c.data, c.type), c.line) << c.line;
  // One check after the loop covers all the cases, since a warning from any of them would stay in
  // the capture.
  EXPECT_FALSE(log.Contains("Warn")) << log.Text();
}

// An unknown type costs the event only its type tag and logs a warning; the line is still
// rendered.
TEST(LivestatusEvents, AnUnknownCommentTypeHasNoTypeTag) {
  testing::LogCapture log;
  EXPECT_EQ(Comment(Data("h", "s", "x"), "5"), "h&s&messages,author=admin value=\"x\" 1700000000000");
  // The type must be exactly one character, so a trailing blank makes it unknown. The warning
  // shows the text after escaping, hence the backslash before the blank.
  EXPECT_EQ(Comment(Data("h", "s", "x"), "1 "), "h&s&messages,author=admin value=\"x\" 1700000000000");
  EXPECT_TRUE(log.Contains("Warn: This comment type is not supported:5\n")) << log.Text();
  EXPECT_TRUE(log.Contains("Warn: This comment type is not supported:1\\ \n")) << log.Text();
}

TEST(LivestatusEvents, NotificationLines) {
  testing::LogCapture log;
  // The tab and line feed around the level are trimmed before the :<br> is added.
  EXPECT_EQ(Notification(Data("h1", "", "PING CRITICAL"), "HOST NOTIFICATION", "\tDOWN\n"),
            "h1&&messages,type=host_notification,author=admin value=\"DOWN:<br> PING CRITICAL\" "
            "1700000000000");
  EXPECT_EQ(Notification(Data("h1", "Disk /", "ok", "jo"), "SERVICE NOTIFICATION", "OK"),
            "h1&Disk\\ /&messages,type=service_notification,author=jo value=\"OK:<br> ok\" "
            "1700000000000");
  // The level is escaped like a name, so its blank shows with a backslash in the value.
  EXPECT_EQ(Notification(Data("h1", "", "on it"), "HOST NOTIFICATION", "ACKNOWLEDGEMENT (DOWN)"),
            "h1&&messages,type=host_notification,author=admin "
            "value=\"ACKNOWLEDGEMENT\\\\ (DOWN):<br> on it\" 1700000000000");
  // This has to stay before the HOST ALERT case, which puts a warning into the same capture.
  EXPECT_FALSE(log.Contains("Warn")) << log.Text();
  EXPECT_EQ(Notification(Data("h1", "", "x"), "HOST ALERT", "DOWN"),
            "h1&&messages,author=admin value=\"DOWN:<br> x\" 1700000000000");
  EXPECT_TRUE(log.Contains("Warn: This notification type is not supported:HOST\\ ALERT\n")) << log.Text();
}

TEST(LivestatusEvents, ADowntimeIsTwoLinesAtItsStartAndEnd) {
  LivestatusDowntimeData record;
  // The blank at the end of the comment is missing in both lines, because the value is trimmed
  // after its prefix is put in front.
  record.data = Data("h1", "s1", "kernel update ");
  record.end_time = "1700003600";
  // 0.9f is the lowest version accepted. Print compares float with float, so the bound itself
  // passes; a comparison with the double 0.9 could come out otherwise.
  EXPECT_EQ(record.Print(0.9f),
            "h1&s1&messages,type=downtime,author=admin value=\"Downtime start: <br>kernel update\" "
            "1700000000000\n"
            "h1&s1&messages,type=downtime,author=admin value=\"Downtime end: <br>kernel update\" "
            "1700003600000");
}

// Every record type checks the version in its own Print, so all three are tried.
TEST(LivestatusEventsDeathTest, AVersionBelow09EndsTheProcessAtTheFirstRecord) {
  // This style starts the test binary anew for the child, which does not depend on the state of
  // threads in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LivestatusCommentData comment;
  comment.data = Data("h", "s", "x");
  comment.entry_type = "1";
  LivestatusDowntimeData downtime;
  downtime.data = Data("h", "s", "x");
  LivestatusNotificationData notification;
  notification.data = Data("h", "s", "x");
  notification.notification_type = "HOST NOTIFICATION";
  for (const Printable* record : std::initializer_list<const Printable*>{&comment, &downtime, &notification}) {
    // EXPECT_EXIT matches only what the child writes to stderr, so dup2 first sends stdout there
    // as well. The pattern is a regular expression, which is why the brackets are escaped. %f
    // prints six decimals, so 0.8f reads 0.800000.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          InitLogger("", "ERROR");
          record->Print(0.8f);
        },
        ::testing::ExitedWithCode(1),
        "Fatal: This influxversion \\[0.800000\\] given in the config is not supportet");
  }
}

}  // namespace
}  // namespace metrivane
