// Time-period day and date lines and range lists.
#include <map>

#include "xodtemplate_testing.h"

namespace {

// Checks how time-period directives and range texts are parsed, from single words up to a whole
// definition. The fixture's parse() feeds one line to the directive parser, which fills the shared
// period: weekday lines set a slot in timeranges, date lines add an entry to one of the exceptions
// lists. Tests that go through many lines replace period before each one, so that only_exception()
// sees the work of a single line. The TimeRanges tests need no fixture, since they call the
// functions that turn range text into seconds directly.
class TimeperiodGrammar : public XodReader {
protected:
	xodtemplate_timeperiod *period = nullptr;

	void SetUp() override
	{
		XodReader::SetUp();
		// The tests count on a fresh period having null range slots and empty exception lists.
		period = static_cast<xodtemplate_timeperiod *>(
				xodtemplate_alloc(sizeof(xodtemplate_timeperiod)));
	}

	// Splits at the first blank, as in a definition: "july 4 00:00-24:00" becomes the directive
	// "july" with the value "4 00:00-24:00". A tab does not split, and a line without a blank gets
	// an empty value.
	int parse(const std::string &line)
	{
		size_t blank = line.find(' ');
		std::string var = line.substr(0, blank);
		std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
		return captured([&] {
			return xodtemplate_parse_timeperiod_directive(period, var.c_str(), value.c_str());
		});
	}

