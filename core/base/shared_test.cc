// Tests of the shared helpers: the line reader and its continuation lines, trimming,
// tokenisers, the string-pair hash and comparator, date/time texts and the timing trace.
#include <sentrel/shared.h>

#include <gtest/gtest.h>
#include <site/temp_dir.h>
#include <sys/stat.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Checks the helpers through their public functions, largely with small tables of input and wanted
// output. Many line reader cases write their text to a temporary file and read it back to the end
// through read_lines, while tokens_of collects the tokens of my_strtok in the same way. Date cases
// run in a fixture that fixes the time zone, because the expected texts depend on TZ and on the
// global date_format.
class TempFile {
public:
	explicit TempFile(const std::string &content) {
		char pattern[] = "/tmp/shared_test_XXXXXX";
		int fd = mkstemp(pattern);
		path_ = pattern;
		EXPECT_EQ((ssize_t)content.size(), write(fd, content.data(), content.size()));
		close(fd);
	}
	~TempFile() { unlink(path_.c_str()); }
	const char *path() const { return path_.c_str(); }

private:
	std::string path_;
};

std::vector<std::string> read_lines(const std::string &content, bool multiline,
				    std::vector<uint64_t> *line_numbers = nullptr) {
	TempFile file(content);
	mmapfile *f = mmap_fopen(file.path());
	// A fatal ASSERT cannot be used in a function that returns a value, so a failed open is
	// recorded here and the null handle is caught below.
	EXPECT_NE(nullptr, f);
	std::vector<std::string> lines;
	if (!f)
		return lines;
	while (char *line = multiline ? mmap_fgets_multiline(f) : mmap_fgets(f)) {
		lines.emplace_back(line);
		// Taken after the read, so for a joined line this is the number of its last physical line.
		if (line_numbers)
			line_numbers->push_back(f->current_line);
		free(line);
	}
	EXPECT_EQ(OK, mmap_fclose(f));
	return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReaderTest, PhysicalLines) {
	std::vector<uint64_t> numbers;
	EXPECT_EQ((Lines{"a\n", "\n", "last"}), read_lines("a\n\nlast", false, &numbers));
	EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), numbers);
	EXPECT_EQ((Lines{}), read_lines("", false));
	EXPECT_EQ((Lines{"x\r\n"}), read_lines("x\r\n", false));
}

TEST(LineReaderTest, EmptyFileOpensWithoutBuffer) {
	TempFile file("");
	mmapfile *f = mmap_fopen(file.path());
	ASSERT_NE(nullptr, f);
	EXPECT_EQ(0u, f->file_size);
	EXPECT_EQ(nullptr, f->mmap_buf);
	EXPECT_STREQ(file.path(), f->path);
	EXPECT_EQ(nullptr, mmap_fgets(f));
	EXPECT_EQ(nullptr, mmap_fgets_multiline(f));
	EXPECT_EQ(OK, mmap_fclose(f));
}

TEST(LineReaderTest, OpenAndCloseFailures) {
	EXPECT_EQ(nullptr, mmap_fopen(nullptr));
	EXPECT_EQ(nullptr, mmap_fopen("/nonexistent/file"));
	EXPECT_EQ(ERROR, mmap_fclose(nullptr));
	EXPECT_EQ(nullptr, mmap_fgets(nullptr));
	EXPECT_EQ(nullptr, mmap_fgets_multiline(nullptr));
}

// A named pipe or a folder given as a configuration file is refused at once; a pipe without
// a writer would otherwise stall the reader for ever.
TEST(LineReaderTest, RefusesWhatIsNotARegularFile) {
	site::testing::TempDir dir("line-reader");
	std::string fifo = dir.File("pipe.cfg");
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	// If the open did block, SIGALRM would end the test process after 10 seconds instead of
	// letting it hang; alarm(0) cancels it.
	alarm(10);
	EXPECT_EQ(nullptr, mmap_fopen(fifo.c_str()));
	EXPECT_EQ(nullptr, mmap_fopen(dir.path().c_str()));
	alarm(0);
}

