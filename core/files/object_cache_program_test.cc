// The bundled demo site through the real program: verification is clean and writes nothing;
// a normal start writes the object cache once the checks pass, and that cache verifies and
// reads back to itself.
#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_testing.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
	int status;
	std::string output;  // standard output, then standard error
};

class DemoSite : public testing::Test {
protected:
	site::testing::TempDir temp_dir{"demo-site"};
	fs::path site;
	void SetUp() override {
		site = fs::path(temp_dir.path()) / "demo";
		fs::copy(fs::path(SENTREL_TESTDATA) / ".." / ".." / "demo", site, fs::copy_options::recursive);
		// Only the site as shipped: a demo run leaves its state, log and cache in var/.
		fs::remove(site / "demo-run.cfg");
		fs::remove_all(site / "var");
		fs::create_directories(site / "var" / "log");
		fs::create_directories(site / "var" / "spool" / "checkresults");
	}
	// Runs sentrel in the site's folder.
	Outcome run(const std::vector<std::string> &args) const {
		program_testing::run_result r = program_testing::run_sentrel(args, site.string());
		return Outcome{r.status, r.out + r.err};
	}
};

TEST_F(DemoSite, VerifiesCleanlyAndWritesNothing) {
	Outcome r = run({"-v", "sentrel.cfg"});
	EXPECT_EQ(0, r.status) << r.output;
	EXPECT_NE(std::string::npos, r.output.find("Total Warnings: 0, Total Errors: 0")) << r.output;
	EXPECT_NE(std::string::npos, r.output.find("hosts registered")) << r.output;
	EXPECT_FALSE(fs::exists(site / "var" / "objects.cache"));
}

std::string slurp(const fs::path &path) {
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// The cache after its header, which ends with the one line of hashes followed by a blank line.
std::string after_header(const std::string &text) {
	size_t end = text.find("########################################\n\n");
	return end == std::string::npos ? text : text.substr(end);
}

TEST_F(DemoSite, StartWritesTheObjectCache) {
	run({"sentrel.cfg"});
	fs::path cache = site / "var" / "objects.cache";
	ASSERT_TRUE(fs::exists(cache));
	std::string text = slurp(cache);
	EXPECT_EQ(0u, text.find("########################################\n#       ZURIZE OBJECT CACHE FILE\n"));
	// What the demo is there to show: parents, templates filled in, groups, contacts, an
	// exception and an exclusion, dependencies and escalations.
	for (const char *line :
	     {"\thost_name\tdb1\n", "\tparents\tweb1\n", "\thostgroup_name\tall-servers\n",
	      "\tmembers\tweb1,HTTP,web2,HTTP\n", "\tcontact_name\toncall\n", "\texclude\tholidays\n",
	      "\tdecember 25\t00:00-24:00\n", "\t_RACK\tr12\n", "define servicedependency {\n",
	      "define hostdependency {\n", "\tescalation_period\tworkhours\n", "define hostescalation {\n"})
		EXPECT_NE(std::string::npos, text.find(line)) << line;
	// The template's values are spelled out in the service that used it.
	size_t mysql = text.find("define service {\n\thost_name\tdb1\n\tservice_description\tMySQL\n");
	ASSERT_NE(std::string::npos, mysql);
	std::string block = text.substr(mysql, text.find("\t}\n", mysql) - mysql);
	for (const char *line : {"\tcheck_period\t24x7\n", "\tcontacts\toncall\n", "\tcontact_groups\tadmins\n",
				 "\tnotification_interval\t60.000000\n", "\tnotification_options\tr,w,u,c\n"})
		EXPECT_NE(std::string::npos, block.find(line)) << line << block;
}

// The cache alone is a site: it verifies, and starting on it writes the same cache again.
TEST_F(DemoSite, CacheIsASiteOfItsOwn) {
	run({"sentrel.cfg"});
	std::string main = slurp(site / "sentrel.cfg");
	size_t dir = main.find("cfg_dir=objects\n");
	ASSERT_NE(std::string::npos, dir);
	main.replace(dir, 16, "cfg_file=var/objects.cache\n");
	size_t cache = main.find("object_cache_file=var/objects.cache\n");
	ASSERT_NE(std::string::npos, cache);
	main.replace(cache, 36, "object_cache_file=var/again.cache\n");
	std::ofstream(site / "from-cache.cfg") << main;

	Outcome r = run({"-v", "from-cache.cfg"});
	EXPECT_EQ(0, r.status) << r.output;
	EXPECT_NE(std::string::npos, r.output.find("Total Warnings: 0, Total Errors: 0")) << r.output;
	run({"from-cache.cfg"});
	ASSERT_TRUE(fs::exists(site / "var" / "again.cache"));
	std::string first = slurp(site / "var" / "objects.cache"), again = slurp(site / "var" / "again.cache");
	EXPECT_NE(std::string::npos, first.find("\ndefine host {\n"));
	EXPECT_EQ(after_header(first), after_header(again));
}

TEST_F(DemoSite, BrokenSiteWritesNoCache) {
	std::ofstream(site / "objects" / "broken.cfg") << "define host {\n host_name lost\n parents nowhere\n"
							  " max_check_attempts 1\n}\n";
	Outcome r = run({"-v", "sentrel.cfg"});
	EXPECT_EQ(1, r.status);
	EXPECT_NE(std::string::npos, r.output.find("Error: 'nowhere' is not a valid parent for host 'lost'!"))
		<< r.output;
	run({"sentrel.cfg"});
	EXPECT_FALSE(fs::exists(site / "var" / "objects.cache"));
}

}  // namespace
