// The bundled demo site through the real program: verification is clean and writes nothing;
// a normal start writes the object cache once the checks pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Runs the built program through a shell on a throwaway copy of the demo site and checks its exit
// status, its output and whether an object cache appears. DemoSite makes the copy before each test
// and removes it afterwards, so a file added by one test cannot reach another. Its cmd method
// builds the command line, and run executes it and waits for the end.
struct Outcome {
	int status;
	std::string output;
};

Outcome run(const std::string &command)
{
	Outcome r{-1, ""};
	FILE *p = popen((command + " 2>&1").c_str(), "r");
	if (!p)
		return r;
	char buf[4096];
	for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
		r.output.append(buf, n);
	int st = pclose(p);
	// A program ended by a signal has no exit code, so it is reported as -1, as is a failed popen.
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return r;
}

class DemoSite : public testing::Test {
protected:
	fs::path site;
	void SetUp() override
	{
		char tmpl[] = "/tmp/demo-site-XXXXXX";
		ASSERT_NE(nullptr, mkdtemp(tmpl));
		site = fs::path(tmpl) / "demo";
		fs::copy(fs::path(SENTREL_TESTDATA) / ".." / ".." / "demo", site, fs::copy_options::recursive);
	}
	void TearDown() override
	{
		std::error_code ec;
		fs::remove_all(site.parent_path(), ec);
	}
	std::string cmd(const std::string &args) const
	{
		// The program starts inside the copy, so the relative name sentrel.cfg means the copied
		// file.
		return std::string("cd '") + site.string() + "' && '" + SENTREL_BIN + "' " + args;
	}
};

TEST_F(DemoSite, VerifiesCleanlyAndWritesNothing)
{
	Outcome r = run(cmd("-v sentrel.cfg"));
	EXPECT_EQ(0, r.status) << r.output;
	EXPECT_NE(std::string::npos, r.output.find("Total Warnings: 0, Total Errors: 0")) << r.output;
	EXPECT_NE(std::string::npos, r.output.find("hosts registered")) << r.output;
	EXPECT_FALSE(fs::exists(site / "var" / "objects.cache"));
}

TEST_F(DemoSite, StartWritesTheObjectCache)
{
	run(cmd("sentrel.cfg"));
	fs::path cache = site / "var" / "objects.cache";
	ASSERT_TRUE(fs::exists(cache));
	std::ifstream in(cache);
	std::stringstream text;
	text << in.rdbuf();
	EXPECT_EQ(0u, text.str().find("########################################\n#       ZURIZE OBJECT CACHE FILE\n"));
	EXPECT_NE(std::string::npos, text.str().find("\thost_name\tdb1\n"));
}

TEST_F(DemoSite, BrokenSiteWritesNoCache)
{
	// The unnamed stream closes at the end of this statement, so the file is complete before the
	// program reads it.
	std::ofstream(site / "objects" / "broken.cfg") << "define host {\n host_name lost\n parents nowhere\n"
							  " max_check_attempts 1\n}\n";
	Outcome r = run(cmd("-v sentrel.cfg"));
	EXPECT_EQ(1, r.status);
	EXPECT_NE(std::string::npos, r.output.find("Error: 'nowhere' is not a valid parent for host 'lost'!")) << r.output;
	run(cmd("sentrel.cfg"));
	EXPECT_FALSE(fs::exists(site / "var" / "objects.cache"));
}

} // namespace