// The file is read as it was at open time: a rewrite (or truncation) afterwards changes
// nothing the handle gives out.
TEST(LineReaderTest, ChangesAfterOpeningAreNotSeen) {
	TempFile file("first\nsecond\n");
	mmapfile *f = mmap_fopen(file.path());
	ASSERT_NE(nullptr, f);
	char *line = mmap_fgets(f);
	EXPECT_STREQ("first\n", line);
	free(line);
	ASSERT_EQ(0, truncate(file.path(), 0));
	line = mmap_fgets(f);
	EXPECT_STREQ("second\n", line);
	free(line);
	EXPECT_EQ(nullptr, mmap_fgets(f));
	EXPECT_EQ(2u, f->current_line);
	EXPECT_EQ(13u, f->current_position);
	EXPECT_EQ(OK, mmap_fclose(f));
}

// In the joined case the backslash and newline go, the blank before them stays, and the next piece
// loses its leading blanks: "one " plus "two\n". A backslash alone on a line has index 0, which
// the reader does not treat as a continuation, so it stays. last_line counts physical lines, hence
// 3 for two logical lines.
TEST(LineReaderTest, ContinuationLines) {
	struct {
		const char *what, *content;
		Lines want;
		uint64_t last_line;
	} cases[] = {
		{"joined", "one \\\n   \ttwo\nthree\n", {"one two\n", "three\n"}, 3},
		{"three pieces", "a\\\n b\\\n c\n", {"abc\n"}, 3},
		{"doubled backslash is one literal", "path\\\\\nnext\n", {"path\\\n", "next\n"}, 2},
		{"single backslash line", "\\\nnext\n", {"\\\n", "next\n"}, 2},
		{"carriage return", "one\\\r\ntwo\r\n", {"onetwo\r\n"}, 2},
		{"at end of file", "one\\\n", {"one"}, 1},
		{"no line end", "one\\", {"one"}, 1},
		{"backslash inside", "a\\b\n", {"a\\b\n"}, 1},
		{"empty lines", "\n\n", {"\n", "\n"}, 2},
	};
	for (auto &c : cases) {
		std::vector<uint64_t> numbers;
		EXPECT_EQ(c.want, read_lines(c.content, true, &numbers)) << c.what;
		ASSERT_FALSE(numbers.empty()) << c.what;
		EXPECT_EQ(c.last_line, numbers.back()) << c.what;
	}
}

// Only blanks, tabs, newlines and carriage returns are trimmed, so \v and \f at the ends stay, and
// inner runs of blanks are kept.
TEST(TextHelpersTest, Strip) {
	struct {
		const char *in, *want;
	} cases[] = {
		{"\t  inner  text \r\n", "inner  text"}, {"     ", ""}, {"\vkeep\f", "\vkeep\f"}, {"", ""}, {"x", "x"},
	};
	for (auto &c : cases) {
		std::string buf = c.in;
		strip(buf.data());
		EXPECT_STREQ(c.want, buf.c_str()) << c.in;
	}
	strip(nullptr);
}

std::vector<std::string> tokens_of(const char *text, const char *delims) {
	std::vector<std::string> out;
	std::string copy = text;
	for (char *t = my_strtok(copy.data(), delims); t; t = my_strtok(nullptr, delims))
		out.emplace_back(t);
	EXPECT_EQ(text, copy);  // the caller's text is never changed
	return out;
}

TEST(TextHelpersTest, MyStrtok) {
	// An empty field between two separators is kept, but a trailing separator gives no empty last
	// field. Only the first character of the delimiters counts, so ";" does not split in the third
	// case.
	EXPECT_EQ((Lines{"a", "", "b", "c"}), tokens_of("a,,b,c", ","));
	EXPECT_EQ((Lines{"a", "b"}), tokens_of("a,b,", ","));
	EXPECT_EQ((Lines{"a;b", "c"}), tokens_of("a;b,c", ",;"));
	EXPECT_EQ((Lines{}), tokens_of("", ","));
	EXPECT_EQ(nullptr, my_strtok(nullptr, ","));  // the copy is used up
}

// Unlike with my_strtok, every delimiter counts here and the text is cut in place, so it has to be
// a writable array. The cursor becomes null after the last field.
TEST(TextHelpersTest, MyStrsep) {
	char text[] = "a,,b;c";
	char *cursor = text;
	Lines fields;
	while (char *f = my_strsep(&cursor, ",;"))
		fields.emplace_back(f);
	EXPECT_EQ((Lines{"a", "", "b", "c"}), fields);
	EXPECT_EQ(nullptr, cursor);
	EXPECT_EQ(nullptr, my_strsep(nullptr, ","));
	char whole[] = "abc";
	cursor = whole;
	EXPECT_STREQ("abc", my_strsep(&cursor, ""));
	EXPECT_EQ(nullptr, cursor);
}