	// Searches the lists of every kind. Null means that the entries do not number exactly one, so
	// none and several look the same to the caller.
	const xodtemplate_daterange *only_exception()
	{
		const xodtemplate_daterange *found = nullptr;
		int count = 0;
		for (auto *list : period->exceptions)
			for (auto *e = list; e; e = e->next, count++)
				found = e;
		return count == 1 ? found : nullptr;
	}
};

// type, syear, smon, smday, swday, swday_offset, eyear, emon, emday, ewday, ewday_offset,
// skip, range text
struct Expected {
	// Months and weekdays count from 0, with january and sunday first. The first number is the
	// type, which is also the index of the list in period->exceptions.
	int f[12];
	const char *ranges;
};

struct LineCase {
	const char *line;
	Expected e;
};

// Fields a form does not use stay 0, and a form without an end repeats its start. For example,
// "monday 3 - 5" is type 4 with weekday 1 and offset 3 at the start, and weekday 1 again with
// offset 5 at the end. In "february 1 - 10 / 2" the end takes over month 1, and the skip is 2.
const LineCase exception_lines[] = {
	{ "2024-12-24 08:00-12:00", { { 0, 2024, 11, 24, 0, 0, 2024, 11, 24, 0, 0, 0 }, "08:00-12:00" } },
	{ "2024-12-24 / 7 00:00-24:00", { { 0, 2024, 11, 24, 0, 0, 2024, 11, 24, 0, 0, 7 }, "00:00-24:00" } },
	{ "2024-12-24 - 2025-01-02 / 3 08:00-12:00",
			{ { 0, 2024, 11, 24, 0, 0, 2025, 0, 2, 0, 0, 3 }, "08:00-12:00" } },
	{ "2024-12-24 - 2025-01-02 08:00-12:00,13:00-14:00",
			{ { 0, 2024, 11, 24, 0, 0, 2025, 0, 2, 0, 0, 0 }, "08:00-12:00,13:00-14:00" } },
	{ "july 4 00:00-24:00", { { 1, 0, 6, 4, 0, 0, 0, 6, 4, 0, 0, 0 }, "00:00-24:00" } },
	{ "july 4 - august 10 00:00-24:00", { { 1, 0, 6, 4, 0, 0, 0, 7, 10, 0, 0, 0 }, "00:00-24:00" } },
	{ "february 1 - 10 / 2 09:00-10:00", { { 1, 0, 1, 1, 0, 0, 0, 1, 10, 0, 0, 2 }, "09:00-10:00" } },
	{ "day 15 00:00-24:00", { { 2, 0, 0, 15, 0, 0, 0, 0, 15, 0, 0, 0 }, "00:00-24:00" } },
	{ "day 1 - 15 / 2 00:00-24:00", { { 2, 0, 0, 1, 0, 0, 0, 0, 15, 0, 0, 2 }, "00:00-24:00" } },
	{ "day -1 - day 5 00:00-01:00", { { 2, 0, 0, -1, 0, 0, 0, 0, 5, 0, 0, 0 }, "00:00-01:00" } },
	{ "monday 2 may 00:00-24:00", { { 3, 0, 4, 0, 1, 2, 0, 4, 0, 1, 2, 0 }, "00:00-24:00" } },
	{ "monday 1 september - friday -1 october 00:00-24:00",
			{ { 3, 0, 8, 0, 1, 1, 0, 9, 0, 5, -1, 0 }, "00:00-24:00" } },
	{ "monday 1 september - friday -1 october / 2 00:00-24:00",
			{ { 3, 0, 8, 0, 1, 1, 0, 9, 0, 5, -1, 2 }, "00:00-24:00" } },
	{ "thursday -1 00:00-24:00", { { 4, 0, 0, 0, 4, -1, 0, 0, 0, 4, -1, 0 }, "00:00-24:00" } },
	{ "monday 3 - 5 10:00-12:00", { { 4, 0, 0, 0, 1, 3, 0, 0, 0, 1, 5, 0 }, "10:00-12:00" } },
	{ "tuesday 1 - thursday 3 / 4 10:00-12:00",
			{ { 4, 0, 0, 0, 2, 1, 0, 0, 0, 4, 3, 4 }, "10:00-12:00" } },
	{ "saturday 1\t10:00-12:00", { { 4, 0, 0, 0, 6, 1, 0, 0, 0, 6, 1, 0 }, "10:00-12:00" } },
	// Text after the range list is ignored.
	{ "july 4 00:00-24:00 x", { { 1, 0, 6, 4, 0, 0, 0, 6, 4, 0, 0, 0 }, "00:00-24:00 " } },
};

TEST_F(TimeperiodGrammar, ExceptionLines)
{
	for (const LineCase &c : exception_lines) {
		period = static_cast<xodtemplate_timeperiod *>(
				xodtemplate_alloc(sizeof(xodtemplate_timeperiod)));
		ASSERT_EQ(parse(c.line), OK) << c.line << ": " << out;
		const xodtemplate_daterange *e = only_exception();
		ASSERT_NE(e, nullptr) << c.line;
		// The order must match that of Expected::f, as the two are compared by index.
		int got[12] = { e->type, e->syear, e->smon, e->smday, e->swday, e->swday_offset,
			e->eyear, e->emon, e->emday, e->ewday, e->ewday_offset, e->skip_interval };
		for (int i = 0; i < 12; i++)
			EXPECT_EQ(got[i], c.e.f[i]) << c.line << " field " << i;
		EXPECT_STREQ(e->timeranges, c.e.ranges) << c.line;
		// Compares the pointer, so the entry must be the head of the list its type names.
		EXPECT_EQ(period->exceptions[c.e.f[0]], e);
	}
}

TEST_F(TimeperiodGrammar, WeekdayLines)
{
	ASSERT_EQ(parse("monday 09:00-17:00"), OK);
	ASSERT_EQ(parse("sunday 00:00-01:00, 02:00-03:00"), OK);
	ASSERT_EQ(parse("monday 10:00-11:00"), OK);
	// The second monday line replaces the first one; weekday ranges do not add up.
	EXPECT_STREQ(period->timeranges[1], "10:00-11:00");
	EXPECT_STREQ(period->timeranges[0], "00:00-01:00, 02:00-03:00");
	EXPECT_EQ(only_exception(), nullptr);
	// Without a form for a weekday and a skip, the line falls through to the weekday form.
	ASSERT_EQ(parse("thursday -1 / 2 00:00-24:00"), OK);
	// The value is "-1 / 2 00:00-24:00". The slash is no range character, so the text kept for
	// thursday, slot 4, ends before it.
	EXPECT_STREQ(period->timeranges[4], "-1 ");
}

TEST_F(TimeperiodGrammar, ExceptionsOfAKindRunNewestFirst)
{
	ASSERT_EQ(parse("july 4 00:00-24:00"), OK);
	ASSERT_EQ(parse("december 25 00:00-24:00"), OK);
	ASSERT_EQ(parse("2024-01-01 00:00-24:00"), OK);
	const xodtemplate_daterange *e = period->exceptions[DATERANGE_MONTH_DATE];
	ASSERT_NE(e, nullptr);
	// December (11) was read after july (6) and stands before it. The calendar date goes to a list
	// of its own and leaves this one alone.
	EXPECT_EQ(e->smon, 11);
	ASSERT_NE(e->next, nullptr);
	EXPECT_EQ(e->next->smon, 6);
	EXPECT_EQ(period->exceptions[DATERANGE_CALENDAR_DATE]->syear, 2024);
}

TEST_F(TimeperiodGrammar, RejectedLines)
{
	const char *lines[] = {
		"Monday 09:00-17:00",          // upper case
		"monday",                      // no ranges
		"monday x",                    // ranges must be range characters
		"july 4 - foo 10 00:00-24:00", // form 10 with a bad word; later forms are not tried
		"monday 4 - july 10 00:00-24:00", // a weekday and a month
		"funday 4 00:00-24:00",
		"monday 2 mai 00:00-24:00",
		"dayz 1 - 2 00:00-24:00",
		"monday 1 july - friday 2 foo 00:00-24:00",
		"abcd 10:00-12:00",
	};
	for (const char *line : lines) {
		period = static_cast<xodtemplate_timeperiod *>(
				xodtemplate_alloc(sizeof(xodtemplate_timeperiod)));
		EXPECT_EQ(parse(line), ERROR) << line;
		// The examined text is the directive, one blank and the value.
		std::string examined = strchr(line, ' ') ? line : std::string(line) + " ";
		// The whole captured output is compared, so a rejected line must print this one message
		// and nothing else. For "monday" the examined text is "monday " with the blank at its end.
		EXPECT_EQ(out, "Error: Could not parse timeperiod directive '" + examined + "'!\n");
		EXPECT_EQ(only_exception(), nullptr) << line;
	}
}

TEST_F(TimeperiodGrammar, OverlongWordsAndRangesAreRejected)
{
	std::string word(1023, 'a');
	std::string range;
	// Each piece has 12 characters, so the loop stops at 86 pieces, or 1032 characters.
	while (range.size() < 1030)
		range += "00:00-01:00,";
	EXPECT_EQ(parse("monday " + range), ERROR);
	EXPECT_EQ(parse(word + "a 10:00-12:00"), ERROR);
	EXPECT_EQ(parse("july 4 " + range), ERROR);
	EXPECT_EQ(only_exception(), nullptr);
	EXPECT_EQ(period->timeranges[1], nullptr);
	// The longest range text that fits is taken whole.
	std::string fits = range.substr(0, 1023);
	EXPECT_EQ(parse("monday " + fits), OK);
	EXPECT_EQ(std::string(period->timeranges[1]), fits);
}

TEST_F(TimeperiodGrammar, NamesLookUpExactly)
{
	int out_value = -1;
	EXPECT_EQ(xodtemplate_get_month_from_string("december", &out_value), OK);
	EXPECT_EQ(out_value, 11);
	// Neither abbreviations nor capitals are matched; the names are full and in lower case.
	EXPECT_EQ(xodtemplate_get_month_from_string("Dec", &out_value), ERROR);
	EXPECT_EQ(xodtemplate_get_weekday_from_string("sunday", &out_value), OK);
	EXPECT_EQ(out_value, 0);
	EXPECT_EQ(xodtemplate_get_weekday_from_string("saturday", &out_value), OK);
	EXPECT_EQ(out_value, 6);
	EXPECT_EQ(xodtemplate_get_weekday_from_string("day", &out_value), ERROR);
}

TEST(TimeRanges, OneRange)
{
	// Times are seconds since midnight: "09:05" is 9 * 3600 + 5 * 60 = 32700. Text behind the
	// minutes is skipped, so "09:00:30" still gives 32400, and in "09:05-10:00-11:00" the end is
	// 10:00, or 36000.
	const struct {
		const char *text;
		int result;
		unsigned long start, end;
	} cases[] = {
		{ "09:00-17:00", OK, 32400, 61200 },
		{ "00:00-24:00", OK, 0, 86400 },
		{ "09:00:30-10:00", OK, 32400, 36000 },
		{ "09:05-10:00-11:00", OK, 32700, 36000 },
		{ "9-17", ERROR, 0, 0 },
		{ "09:00", ERROR, 0, 0 },
		{ "09:00-17", ERROR, 0, 0 },
		{ "", ERROR, 0, 0 },
		{ "-", ERROR, 0, 0 },
		// Both parts of each side must be there; an empty one is no zero.
		{ "10:-11:00", ERROR, 0, 0 },
		{ ":30-11:00", ERROR, 0, 0 },
		{ "10:00-11:", ERROR, 0, 0 },
		{ "10:00-:15", ERROR, 0, 0 },
		{ "10:00-11:00:", OK, 36000, 39600 },
	};
	for (const auto &c : cases) {
		// No valid case expects 7, so a result that was never written shows up as a mismatch.
		unsigned long start = 7, end = 7;
		EXPECT_EQ(xodtemplate_get_time_ranges(c.text, &start, &end), c.result) << c.text;
		if (c.result == OK) {
			EXPECT_EQ(start, c.start) << c.text;
			EXPECT_EQ(end, c.end) << c.text;
		}
	}
}

// emplace keeps the first entry for a piece number, so a number handed out twice would leave the
// map smaller than the expected count. Returning 0 lets the walk go on.
int collect(void *arg, int piece, unsigned long start, unsigned long end)
{
	static_cast<std::map<int, std::pair<unsigned long, unsigned long>> *>(arg)->emplace(
			piece, std::make_pair(start, end));
	return 0;
}

TEST(TimeRanges, RangeListsSplitAtEverySeparator)
{
	// A comma and a blank each end a piece. In "09:00-12:00, 13:00-17:00" the comma closes piece 1
	// and the blank closes an empty piece 2, which fails after one parsed piece. A blank at the
	// end leaves an empty last piece in the same way.
	const struct {
		const char *text;
		int result;
		int pieces;    // parsed before the end or the failure
		int bad_piece; // 0: none
	} cases[] = {
		{ "09:00-12:00,13:00-17:00", OK, 2, 0 },
		{ "09:00-12:00 13:00-17:00", OK, 2, 0 },
		{ "09:00-12:00, 13:00-17:00", ERROR, 1, 2 },
		{ "09:00-12:00,,13:00-17:00", ERROR, 1, 2 },
		{ "09:00-12:00 ", ERROR, 1, 2 },
		{ "9-17", ERROR, 0, 1 },
	};
	for (const auto &c : cases) {
		std::map<int, std::pair<unsigned long, unsigned long>> got;
		int piece = 0;
		EXPECT_EQ(xodtemplate_walk_time_ranges(c.text, collect, &got, &piece), c.result) << c.text;
		EXPECT_EQ(static_cast<int>(got.size()), c.pieces) << c.text;
		if (c.bad_piece) {
			EXPECT_EQ(piece, c.bad_piece) << c.text;
		}
	}
	std::map<int, std::pair<unsigned long, unsigned long>> got;
	// The pointer for the piece number may be null when the caller does not need it.
	ASSERT_EQ(xodtemplate_walk_time_ranges("09:00-12:00,13:00-17:00", collect, &got, nullptr), OK);
	EXPECT_EQ(got[1], std::make_pair(32400ul, 43200ul));
	EXPECT_EQ(got[2], std::make_pair(46800ul, 61200ul));
}

TEST(TimeRanges, ACallbackCanStopTheWalk)
{
	int piece = 0;
	// A callback result other than 0 ends the walk and becomes its return value, here 5, with
	// piece left at the number that was refused.
	auto refuse_second = [](void *, int n, unsigned long, unsigned long) { return n == 2 ? 5 : 0; };
	EXPECT_EQ(xodtemplate_walk_time_ranges("01:00-02:00,03:00-04:00,05:00-06:00", refuse_second,
					  nullptr, &piece),
			5);
	EXPECT_EQ(piece, 2);
}

// Day and date lines inside real definitions.
TEST_F(XodReader, TimeperiodDefinitionsTakeDayAndDateLines)
{
	ASSERT_EQ(read_text("define timeperiod {\ntimeperiod_name work\nalias Work\n"
						"monday 09:00-17:00 ; office hours\nexclude holidays\n"
						"2024-12-24 08:00-12:00\nday 1 - 15 / 2 00:00-24:00\n}\n"),
			OK)
			<< out;
	auto *p = xodtemplate_timeperiod_list;
	// The comment after the semicolon and the blank before it are gone before the value is stored.
	EXPECT_STREQ(p->timeranges[1], "09:00-17:00");
	EXPECT_STREQ(p->exclusions, "holidays");
	EXPECT_NE(p->exceptions[DATERANGE_CALENDAR_DATE], nullptr);
	EXPECT_NE(p->exceptions[DATERANGE_MONTH_DAY], nullptr);
}

} // namespace
