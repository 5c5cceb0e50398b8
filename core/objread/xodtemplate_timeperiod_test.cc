// Time-period day and date lines and range lists.
#include <map>

#include "xodtemplate_testing.h"

namespace {

// Each parse call hands one line to the directive parser and leaves what it stored in `period`. A
// period keeps whatever earlier lines put there, so tests that judge lines one at a time swap in a
// new one first. The tests rely on xodtemplate_alloc giving zeroed memory: only_exception walks
// list heads that nobody has set, and an unused weekday is expected to be null.
class TimeperiodGrammar : public XodReader {
protected:
	xodtemplate_timeperiod *period = nullptr;

	void SetUp() override {
		XodReader::SetUp();
		period = static_cast<xodtemplate_timeperiod *>(xodtemplate_alloc(sizeof(xodtemplate_timeperiod)));
	}

	// Splits at the first space, as a directive name and its value: "2024-12-24 / 7 00:00-24:00"
	// becomes "2024-12-24" and "/ 7 00:00-24:00". Later blanks and tabs stay in the value. A line
	// without a space is all name, with an empty value.
	int parse(const std::string &line) {
		size_t blank = line.find(' ');
		std::string var = line.substr(0, blank);
		std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
		return captured(
			[&] { return xodtemplate_parse_timeperiod_directive(period, var.c_str(), value.c_str()); });
	}