TEST(TextHelpersTest, HashfuncIgnoresWhereTheTextIsSplit) {
	int slots = 97;
	int whole = hashfunc("webserver", nullptr, slots);
	EXPECT_EQ(whole, hashfunc(nullptr, "webserver", slots));
	EXPECT_EQ(whole, hashfunc("web", "server", slots));
	// The hash is the sum of the bytes modulo the slots: 97 + 98 = 195.
	EXPECT_EQ(('a' + 'b') % 1000, hashfunc("ab", nullptr, 1000));
	// A byte above 127 counts as negative: "a" plus 0xff is 97 - 1.
	EXPECT_EQ(96, hashfunc("a\xff", nullptr, 1000));
	// A sum below zero wraps as an unsigned 32-bit value.
	EXPECT_EQ((int)((uint32_t)-1 % 1000u), hashfunc("\xff", nullptr, 1000));
}

// The first strings decide unless they are equal, and a null sorts after any text, so ("a", null)
// is greater than ("a", "b").
TEST(TextHelpersTest, CompareHashdata) {
	EXPECT_GT(compare_hashdata("a", nullptr, "a", "b"), 0);
	EXPECT_LT(compare_hashdata("a", "b", "a", nullptr), 0);
	EXPECT_EQ(0, compare_hashdata(nullptr, nullptr, nullptr, nullptr));
	EXPECT_LT(compare_hashdata("a", "z", "b", "a"), 0);
	EXPECT_GT(compare_hashdata(nullptr, "a", "b", "a"), 0);
	EXPECT_LT(compare_hashdata("x", "a", "x", "b"), 0);
	EXPECT_EQ(0, compare_hashdata("x", "y", "x", "y"));
}

