// Tests of the fail-stop allocation wrappers: results are usable, and a failure reports
// the wrapper's name and ends the process with status 2.
#include <sentrel/sl_alloc.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sentrel/logging.h>

// Under the address sanitizer a huge request must fail like it does in production
// instead of aborting inside the sanitizer.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr size_t kHuge = SIZE_MAX / 2;

TEST(SlAllocTest, WrappersGiveUsableMemory) {
	char *p = (char *)sl_malloc(4);
	memcpy(p, "abc", 4);
	p = (char *)sl_realloc(p, 64);
	EXPECT_STREQ("abc", p);
	free(p);
	int *zeroed = (int *)sl_calloc(8, sizeof(int));
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(0, zeroed[i]);
	free(zeroed);
	char *copy = sl_strdup("text");
	EXPECT_STREQ("text", copy);
	free(copy);
	char *cut = sl_strndup("abcdef", 3);
	EXPECT_STREQ("abc", cut);
	free(cut);
	char *formatted = nullptr;
	EXPECT_EQ(7, sl_asprintf(&formatted, "%s-%d", "abc", 123));
	EXPECT_STREQ("abc-123", formatted);
	free(formatted);
	void *empty = sl_realloc(nullptr, 0);  // never a null result, not even for 0 bytes
	EXPECT_NE(nullptr, empty);
	free(empty);
}

// Runs the failing call with the console on standard error, where the death test looks.
template <typename Fn> void fail_on_console(Fn fn) {
	verify_config = 1;
	dup2(STDERR_FILENO, STDOUT_FILENO);
	fn();
}

TEST(SlAllocDeathTest, FailureReportsTheWrapperAndExitsWithTwo) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(fail_on_console([] { (void)sl_malloc(kHuge); }), testing::ExitedWithCode(2),
		    "Error: Failed to allocate memory in sl_malloc\n");
	EXPECT_EXIT(fail_on_console([] { (void)sl_calloc(kHuge, 4); }), testing::ExitedWithCode(2),
		    "Error: Failed to allocate memory in sl_calloc\n");
	EXPECT_EXIT(fail_on_console([] {
			    void *p = sl_malloc(1);
			    (void)sl_realloc(p, kHuge);
		    }),
		    testing::ExitedWithCode(2), "Error: Failed to allocate memory in sl_realloc\n");
	// A failing vasprintf cannot be provoked cheaply (it takes gigabytes of output), so
	// the formatter's own failure path is left to review.
}

// The report is a runtime error: with the system log filtered to runtime errors only, the
// line reaches it (the writer below puts it on standard error, where the death test looks).
TEST(SlAllocDeathTest, FailureIsLoggedAsARuntimeError) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	auto fail_into_syslog = [](unsigned long types) {
		verify_config = 0;
		daemon_mode = 1;  // off the console
		logging_options = 0;
		use_syslog = 1;
		syslog_options = types;
		log_syslog_writer = [](int, const char *text) { fprintf(stderr, "syslog: %s\n", text); };
		(void)sl_malloc(kHuge);
	};
	EXPECT_EXIT(fail_into_syslog(NSLOG_RUNTIME_ERROR), testing::ExitedWithCode(2),
		    "syslog: Error: Failed to allocate memory in sl_malloc\n");
	EXPECT_EXIT(fail_into_syslog(NSLOG_ALL_NAMED_TYPES & ~(unsigned long)NSLOG_RUNTIME_ERROR),
		    testing::ExitedWithCode(2), testing::Not(testing::HasSubstr("syslog:")));
}

}  // namespace