	// Searches the lists of all exception kinds, so an entry filed under the wrong kind is still
	// found. Null means that there is no entry or that there are several.
	const xodtemplate_daterange *only_exception() {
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
	// Months count from 0 and weekdays from Sunday as 0, so december is 11 and monday is 1. The
	// first number is also the index of the list in period->exceptions that must hold the entry.
	int f[12];
	// The text exactly as stored, including a blank at its end.
	const char *ranges;
};

struct LineCase {
	const char *line;
	Expected e;
};

// A line with a single day repeats it in the end fields, and a shortened end borrows what it lacks
// from the start: "february 1 - 10 / 2" ends in month 1 on day 10 with skip 2, and "monday 3 - 5"
// ends on weekday 1 with offset 5. Fields that a kind does not use stay 0, and negative numbers
// are kept as written.
const LineCase exception_lines[] = {
	{"2024-12-24 08:00-12:00", {{0, 2024, 11, 24, 0, 0, 2024, 11, 24, 0, 0, 0}, "08:00-12:00"}},
	{"2024-12-24 / 7 00:00-24:00", {{0, 2024, 11, 24, 0, 0, 2024, 11, 24, 0, 0, 7}, "00:00-24:00"}},
	{"2024-12-24 - 2025-01-02 / 3 08:00-12:00", {{0, 2024, 11, 24, 0, 0, 2025, 0, 2, 0, 0, 3}, "08:00-12:00"}},
	{"2024-12-24 - 2025-01-02 08:00-12:00,13:00-14:00",
	 {{0, 2024, 11, 24, 0, 0, 2025, 0, 2, 0, 0, 0}, "08:00-12:00,13:00-14:00"}},
	{"july 4 00:00-24:00", {{1, 0, 6, 4, 0, 0, 0, 6, 4, 0, 0, 0}, "00:00-24:00"}},
	{"july 4 - august 10 00:00-24:00", {{1, 0, 6, 4, 0, 0, 0, 7, 10, 0, 0, 0}, "00:00-24:00"}},
	{"february 1 - 10 / 2 09:00-10:00", {{1, 0, 1, 1, 0, 0, 0, 1, 10, 0, 0, 2}, "09:00-10:00"}},
	{"day 15 00:00-24:00", {{2, 0, 0, 15, 0, 0, 0, 0, 15, 0, 0, 0}, "00:00-24:00"}},
	{"day 1 - 15 / 2 00:00-24:00", {{2, 0, 0, 1, 0, 0, 0, 0, 15, 0, 0, 2}, "00:00-24:00"}},
	{"day -1 - day 5 00:00-01:00", {{2, 0, 0, -1, 0, 0, 0, 0, 5, 0, 0, 0}, "00:00-01:00"}},
	{"monday 2 may 00:00-24:00", {{3, 0, 4, 0, 1, 2, 0, 4, 0, 1, 2, 0}, "00:00-24:00"}},
	{"monday 1 september - friday -1 october 00:00-24:00", {{3, 0, 8, 0, 1, 1, 0, 9, 0, 5, -1, 0}, "00:00-24:00"}},
	{"monday 1 september - friday -1 october / 2 00:00-24:00",
	 {{3, 0, 8, 0, 1, 1, 0, 9, 0, 5, -1, 2}, "00:00-24:00"}},
	{"thursday -1 00:00-24:00", {{4, 0, 0, 0, 4, -1, 0, 0, 0, 4, -1, 0}, "00:00-24:00"}},
	{"monday 3 - 5 10:00-12:00", {{4, 0, 0, 0, 1, 3, 0, 0, 0, 1, 5, 0}, "10:00-12:00"}},
	{"tuesday 1 - thursday 3 / 4 10:00-12:00", {{4, 0, 0, 0, 2, 1, 0, 0, 0, 4, 3, 4}, "10:00-12:00"}},
	{"saturday 1\t10:00-12:00", {{4, 0, 0, 0, 6, 1, 0, 0, 0, 6, 1, 0}, "10:00-12:00"}},
	// Text after the range list is ignored.
	{"july 4 00:00-24:00 x", {{1, 0, 6, 4, 0, 0, 0, 6, 4, 0, 0, 0}, "00:00-24:00 "}},
};

TEST_F(TimeperiodGrammar, ExceptionLines) {
	for (const LineCase &c : exception_lines) {
		// A new period for each line, because only_exception gives null as soon as a second entry
		// exists.
		period = static_cast<xodtemplate_timeperiod *>(xodtemplate_alloc(sizeof(xodtemplate_timeperiod)));
		ASSERT_EQ(parse(c.line), OK) << c.line << ": " << out;
		const xodtemplate_daterange *e = only_exception();
		ASSERT_NE(e, nullptr) << c.line;
		// Must list the fields in the order of Expected::f, since the loop below compares by
		// index.
		int got[12] = {e->type,  e->syear, e->smon,  e->smday, e->swday,        e->swday_offset,
			       e->eyear, e->emon,  e->emday, e->ewday, e->ewday_offset, e->skip_interval};
		for (int i = 0; i < 12; i++)
			EXPECT_EQ(got[i], c.e.f[i]) << c.line << " field " << i;
		EXPECT_STREQ(e->timeranges, c.e.ranges) << c.line;
		// The entry must also be the head of the list for its own kind.
		EXPECT_EQ(period->exceptions[c.e.f[0]], e);
	}
}

// A plain weekday line stores its text in timeranges under the weekday's number and creates no
// exception. A second line for the same day replaces the first, so monday ends with "10:00-11:00".
// Blanks after a comma are kept here; splitting the text into ranges is a separate step.
TEST_F(TimeperiodGrammar, WeekdayLines) {
	ASSERT_EQ(parse("monday 09:00-17:00"), OK);
	ASSERT_EQ(parse("sunday 00:00-01:00, 02:00-03:00"), OK);
	ASSERT_EQ(parse("monday 10:00-11:00"), OK);
	EXPECT_STREQ(period->timeranges[1], "10:00-11:00");
	EXPECT_STREQ(period->timeranges[0], "00:00-01:00, 02:00-03:00");
	EXPECT_EQ(only_exception(), nullptr);
	// Without a form for a weekday and a skip, the line falls through to the weekday form.
	ASSERT_EQ(parse("thursday -1 / 2 00:00-24:00"), OK);
	// The last form takes a word and then range characters. After "thursday" these are "-1 ", up
	// to the slash, which is no range character.
	EXPECT_STREQ(period->timeranges[4], "-1 ");
}

// New entries go to the front of their list: december (11), read second, comes before july (6).
// The calendar date has a list of its own and does not disturb that order.
TEST_F(TimeperiodGrammar, ExceptionsOfAKindRunNewestFirst) {
	ASSERT_EQ(parse("july 4 00:00-24:00"), OK);
	ASSERT_EQ(parse("december 25 00:00-24:00"), OK);
	ASSERT_EQ(parse("2024-01-01 00:00-24:00"), OK);
	const xodtemplate_daterange *e = period->exceptions[DATERANGE_MONTH_DATE];
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->smon, 11);
	ASSERT_NE(e->next, nullptr);
	EXPECT_EQ(e->next->smon, 6);
	EXPECT_EQ(period->exceptions[DATERANGE_CALENDAR_DATE]->syear, 2024);
}

// A rejected line must return ERROR, print one message and add no exception. Words are checked for
// kind as well as spelling: "monday 4 - july 10" has a valid shape, but its two ends are of
// different kinds.
TEST_F(TimeperiodGrammar, RejectedLines) {
	const char *lines[] = {
		"Monday 09:00-17:00",              // upper case
		"monday",                          // no ranges
		"monday x",                        // ranges must be range characters
		"july 4 - foo 10 00:00-24:00",     // form 10 with a bad word; later forms are not tried
		"monday 4 - july 10 00:00-24:00",  // a weekday and a month
		"funday 4 00:00-24:00",
		"monday 2 mai 00:00-24:00",
		"dayz 1 - 2 00:00-24:00",
		"monday 1 july - friday 2 foo 00:00-24:00",
		"abcd 10:00-12:00",
	};
	for (const char *line : lines) {
		period = static_cast<xodtemplate_timeperiod *>(xodtemplate_alloc(sizeof(xodtemplate_timeperiod)));
		EXPECT_EQ(parse(line), ERROR) << line;
		// The examined text is the directive, one blank and the value.
		std::string examined = strchr(line, ' ') ? line : std::string(line) + " ";
		// Compared with the whole output, so a second message would fail the test too. For the
		// single word "monday" the quoted text is "monday " with a blank at the end, because the
		// value is empty.
		EXPECT_EQ(out, "Error: Could not parse timeperiod directive '" + examined + "'!\n");
		EXPECT_EQ(only_exception(), nullptr) << line;
	}
}

// Words and range texts may hold up to 1023 characters. The loop adds 12 characters at a time and
// stops at 1032, which is too long, while the word becomes too long with one more letter, at 1024.
TEST_F(TimeperiodGrammar, OverlongWordsAndRangesAreRejected) {
	std::string word(1023, 'a');
	std::string range;
	while (range.size() < 1030)
		range += "00:00-01:00,";
	EXPECT_EQ(parse("monday " + range), ERROR);
	EXPECT_EQ(parse(word + "a 10:00-12:00"), ERROR);
	EXPECT_EQ(parse("july 4 " + range), ERROR);
	EXPECT_EQ(only_exception(), nullptr);
	// A range text that is too long is refused whole, so nothing shortened is left in monday's
	// slot.
	EXPECT_EQ(period->timeranges[1], nullptr);
	// The longest range text that fits is taken whole.
	std::string fits = range.substr(0, 1023);
	// These 1023 characters are 85 full ranges and a loose "00:". The directive parser takes them
	// because it checks characters, not whether the ranges are complete.
	EXPECT_EQ(parse("monday " + fits), OK);
	EXPECT_EQ(std::string(period->timeranges[1]), fits);
}

// Names must match in full and in lower case, so "Dec" fails. The word "day" has a meaning in date
// lines but is no weekday.
TEST_F(TimeperiodGrammar, NamesLookUpExactly) {
	int out_value = -1;
	EXPECT_EQ(xodtemplate_get_month_from_string("december", &out_value), OK);
	EXPECT_EQ(out_value, 11);
	EXPECT_EQ(xodtemplate_get_month_from_string("Dec", &out_value), ERROR);
	EXPECT_EQ(xodtemplate_get_weekday_from_string("sunday", &out_value), OK);
	EXPECT_EQ(out_value, 0);
	EXPECT_EQ(xodtemplate_get_weekday_from_string("saturday", &out_value), OK);
	EXPECT_EQ(out_value, 6);
	EXPECT_EQ(xodtemplate_get_weekday_from_string("day", &out_value), ERROR);
}

// The line forms agree with the C library's scanf on a corpus of generated lines: the same
// form decides each line, so the same lines are taken, into the same list, with the same
// range text.
struct ScanfOutcome {
	// These defaults describe a rejected line: no list and no text. Both sides of the comparison
	// start from them.
	int result = ERROR;
	int list = -1;  // exception type, or 10 + weekday
	std::string ranges;
};

// The reference for the parser. It tries the patterns in order, and the first one that sscanf
// fills completely decides the line, even when its words then turn out to be wrong.
ScanfOutcome scanf_outcome(const std::string &line) {
	// Order matters, because a short form can swallow the start of a longer line. The plain date
	// form would read "2024-12-24 - 2025-01-02 / 3 08:00-12:00" as one date with the ranges "-
	// 2025-01-02 ", since digits, dashes and blanks are all range characters.
	static const char *const patterns[] = {
		"%4d-%2d-%2d - %4d-%2d-%2d / %d %[0-9:, -]",
		"%4d-%2d-%2d / %d %[0-9:, -]",
		"%4d-%2d-%2d - %4d-%2d-%2d %[0-9:, -]",
		"%4d-%2d-%2d %[0-9:, -]",
		"%[a-z] %d %[a-z] - %[a-z] %d %[a-z] / %d %[0-9:, -]",
		"%[a-z] %d - %[a-z] %d / %d %[0-9:, -]",
		"%[a-z] %d - %d / %d %[0-9:, -]",
		"%[a-z] %d %[a-z] - %[a-z] %d %[a-z] %[0-9:, -]",
		"%[a-z] %d - %d %[0-9:, -]",
		"%[a-z] %d - %[a-z] %d %[0-9:, -]",
		"%[a-z] %d%*[ \t]%[0-9:, -]",
		"%[a-z] %d %[a-z] %[0-9:, -]",
		"%[a-z] %[0-9:, -]",
	};
	// Items per form, and where its words and ranges go (text buffers in order).
	static const int wanted[] = {8, 5, 7, 4, 8, 6, 5, 7, 4, 5, 3, 4, 2};
	// The patterns set no width for words, so a line must stay below 1024 characters. The test
	// builds lines of at most nine short tokens.
	char w[5][1024];
	int n[8];
	auto weekday = [](const char *t) {
		int d;
		return xodtemplate_get_weekday_from_string(t, &d) == OK ? d : -1;
	};
	auto month = [](const char *t) {
		int m;
		return xodtemplate_get_month_from_string(t, &m) == OK ? m : -1;
	};
	// Both words must be of one kind: two weekdays, two months or "day" twice. A mix such as
	// monday and july gives -1. Forms with one word pass it twice.
	auto pair_kind = [&](const char *a, const char *b) {
		if (weekday(a) >= 0 && weekday(b) >= 0)
			return int(DATERANGE_WEEK_DAY);
		if (month(a) >= 0 && month(b) >= 0)
			return int(DATERANGE_MONTH_DATE);
		if (!strcmp(a, "day") && !strcmp(b, "day"))
			return int(DATERANGE_MONTH_DAY);
		return -1;
	};
	const char *l = line.c_str();
	ScanfOutcome o;
	for (int f = 0; f < 13; f++) {
		int got = 0;
		const char *ranges = nullptr;
		int kind = -1;
		switch (f) {
		case 0: got = sscanf(l, patterns[f], &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], w[0]); break;
		case 1: got = sscanf(l, patterns[f], &n[0], &n[1], &n[2], &n[3], w[0]); break;
		case 2: got = sscanf(l, patterns[f], &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], w[0]); break;
		case 3: got = sscanf(l, patterns[f], &n[0], &n[1], &n[2], w[0]); break;
		case 4: got = sscanf(l, patterns[f], w[0], &n[0], w[1], w[2], &n[1], w[3], &n[2], w[4]); break;
		case 5: got = sscanf(l, patterns[f], w[0], &n[0], w[1], &n[1], &n[2], w[4]); break;
		case 6: got = sscanf(l, patterns[f], w[0], &n[0], &n[1], &n[2], w[4]); break;
		case 7: got = sscanf(l, patterns[f], w[0], &n[0], w[1], w[2], &n[1], w[3], w[4]); break;
		case 8: got = sscanf(l, patterns[f], w[0], &n[0], &n[1], w[4]); break;
		case 9: got = sscanf(l, patterns[f], w[0], &n[0], w[1], &n[1], w[4]); break;
		// The skipped %*[ \t] demands a blank after the number and is not counted by sscanf, hence
		// three items. It keeps "monday 09:00-17:00" out of this form: the number 9 is followed by
		// a colon, so the line goes on to the plain weekday form.
		case 10: got = sscanf(l, patterns[f], w[0], &n[0], w[4]); break;
		case 11: got = sscanf(l, patterns[f], w[0], &n[0], w[1], w[4]); break;
		case 12: got = sscanf(l, patterns[f], w[0], w[4]); break;
		}
		// A lower count means that the form stopped partway. It may have overwritten some buffers,
		// which does no harm because a later form fills the ones it uses before they are read.
		if (got != wanted[f])
			continue;
		ranges = f < 4 ? w[0] : w[4];
		if (f < 4)
			kind = DATERANGE_CALENDAR_DATE;
		else if (f == 4 || f == 7)
			kind = weekday(w[0]) >= 0 && month(w[1]) >= 0 && weekday(w[2]) >= 0 && month(w[3]) >= 0
				       ? int(DATERANGE_MONTH_WEEK_DAY)
				       : -1;
		else if (f == 5 || f == 9)
			kind = pair_kind(w[0], w[1]);
		else if (f == 6 || f == 8 || f == 10)
			kind = pair_kind(w[0], w[0]);
		else if (f == 11)
			kind = weekday(w[0]) >= 0 && month(w[1]) >= 0 ? int(DATERANGE_MONTH_WEEK_DAY) : -1;
		else
			kind = weekday(w[0]) >= 0 ? 10 + weekday(w[0]) : -1;
		if (kind >= 0) {
			o.result = OK;
			o.list = kind;
			o.ranges = ranges;
		}
		// Returns even when the words have no valid kind. For "july 4 - foo 10 00:00-24:00" the
		// form with two words is filled and "foo" is refused. Going on would let the form for a
		// single day accept july 4 with the ranges "- ".
		return o;
	}
	return o;
}