// Runs each date test in UTC and afterwards puts back the process-wide state: the TZ variable,
// which may have been unset rather than empty, and date_format, which expect_forms changes.
class DateTimeTest : public testing::Test {
protected:
	void SetUp() override {
		const char *tz = getenv("TZ");
		saved_tz_ = tz ? tz : "";
		had_tz_ = tz != nullptr;
		setenv("TZ", "UTC", 1);
		// localtime_r need not read TZ again by itself, so tzset has to follow each change.
		tzset();
	}
	void TearDown() override {
		if (had_tz_)
			setenv("TZ", saved_tz_.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
		date_format = DATE_FORMAT_US;
	}
	std::string saved_tz_;
	bool had_tz_ = false;
};

struct DateCase {
	unsigned int format;
	int kind;
	const char *want;
};

template <size_t N> void expect_forms(time_t t, const DateCase (&cases)[N]) {
	for (const DateCase &c : cases) {
		date_format = c.format;
		char buf[MAX_DATETIME_LENGTH];
		int len = get_datetime_string(&t, buf, sizeof(buf), c.kind);
		EXPECT_STREQ(c.want, buf) << c.format << "/" << c.kind;
		EXPECT_EQ((int)strlen(c.want), len);
	}
}

TEST_F(DateTimeTest, FormsByKindAndDateFormat) {
	time_t t = 1757560215;  // Thu Sep 11 03:10:15 2025 UTC
	// An unknown date format such as 7 falls back to the US order, and an unknown kind such as 42
	// to the time alone. LONG_DATE_TIME writes "Sept", while the HTTP date uses "Sep".
	const DateCase cases[] = {
		{DATE_FORMAT_US, LONG_DATE_TIME, "Thu Sept 11 03:10:15 UTC 2025"},
		{DATE_FORMAT_US, SHORT_DATE_TIME, "09-11-2025 03:10:15"},
		{DATE_FORMAT_EURO, SHORT_DATE_TIME, "11-09-2025 03:10:15"},
		{DATE_FORMAT_ISO8601, SHORT_DATE_TIME, "2025-09-11 03:10:15"},
		{DATE_FORMAT_STRICT_ISO8601, SHORT_DATE_TIME, "2025-09-11T03:10:15"},
		{7, SHORT_DATE_TIME, "09-11-2025 03:10:15"},
		{DATE_FORMAT_US, SHORT_DATE, "09-11-2025"},
		{DATE_FORMAT_EURO, SHORT_DATE, "11-09-2025"},
		{DATE_FORMAT_STRICT_ISO8601, SHORT_DATE, "2025-09-11"},
		{DATE_FORMAT_EURO, SHORT_TIME, "03:10:15"},
		{DATE_FORMAT_US, 42, "03:10:15"},
		{DATE_FORMAT_EURO, HTTP_DATE_TIME, "Thu, 11 Sep 2025 03:10:15 GMT"},
	};
	expect_forms(t, cases);
}

// Two hours east of UTC, just before midnight UTC: every form but the HTTP date shows the
// local day, hour and zone; the HTTP date stays in UTC.
TEST_F(DateTimeTest, LocalFormsFollowTheZoneAndHttpDateStaysInUtc) {
	// POSIX counts the offset westward, so -2 puts the zone two hours ahead of UTC: 23:30 becomes
	// 01:30 on the next day.
	setenv("TZ", "XYZ-2", 1);
	tzset();
	time_t t = 1759275000;  // Tue Sep 30 23:30:00 2025 UTC
	const DateCase cases[] = {
		{DATE_FORMAT_US, LONG_DATE_TIME, "Wed Oct 1 01:30:00 XYZ 2025"},
		{DATE_FORMAT_US, SHORT_DATE_TIME, "10-01-2025 01:30:00"},
		{DATE_FORMAT_EURO, SHORT_DATE, "01-10-2025"},
		{DATE_FORMAT_ISO8601, SHORT_DATE_TIME, "2025-10-01 01:30:00"},
		{DATE_FORMAT_US, SHORT_TIME, "01:30:00"},
		{DATE_FORMAT_US, HTTP_DATE_TIME, "Tue, 30 Sep 2025 23:30:00 GMT"},
	};
	expect_forms(t, cases);
}

TEST_F(DateTimeTest, ShortBufferIsTerminatedAndFullLengthReturned) {
	time_t t = 0;
	char buf[6];
	memset(buf, 'x', sizeof(buf));
	// 19 is the length of the whole "01-01-1970 00:00:00"; the 6-byte buffer holds its first 5
	// characters and the terminator.
	EXPECT_EQ(19, get_datetime_string(&t, buf, sizeof(buf), SHORT_DATE_TIME));
	EXPECT_STREQ("01-01", buf);
	char now[MAX_DATETIME_LENGTH];
	// A null time means the current one, so only the length of HH:MM:SS can be checked.
	EXPECT_EQ(8, get_datetime_string(nullptr, now, sizeof(now), SHORT_TIME));
}

TEST(TimeBreakdownTest, SplitsIntoDaysHoursMinutesSeconds) {
	int d, h, m, s;
	get_time_breakdown(2 * 86400 + 3 * 3600 + 4 * 60 + 5, &d, &h, &m, &s);
	EXPECT_EQ(2, d);
	EXPECT_EQ(3, h);
	EXPECT_EQ(4, m);
	EXPECT_EQ(5, s);
	get_time_breakdown(59, &d, &h, &m, &s);
	EXPECT_EQ(0, d + h + m);
	EXPECT_EQ(59, s);
}

// timing_point keeps its start time in statics, so the zero stamp is printed only by the first
// enabled call in the process; another test that enabled tracing earlier would break the expected
// text.
TEST(TimingPointTest, SilentUntilEnabledThenStampsEachMessage) {
	testing::internal::CaptureStdout();
	EXPECT_EQ(0, timing_point("hidden %d\n", 1));
	enable_timing_point = 1;
	int first = timing_point("first %s\n", "step");
	timing_point("second\n");
	enable_timing_point = 0;
	fflush(stdout);
	std::string out = testing::internal::GetCapturedStdout();
	// The result counts the message alone, 11 characters, without the stamp.
	EXPECT_EQ((int)strlen("first step\n"), first);
	EXPECT_EQ(0u, out.find("[0.0000 (+0.0000)] first step\n[0."));
	EXPECT_NE(std::string::npos, out.find("] second\n"));
	EXPECT_EQ(std::string::npos, out.find("hidden"));
}

}  // namespace
