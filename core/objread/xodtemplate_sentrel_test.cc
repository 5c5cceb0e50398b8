// "sentrel -v" run as a process on the object-file fixtures in testdata/objects: a site
// with every kind of definition, files with faults, and a template nobody defines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_testing.h"

namespace {

const std::string fixtures = std::string(SENTREL_TESTDATA) + "/objects";

using Verified = program_testing::run_result;

// Runs "sentrel -v <main>" in the fixture folder (relative includes are read from there).
Verified verify(const std::string &main_config) { return program_testing::run_sentrel({"-v", main_config}, fixtures); }

// Each expected line must appear, in this order.
void expect_lines_in_order(const Verified &r, std::vector<std::string> lines) {
	size_t at = 0;
	for (std::string line : lines) {
		for (size_t pos; (pos = line.find("@DIR@")) != std::string::npos;)
			line.replace(pos, 5, fixtures);
		size_t found = r.out.find(line + "\n", at);
		ASSERT_NE(found, std::string::npos) << "missing: " << line << "\nin:\n" << r.out;
		at = found + line.size();
	}
}

TEST(ObjectFilesVerify, ASiteWithEveryKindIsSound) {
	Verified r = verify("site.cfg");
	EXPECT_EQ(r.status, 0) << r.out;
	expect_lines_in_order(
		r, {
			   "WARNING: Extinfo objects are deprecated and will be removed in future versions",
			   "WARNING: Extinfo objects are deprecated and will be removed in future versions",
			   "Warning: failure_prediction_enabled is obsoleted and no longer has any effect in host "
			   "type objects (config file '@DIR@/site/site.d/hosts.cfg', starting at line 1)",
			   "Total Warnings: 3, Total Errors: 0",
		   });
	EXPECT_NE(r.out.find("] Done parsing config files\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("] Done resolving objects\n"), std::string::npos) << r.out;
}

TEST(ObjectFilesVerify, EveryFileReportsItsFirstFault) {
	Verified r = verify("broken.cfg");
	EXPECT_EQ(r.status, 1) << r.out;
	// The main configuration's cfg_file keys are read last key first.
	expect_lines_in_order(
		r, {
			   "Error: Include loop: config file 'broken/loop.cfg' is already being read",
			   "Error: Could not parse timeperiod directive 'Monday 09:00-17:00'!",
			   "Error: Invalid timeperiod object directive 'Monday'.",
			   "Error: Could not add object property in file '@DIR@/broken/timeperiod.cfg' on line 3.",
			   "Error: Unexpected EOF in file '@DIR@/broken/unclosed.cfg' on line 3 - check for a "
			   "missing closing bracket.",
			   "Error: Invalid host object directive 'colour'.",
			   "Error: Could not add object property in file '@DIR@/broken/directive.cfg' on line 3.",
			   "Total Warnings: 0, Total Errors: 6",
		   });
	// Templates are not resolved after a failed read.
	EXPECT_EQ(r.out.find("Template '"), std::string::npos) << r.out;
}

TEST(ObjectFilesVerify, AMissingTemplateFailsTheRun) {
	Verified r = verify("unresolved.cfg");
	EXPECT_EQ(r.status, 1) << r.out;
	expect_lines_in_order(
		r, {
			   "] Done parsing config files",
			   "Error: Template 'no-such-template' specified in host definition could not be found "
			   "(config file '@DIR@/unresolved/objects.cfg', starting on line 1)",
			   "Total Warnings: 0, Total Errors: 1",
		   });
}

}  // namespace