TEST_F(TimeperiodGrammar, FormsAgreeWithTheCLibrarysScanf) {
	// Lines start with one of the first twelve tokens: words and dates.
	const char *const tokens[] = {
		"monday", "july",       "day",        "foo",      "Monday",    "friday",      "october",
		"may",    "2024-12-24", "2025-01-02", "2024-1-5", "12345-1-1", "1",           "-1",
		"10",     "+3",         "-",          "/",        "2",         "00:00-24:00", "09:00-12:00,13:00-17:00",
		"9-17",   ",",          "x"};
	const unsigned starts = 12, all_tokens = sizeof(tokens) / sizeof(tokens[0]);
	// Half of the joins are a single blank, so many lines keep a plausible shape. The empty one
	// glues tokens together, and the tab and double blank test how gaps are skipped.
	const char *const joins[] = {" ", " ", " ", "", "\t", "  "};
	// A fixed seed gives the same lines in each run, so a reported difference can be repeated.
	unsigned seed = 12345;
	auto next = [&seed](unsigned bound) {
		// Unsigned arithmetic wraps without undefined behaviour. The upper bits are used because
		// the low bits of such a generator repeat after short periods.
		seed = seed * 1103515245u + 12345u;
		return (seed >> 16) % bound;
	};
	int taken = 0;
	std::vector<std::string> differences;
	captured([&] {
		// Stops after five differences, enough to show a pattern without flooding the report.
		for (int i = 0; i < 40000 && differences.size() < 5; i++) {
			std::string line = tokens[next(starts)];
			for (unsigned k = 0, words = 1 + next(8); k < words; k++)
				line += std::string(joins[next(6)]) + tokens[next(all_tokens)];
			// As the property step hands it over: name up to the first blank, value trimmed.
			size_t cut = line.find_first_of(" \t");
			std::string var = line.substr(0, cut);
			std::string value = cut == std::string::npos ? "" : line.substr(cut);
			// For an empty value the search gives npos, which the minimum brings down to the size.
			value.erase(0, std::min(value.size(), value.find_first_not_of(" \t")));
			// The reference gets the same text that the parser examines: name, one blank, value. A
			// tab between name and value has become a blank by now.
			ScanfOutcome want = scanf_outcome(var + " " + value);
			period = static_cast<xodtemplate_timeperiod *>(
				xodtemplate_alloc(sizeof(xodtemplate_timeperiod)));
			ScanfOutcome got;
			got.result = xodtemplate_parse_timeperiod_directive(period, var.c_str(), value.c_str());
			// For a weekday line the expected slot is looked up directly: list 11 means
			// timeranges[1]. If the parser filled another slot, got.list stays -1 and the line
			// counts as a difference.
			if (got.result == OK && want.list >= 10 && period->timeranges[want.list - 10]) {
				got.list = want.list;
				got.ranges = period->timeranges[want.list - 10];
			} else if (const xodtemplate_daterange *e = got.result == OK ? only_exception() : nullptr) {
				got.list = e->type;
				got.ranges = e->timeranges;
			}
			taken += got.result == OK;
			if (got.result != want.result || got.list != want.list || got.ranges != want.ranges)
				differences.push_back("'" + var + " " + value + "': " + std::to_string(got.list) +
						      " '" + got.ranges + "', scanf " + std::to_string(want.list) +
						      " '" + want.ranges + "'");
		}
		return 0;
	});
	// Comparing the whole vector makes a failure print the lines themselves.
	EXPECT_EQ(differences, std::vector<std::string>{});
	EXPECT_GT(taken, 100);  // the corpus reaches the forms, not only the rejection
}

