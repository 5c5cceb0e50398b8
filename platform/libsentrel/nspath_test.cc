/*
 * Checks path normalising, resolution against a base, parent lookup and recursive directory
 * creation through the C interface. The text functions are driven by tables whose results pass
 * through a helper that copies and frees them, so a failed call shows up as a readable mismatch.
 * Expectations for relative bases are built from the current working directory, and directory
 * creation runs under a temporary directory.
 */
#include "libsentrel/nspath.h"

#include <gtest/gtest.h>

#include <site/temp_dir.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// Takes ownership of the returned text. A null becomes "(null)", because building a std::string
// from a null pointer is undefined, and free accepts null.
std::string take(char *p) {
  std::string s = p ? p : "(null)";
  std::free(p);
  return s;
}

std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof(buf));
}

// The rows cover both kinds of "..": "/../.." stops at the root, while "a/b/../../.." uses up both
// names and keeps the one ".." left over.
TEST(NspathTest, NormalizeTable) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"/a/b/c", "/a/b/c"},   {"/a//b/./c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/../..", "/"},
      {"/", "/"},             {"a/./b", "a/b"},         {"a/..", "."},         {"../x/../y", "../y"},
      {"", "."},              {"a/b/../../..", ".."},
  };
  for (const Case &c : cases) EXPECT_EQ(c.out, take(nspath_normalize(c.in))) << c.in;
}

// The base "/no/such/base" need not exist, since resolving is done on text. "/abs/./path" shows
// that an absolute path ignores its base but is still normalised.
TEST(NspathTest, AbsoluteTable) {
  struct Case {
    const char *path, *base;
    std::string out;
  } cases[] = {
      {"objects.cfg", "/etc/site", "/etc/site/objects.cfg"},
      {"../other/x.cfg", "/etc/site/", "/etc/other/x.cfg"},
      {"/abs/./path", "/ignored", "/abs/path"},
      {"rel", nullptr, cwd() + "/rel"},
      {"rel", "sub", cwd() + "/sub/rel"},
      {"does/not/exist/yet", "/no/such/base", "/no/such/base/does/not/exist/yet"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.out, take(nspath_absolute(c.path, c.base))) << c.path;
}

TEST(NspathTest, AbsoluteDirnameOfPathsThatDoNotExist) {
  struct Case {
    const char *path, *base;
    std::string out;
  } cases[] = {
      {"/no/such/dir/live", nullptr, "/no/such/dir"},
      {"out/live", "/no/such/base", "/no/such/base/out"},
      {"/live", nullptr, "/"},
      {"/a/b/../live", nullptr, "/a"},
      {"live", nullptr, cwd()},
  };
  for (const Case &c : cases) EXPECT_EQ(c.out, take(nspath_absolute_dirname(c.path, c.base))) << c.path;
}

using site::testing::TempDir;

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(NspathTest, MkdirPCreatesParentsAndAcceptsExisting) {
  TempDir d;
  std::string deep = d.path() + "/a/b/c";
  EXPECT_EQ(0, nspath_mkdir_p(deep.c_str(), 0700, 0));
  EXPECT_TRUE(is_dir(deep));
  struct stat st;
  stat(deep.c_str(), &st);
  // The mask 0777 strips the file type bits from st_mode, leaving the permissions to compare with
  // the requested 0700.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_EQ(0, nspath_mkdir_p(deep.c_str(), 0700, 0));  // existing: success
  EXPECT_EQ(0, nspath_mkdir_p((deep + "/").c_str(), 0700, 0));
  EXPECT_EQ(0, nspath_mkdir_p(d.path().c_str(), 0700, 0));

  std::string skip = d.path() + "/x/y/file.sock";
  EXPECT_EQ(0, nspath_mkdir_p(skip.c_str(), 0700, NSPATH_MKDIR_SKIP_LAST));
  EXPECT_TRUE(is_dir(d.path() + "/x/y"));
  EXPECT_FALSE(is_dir(skip));

  std::string file = d.path() + "/plain";
  FILE *f = fopen(file.c_str(), "w");
  fclose(f);
  errno = 0;
  // Here the plain file is a parent in the path, and below it is the final component. Both must
  // give ENOTDIR.
  EXPECT_EQ(-1, nspath_mkdir_p((file + "/sub").c_str(), 0700, 0));
  EXPECT_EQ(ENOTDIR, errno);
  EXPECT_EQ(-1, nspath_mkdir_p(file.c_str(), 0700, 0));
  EXPECT_EQ(ENOTDIR, errno);
  EXPECT_EQ(-1, nspath_mkdir_p("", 0700, 0));
}

}  // namespace