// Times come back as seconds since midnight: 09:05 is 9 * 3600 + 5 * 60 = 32700. Seconds after the
// minutes are ignored, and so is a third time after a second dash.
TEST(TimeRanges, OneRange) {
	const struct {
		const char *text;
		int result;
		unsigned long start, end;
	} cases[] = {
		{"09:00-17:00", OK, 32400, 61200},
		{"00:00-24:00", OK, 0, 86400},
		{"09:00:30-10:00", OK, 32400, 36000},
		{"09:05-10:00-11:00", OK, 32700, 36000},
		{"9-17", ERROR, 0, 0},
		{"09:00", ERROR, 0, 0},
		{"09:00-17", ERROR, 0, 0},
		{"", ERROR, 0, 0},
		{"-", ERROR, 0, 0},
		// Both parts of each side must be there; an empty one is no zero.
		{"10:-11:00", ERROR, 0, 0},
		{":30-11:00", ERROR, 0, 0},
		{"10:00-11:", ERROR, 0, 0},
		{"10:00-:15", ERROR, 0, 0},
		{"10:00-11:00:", OK, 36000, 39600},
	};
	for (const auto &c : cases) {
		// No case expects 7, so a call that returned OK without setting its results would be
		// noticed.
		unsigned long start = 7, end = 7;
		EXPECT_EQ(xodtemplate_get_time_ranges(c.text, &start, &end), c.result) << c.text;
		if (c.result == OK) {
			EXPECT_EQ(start, c.start) << c.text;
			EXPECT_EQ(end, c.end) << c.text;
		}
	}
}

// Files each range under its piece number, so a test can check the count and the numbering.
// Returning 0 lets the walk go on.
int collect(void *arg, int piece, unsigned long start, unsigned long end) {
	static_cast<std::map<int, std::pair<unsigned long, unsigned long>> *>(arg)->emplace(piece,
											    std::make_pair(start, end));
	return 0;
}

// A comma or a blank ends a piece, so two in a row enclose an empty piece, which is an error. In
// "09:00-12:00, 13:00-17:00" piece 1 is parsed and piece 2 is empty. A blank at the end fails in
// the same way.
TEST(TimeRanges, RangeListsSplitAtEverySeparator) {
	const struct {
		const char *text;
		int result;
		int pieces;     // parsed before the end or the failure
		int bad_piece;  // 0: none
	} cases[] = {
		{"09:00-12:00,13:00-17:00", OK, 2, 0},
		{"09:00-12:00 13:00-17:00", OK, 2, 0},
		{"09:00-12:00, 13:00-17:00", ERROR, 1, 2},
		{"09:00-12:00,,13:00-17:00", ERROR, 1, 2},
		{"09:00-12:00 ", ERROR, 1, 2},
		{"9-17", ERROR, 0, 1},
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
	// Passes null for the piece number, which a caller may leave out.
	ASSERT_EQ(xodtemplate_walk_time_ranges("09:00-12:00,13:00-17:00", collect, &got, nullptr), OK);
	EXPECT_EQ(got[1], std::make_pair(32400ul, 43200ul));
	EXPECT_EQ(got[2], std::make_pair(46800ul, 61200ul));
}

// A nonzero return from the callback ends the walk and becomes its result, here 5, while the piece
// number tells where it stopped.
TEST(TimeRanges, ACallbackCanStopTheWalk) {
	int piece = 0;
	auto refuse_second = [](void *, int n, unsigned long, unsigned long) { return n == 2 ? 5 : 0; };
	EXPECT_EQ(xodtemplate_walk_time_ranges("01:00-02:00,03:00-04:00,05:00-06:00", refuse_second, nullptr, &piece),
		  5);
	EXPECT_EQ(piece, 2);
}

// Day and date lines inside real definitions.
TEST_F(XodReader, TimeperiodDefinitionsTakeDayAndDateLines) {
	// Runs the lines through the whole reader. The text after the semicolon and the blank before
	// it must be gone from monday's ranges, and "exclude" must be taken as a directive of its own,
	// not as a day line.
	ASSERT_EQ(read_text("define timeperiod {\ntimeperiod_name work\nalias Work\n"
			    "monday 09:00-17:00 ; office hours\nexclude holidays\n"
			    "2024-12-24 08:00-12:00\nday 1 - 15 / 2 00:00-24:00\n}\n"),
		  OK)
		<< out;
	auto *p = xodtemplate_timeperiod_list;
	EXPECT_STREQ(p->timeranges[1], "09:00-17:00");
	EXPECT_STREQ(p->exclusions, "holidays");
	EXPECT_NE(p->exceptions[DATERANGE_CALENDAR_DATE], nullptr);
	EXPECT_NE(p->exceptions[DATERANGE_MONTH_DAY], nullptr);
}

}  // namespace
