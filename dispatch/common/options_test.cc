// Option tokens, configuration files and the configuration dump, through the real parser.
#include <taskloom/options.h>

#include <gtest/gtest.h>
#include <site/temp_dir.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A fresh record that is also the logging record, in tools mode so log lines are bare messages.
class TlOptionsTest : public ::testing::Test {
 protected:
  site::testing::TempDir temp_dir_{"taskloom-options"};  // removed with the fixture
  // The build kind is set by a call that takes no record, so it outlives opt_. Setting it to
  // worker here and again in TearDown keeps a test that switches to the module build from changing
  // the results of the next one.
  void SetUp() override {
    tl_set_build_kind(TL_BUILD_WORKER);
    opt_ = tlm_new_options();
    opt_->logmode = TL_LOGMODE_TOOLS;
    tlm_opt = opt_;
    dir_ = temp_dir_.path();
  }
  void TearDown() override {
    tlm_free_opt(opt_);
    tl_set_build_kind(TL_BUILD_WORKER);
  }
  // The parser takes a mutable char*, so the token is copied into a writable buffer with its own
  // terminator. That buffer lives just for this call. The final 0 is the include depth of text
  // that comes straight from an option, not from a file.
  int Parse(const std::string& token) {
    std::vector<char> copy(token.begin(), token.end());
    copy.push_back('\0');
    return parse_args_line(opt_, copy.data(), 0);
  }
  // Parses and returns what was logged.
  std::string ParseLogged(const std::string& token, int* rc = nullptr) {
    // Works because tools mode logs to stdout. Googletest allows one stdout capture at a time, so
    // this helper must not be called while a test holds its own stdout capture; capturing stderr
    // around it is fine.
    testing::internal::CaptureStdout();
    int r = Parse(token);
    if (rc) *rc = r;
    return testing::internal::GetCapturedStdout();
  }
  // Mode "w" truncates, so writing the same name again replaces the file; the include test relies
  // on that to shorten its chain. The close flushes the text before the parser opens the path.
  std::string WriteFile(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    FILE* fp = fopen(path.c_str(), "w");
    fputs(content.c_str(), fp);
    fclose(fp);
    return path;
  }
  // The dump prints nothing at debug level 0, so the level is raised first. That is why the
  // expected dumps show "log level: 1", and the level stays at 1 for the rest of the test.
  std::string Dump(int mode) {
    opt_->debug = 1;
    testing::internal::CaptureStdout();
    dumpconfig(opt_, mode);
    return testing::internal::GetCapturedStdout();
  }
  tlm_options* opt_ = nullptr;
  std::string dir_;
};

// Other tests lean on these values: a refused or negative setting is often expected to come out as
// the number listed here, such as 2 for timeout_return or 1000 for max_jobs. Changing a default
// means checking those tables too.
TEST_F(TlOptionsTest, Defaults) {
  EXPECT_EQ(opt_->job_timeout, 60);
  EXPECT_EQ(opt_->encryption, 1);
  EXPECT_EQ(opt_->transport_mode, 1);
  EXPECT_EQ(opt_->use_uniq_jobs, 1);
  EXPECT_EQ(opt_->result_workers, 1);
  EXPECT_EQ(opt_->perfdata_mode, 1);
  EXPECT_EQ(opt_->do_hostchecks, 1);
  EXPECT_EQ(opt_->min_worker, 1);
  EXPECT_EQ(opt_->max_worker, 20);
  EXPECT_EQ(opt_->idle_timeout, 10);
  EXPECT_EQ(opt_->max_jobs, 1000);
  EXPECT_EQ(opt_->timeout_return, 2);
  EXPECT_EQ(opt_->timeout, 10);
  EXPECT_STREQ(opt_->delimiter, "\t");
  EXPECT_STREQ(opt_->restrict_command_characters, "$&();<>`\"'|");
  EXPECT_EQ(opt_->server_count, 0);
  // The server list ends with a null pointer even when it is empty, so a walk that stops at null
  // needs no count.
  EXPECT_EQ(opt_->servers[0], nullptr);
  // Each callback slot has its table from the start, which lets later tests read the count of a
  // slot that was never exported to. The assertion stops at the first null slot.
  for (tlm_export* t : opt_->export_tables) ASSERT_NE(t, nullptr);
}

// Each row runs its tokens in order against a fresh record and then checks the fields. Tokens
// within a row therefore build on each other, as with the two result_queue values where the later
// one wins, but rows cannot affect one another.
TEST_F(TlOptionsTest, TokensSetFields) {
  struct Case {
    std::vector<std::string> tokens;
    std::function<void(const tlm_options*)> check;
  } cases[] = {
      {{"--Hosts"}, [](auto o) { EXPECT_EQ(o->hosts, 1); EXPECT_EQ(o->queue_option_count, 1); }},
      {{"hosts=off"}, [](auto o) { EXPECT_EQ(o->hosts, 0); EXPECT_EQ(o->queue_option_count, 1); }},
      {{"services=YES", "eventhandlers"},
       [](auto o) { EXPECT_EQ(o->services, 1); EXPECT_EQ(o->eventhandler, 1); EXPECT_EQ(o->queue_option_count, 2); }},
      {{"hosts=maybe"}, [](auto o) { EXPECT_EQ(o->hosts, 1); }},
      {{"perfdata=ALL"}, [](auto o) { EXPECT_EQ(o->perfdata, 2); EXPECT_EQ(o->queue_option_count, 1); }},
      {{"perfdata=no"}, [](auto o) { EXPECT_EQ(o->perfdata, 0); }},
      {{"encryption=false", "debug-result"},
       [](auto o) { EXPECT_EQ(o->encryption, 0); EXPECT_EQ(o->debug_result, 1); }},
      {{"d=;"}, [](auto o) { EXPECT_EQ(o->daemon, 1); EXPECT_STREQ(o->delimiter, ";"); }},
      {{"daemon"}, [](auto o) { EXPECT_EQ(o->daemon, 1); EXPECT_STREQ(o->delimiter, "\t"); }},
      {{"debug=3"}, [](auto o) { EXPECT_EQ(o->debug, 3); }},
      {{"debug=-4"}, [](auto o) { EXPECT_EQ(o->debug, 0); }},
      {{"logmode=syslog"}, [](auto o) { EXPECT_EQ(o->logmode, TL_LOGMODE_SYSLOG); }},
      {{"logmode=core"}, [](auto o) { EXPECT_EQ(o->logmode, TL_LOGMODE_CORE); }},
      {{"result_workers=5"}, [](auto o) { EXPECT_EQ(o->result_workers, 1); }},
      {{"result_workers=-1"}, [](auto o) { EXPECT_EQ(o->result_workers, 0); }},
      {{"job_timeout=0", "min-worker=-3", "max-worker=7"},
       [](auto o) { EXPECT_EQ(o->job_timeout, 1); EXPECT_EQ(o->min_worker, 1); EXPECT_EQ(o->max_worker, 7); }},
      {{"timeout=-1", "max-age=-2", "idle-timeout=-1", "max-jobs=-1", "spawn-rate=-5"},
       [](auto o) {
         // Negative numbers never reach the record. Timeout, idle-timeout and max-jobs end at
         // their defaults of 10, 10 and 1000, while max-age ends at 0 and spawn-rate at 1. Text
         // without digits is a different case: the next row has max-jobs=abc giving 0, not 1000.
         EXPECT_EQ(o->timeout, 10); EXPECT_EQ(o->max_age, 0); EXPECT_EQ(o->idle_timeout, 10);
         EXPECT_EQ(o->max_jobs, 1000); EXPECT_EQ(o->spawn_rate, 1);
       }},
      {{"t=30s", "max-jobs=abc"}, [](auto o) { EXPECT_EQ(o->timeout, 30); EXPECT_EQ(o->max_jobs, 0); }},
      {{"load_limit1=1.5", "load_limit5=-1"},
       [](auto o) { EXPECT_DOUBLE_EQ(o->load_limit1, 1.5); EXPECT_DOUBLE_EQ(o->load_limit5, 0); }},
      {{"result_queue=a", "result_queue=b"}, [](auto o) { EXPECT_STREQ(o->result_queue, "b"); }},
      {{"  identifier =  Worker One  "}, [](auto o) { EXPECT_STREQ(o->identifier, "Worker One"); }},
      {{"queue_custom_variable=worker_queue"},
       [](auto o) { EXPECT_STREQ(o->queue_custom_variable, "WORKER_QUEUE"); }},
      {{"password=Secret"}, [](auto o) { EXPECT_STREQ(o->key, "Secret"); }},
      {{"passwordfile=/k"}, [](auto o) { EXPECT_STREQ(o->keyfile, "/k"); }},
      {{"latency=1.5", "starttime=10.000020"},
       [](auto o) {
         // The digits after the point are read as a whole number of microseconds, not as a decimal
         // fraction: 1.5 is 1 second and 5 microseconds, not 500000. A leading zero makes that
         // number octal, so 000020 is 2 * 8 + 0 = 16.
         EXPECT_EQ(o->latency_set, 1); EXPECT_EQ(o->latency.tv_sec, 1); EXPECT_EQ(o->latency.tv_usec, 5);
         EXPECT_EQ(o->starttime_set, 1); EXPECT_EQ(o->starttime.tv_usec, 16);  // octal, as the wire says
         // The separate flag tells a time that was never given from one that was given as zero.
         EXPECT_EQ(o->finishtime_set, 0);
       }},
      {{"restrict_path=/usr/lib,/opt", "restrictpath=/bin"},
       [](auto o) {
         // A path value is not split at commas, unlike group and server lists, so the first token
         // is a single entry. Both spellings of the key append to the same null-terminated list.
         ASSERT_EQ(o->restrict_path_count, 2); EXPECT_STREQ(o->restrict_path[0], "/usr/lib,/opt");
         EXPECT_STREQ(o->restrict_path[1], "/bin"); EXPECT_EQ(o->restrict_path[2], nullptr);
       }},
      {{"restrict_command_characters=;"}, [](auto o) { EXPECT_STREQ(o->restrict_command_characters, ";"); }},
      {{"hostgroups= a , ,b", "hostgroup=c"},
       [](auto o) {
         // Group names are trimmed and blank pieces dropped: " a , ,b" gives a and b, and the
         // second token adds c, making 3. The queue option count rises by one per accepted name,
         // not per token.
         ASSERT_EQ(o->queue_hostgroup_count, 3); EXPECT_STREQ(o->queue_hostgroups[1], "b");
         EXPECT_EQ(o->queue_option_count, 3);
       }},
      {{"localservicegroups=x, y", "localhostgroup=" + std::string(60, 'h')},
       [](auto o) {
         // Local groups do not count as queue options, so that counter stays 0. The 60-character
         // name is accepted here, while the hostgroups and servicegroups keys refuse anything over
         // 50.
         EXPECT_EQ(o->localservicegroup_count, 2); EXPECT_STREQ(o->localservicegroups[1], "y");
         EXPECT_EQ(o->localhostgroup_count, 1); EXPECT_EQ(o->queue_option_count, 0);
       }},
      {{"p1_file=/p1.pl", "use_perl_cache=no"},
       [](auto o) { EXPECT_STREQ(o->p1_file, "/p1.pl"); EXPECT_EQ(o->use_perl_cache, 0); }},
  };
  // The record made by SetUp is replaced for each row. Both opt_ and tlm_opt must be pointed at
  // the new one, since the old one has been freed and logging goes through tlm_opt. TearDown frees
  // the last record.
  for (auto& c : cases) {
    tlm_free_opt(opt_);
    opt_ = tlm_new_options();
    opt_->logmode = TL_LOGMODE_TOOLS;
    tlm_opt = opt_;
    std::string joined;
    for (auto& t : c.tokens) {
      // Parsing must report success even for odd values such as hosts=maybe, which turns the
      // option on. This runs before the trace is in scope, so the token is added to the message by
      // hand.
      EXPECT_EQ(Parse(t), 0) << t;
      joined += t + " ";
    }
    SCOPED_TRACE(joined);
    c.check(opt_);
  }
}

TEST_F(TlOptionsTest, ModuleIgnoresWorkerOnlyKeys) {
  // The switch comes after SetUp has created the record, so the keys must be ignored because of
  // the build kind in force at parse time, not because of how the record was made.
  tl_set_build_kind(TL_BUILD_MODULE);
  ::use_perl_cache = 1;
  Parse("p1_file=/p1.pl");
  Parse("use_perl_cache=no");
  Parse("enable_embedded_perl=no");
  EXPECT_EQ(opt_->p1_file, nullptr);
  EXPECT_EQ(opt_->use_perl_cache, 1);
  EXPECT_EQ(opt_->enable_embedded_perl, 1);
  // This is the global variable, not the record's field of the same name. The ignored key must
  // leave both at 1.
  EXPECT_EQ(::use_perl_cache, 1);
}

// Two outcomes are told apart. An out-of-range returncode or an unreadable config file returns 1
// with nothing in the log, while unknown keys, unknown modes and overlong names are logged and
// return 0, so parsing can go on.
TEST_F(TlOptionsTest, FailuresAndMessages) {
  struct Case {
    std::string token;
    int rc;
    std::string log;
  } cases[] = {
      {"returncode=7", 1, ""},
      {"r=3", 0, ""},
      {"timeout_return=9", 0, "Warning: unknown timeout_return: 9\n"},
      {"orphan_return=-1", 0, "Warning: unknown orphan_return: -1\n"},
      {"perfdata_mode=3", 0, "Warning: unknown perfdata_mode: 3\n"},
      {"frobnicate", 0, "unknown switch 'frobnicate'\n"},
      {"frobnicate=1", 0, "unknown option 'frobnicate'\n"},
      {"logmode=loud", 0,
       "unknown log mode 'loud', use one of 'automatic', 'file', 'stdout', 'syslog' and 'core'\n"},
      {"servicegroups=" + std::string(51, 's'), 0,
       "servicegroup name '" + std::string(51, 's') +
           "' is too long, please use a maximum of 50 characters\n"},
      {"hostgroups=" + std::string(51, 'h'), 0,
       "hostgroup name '" + std::string(51, 'h') +
           "' is too long, please use a maximum of 50 characters\n"},
      {"config=/nonexistent/taskloom.cfg", 1, ""},
  };
  // All rows share one record, so their order matters to the checks after the loop. The code
  // starts at -1 so that a result never written shows up, and stderr is captured to keep the
  // missing-file message out of the test output.
  for (auto& c : cases) {
    int rc = -1;
    testing::internal::CaptureStderr();
    std::string log = ParseLogged(c.token, &rc);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.rc) << c.token;
    EXPECT_EQ(log, c.log) << c.token;
  }
  // returncode=7 was refused and r=3 then accepted, so 3 remains. The warned-about values left
  // their defaults in place, and the overlong group names were neither stored nor counted as queue
  // options.
  EXPECT_EQ(opt_->returncode, 3);
  EXPECT_EQ(opt_->timeout_return, 2);
  EXPECT_EQ(opt_->orphan_return, 2);
  EXPECT_EQ(opt_->perfdata_mode, 1);
  EXPECT_EQ(opt_->queue_servicegroup_count, 0);
  EXPECT_EQ(opt_->queue_option_count, 0);
}

// The limit is inclusive: 50 characters pass, while the table above has 51 refused.
TEST_F(TlOptionsTest, GroupNameOfFiftyCharactersIsAccepted) {
  Parse("servicegroup=" + std::string(50, 's'));
  EXPECT_EQ(opt_->queue_servicegroup_count, 1);
}

TEST_F(TlOptionsTest, KeyIsMaskedInTraceLine) {
  // Level 2 turns on the trace line that echoes each parsed token, which is the place where a key
  // could leak into a log.
  opt_->debug = 2;
  std::string log = ParseLogged("--key=TopSecretValue");
  // Leading dashes and the key name are kept and just the value becomes ***. The 0 is the depth
  // that Parse passes in.
  EXPECT_EQ(log, "parse_args_line(--key=***, 0)\n");
  log = ParseLogged("password = TopSecretValue");
  // With spaces around the equals sign the exact trace text is left open; what matters is that the
  // secret does not appear in it.
  EXPECT_EQ(log.find("TopSecretValue"), std::string::npos) << log;
  log = ParseLogged("hosts=on");
  EXPECT_EQ(log, "parse_args_line(hosts=on, 0)\n");
  // This variant masks a whole argument line with several tokens, leaving the others as they were.
  // It returns an allocated string that the caller frees.
  char* masked = tl_masked_args("server=a key=abc --password=def hosts");
  EXPECT_STREQ(masked, "server=a key=*** --password=*** hosts");
  free(masked);
}

TEST_F(TlOptionsTest, ServerLists) {
  EXPECT_EQ(ParseLogged("server=host1:4731,host2"), "");
  ASSERT_EQ(opt_->server_count, 2);
  EXPECT_STREQ(opt_->servers[0]->host, "host1");
  EXPECT_EQ(opt_->servers[0]->port, 4731);
  EXPECT_STREQ(opt_->servers[1]->host, "host2");
  EXPECT_EQ(opt_->servers[1]->port, 4730);
  // Duplicates are judged by host and port after defaults are filled in: host2 was stored with
  // port 4730, so host2:4730 matches it. The entry is logged and skipped, and the count stays at
  // 2.
  EXPECT_EQ(ParseLogged("server=host2:4730"), "duplicate definition of server: host2:4730\n");
  EXPECT_EQ(opt_->server_count, 2);
  // A missing host before the colon becomes localhost, while the given port is kept.
  Parse("server=:4999, host3");
  ASSERT_EQ(opt_->server_count, 4);
  EXPECT_STREQ(opt_->servers[2]->host, "localhost");
  EXPECT_EQ(opt_->servers[2]->port, 4999);
  EXPECT_STREQ(opt_->servers[3]->host, " host3");  // pieces are not trimmed
  EXPECT_EQ(opt_->servers[4], nullptr);
  // A colon with nothing after it gives port 0, not the default 4730. This differs from the stored
  // host1:4731, so it is added as a fifth server.
  Parse("server=host1:");
  EXPECT_EQ(opt_->servers[4]->port, 0);
  // Duplicate servers live in their own list with the same duplicate check: the two equal pieces
  // leave one entry, and the main list is still at 5.
  Parse("dupserver=dup:1,dup:1");
  EXPECT_EQ(opt_->dupserver_count, 1);
  EXPECT_EQ(opt_->server_count, 5);
}

// Every piece of a server list is a server: an empty piece is the default host and port.
TEST_F(TlOptionsTest, EmptyServerPiecesAreTheDefaultServer) {
  struct Case {
    const char* value;
    std::vector<std::string> servers;
  } cases[] = {
      {"", {"localhost:4730"}},
      {"gm1,", {"gm1:4730", "localhost:4730"}},
      {",gm2:7", {"localhost:4730", "gm2:7"}},
      {"gm1,,gm1", {"gm1:4730", "localhost:4730"}},
  };
  // Standard output is captured and dropped because the last row logs a duplicate: gm1 appears
  // twice in "gm1,,gm1", so three pieces give two servers.
  for (auto& c : cases) {
    tlm_free_opt(opt_);
    opt_ = tlm_new_options();
    opt_->logmode = TL_LOGMODE_TOOLS;
    tlm_opt = opt_;
    testing::internal::CaptureStdout();
    Parse(std::string("dupserver=") + c.value);
    testing::internal::GetCapturedStdout();
    std::vector<std::string> got;
    // The walk relies on the null terminator and the count is checked separately, so the two must
    // agree.
    for (int i = 0; opt_->dupservers[i] != nullptr; ++i)
      got.push_back(std::string(opt_->dupservers[i]->host) + ":" +
                    std::to_string(opt_->dupservers[i]->port));
    EXPECT_EQ(got, c.servers) << c.value;
    EXPECT_EQ(opt_->dupserver_count, (int)c.servers.size()) << c.value;
  }
}

TEST_F(TlOptionsTest, ListsStopAt512Entries) {
  // The names h0 to h519 are all different, so none is dropped as a duplicate and the 8 missing
  // entries are due to the limit. Slot 512 must still hold the null terminator, so the array needs
  // room for 513 pointers.
  for (int i = 0; i < 520; ++i) Parse("server=h" + std::to_string(i));
  EXPECT_EQ(opt_->server_count, 512);
  EXPECT_EQ(opt_->servers[512], nullptr);
  testing::internal::CaptureStdout();
  // The entries run from /p0 to /p512, one more than fits. Accepted paths log nothing at this
  // debug level, so finding /p512 in the output shows that the refused entry was reported.
  for (int i = 0; i < 513; ++i) Parse("restrict_path=/p" + std::to_string(i));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(opt_->restrict_path_count, 512);
  EXPECT_NE(log.find("/p512"), std::string::npos);

  // A group name the full list refuses is no queue option.
  testing::internal::CaptureStdout();
  for (int i = 0; i < 513; ++i) Parse("hostgroup=hg" + std::to_string(i));
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(opt_->queue_hostgroup_count, 512);
  EXPECT_EQ(opt_->queue_hostgroups[512], nullptr);
  EXPECT_EQ(opt_->queue_option_count, 512);
  EXPECT_NE(log.find("hg512"), std::string::npos);
}

TEST_F(TlOptionsTest, ExportOption) {
  // The value has the form queue:return code:callbacks. A callback may be a name or a number, and
  // text after a further colon in a piece is dropped, so "5:ignored" registers callback 5.
  EXPECT_EQ(ParseLogged("export=log_queue:0:NEBCALLBACK_LOG_DATA, 5:ignored"), "");
  EXPECT_EQ(opt_->export_option_count, 1);
  ASSERT_EQ(opt_->export_tables[2]->count, 1);
  EXPECT_STREQ(opt_->export_tables[2]->name[0], "log_queue");
  EXPECT_EQ(opt_->export_tables[2]->return_code[0], 0);
  ASSERT_EQ(opt_->export_tables[5]->count, 1);
  // An unknown callback is reported without stopping the list: 32 is still registered after two
  // refusals. Number 32 is accepted and 33 is not, and the queue name loses its surrounding
  // spaces.
  EXPECT_EQ(ParseLogged("export= q2 :206:NEBCALLBACK_NOPE,33,32,x"),
            "unknown nebcallback : NEBCALLBACK_NOPE\nunknown nebcallback : 33\n"
            "unknown nebcallback : x\n");
  ASSERT_EQ(opt_->export_tables[32]->count, 1);
  EXPECT_STREQ(opt_->export_tables[32]->name[0], "q2");
  EXPECT_EQ(opt_->export_tables[32]->return_code[0], 206);
  // This counts export options, not callbacks: two options have registered three callbacks so far.
  EXPECT_EQ(opt_->export_option_count, 2);
  std::string long_name(51, 'e');
  EXPECT_EQ(ParseLogged("export=" + long_name + ":0:1"),
            "export queue name '" + long_name +
                "' is too long, please use a maximum of 50 characters\n");
  EXPECT_EQ(opt_->export_option_count, 2);
  // An overlong queue name drops the whole option, so its valid callback 1 is not registered
  // either.
  EXPECT_EQ(opt_->export_tables[1]->count, 0);
  int rc = -1;
  // A name with no return code or callbacks still returns 0 and counts as an export option.
  ParseLogged("export=lonely", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(opt_->export_option_count, 3);
}

// In the rows with a recognised word the default is the opposite of the expected result, so a pass
// cannot come from the fallback. Null, an empty string and "2" are not recognised and return the
// default unchanged.
TEST(TlYesOrNo, Table) {
  struct Case {
    const char* text;
    int dfl, expected;
  } cases[] = {{nullptr, 7, 7}, {"YES", 0, 1}, {"On", 0, 1},   {"true", 0, 1}, {"1", 0, 1},
               {"no", 1, 0},    {"OFF", 1, 0}, {"False", 1, 0}, {"0", 1, 0},   {"2", 5, 5},
               {"", 4, 4}};
  for (auto& c : cases) {
    std::string copy = c.text ? c.text : "";
    // A std::string cannot be built from null, so the null row passes nullptr directly and the
    // others pass a writable copy.
    EXPECT_EQ(parse_yes_or_no(c.text ? copy.data() : nullptr, c.dfl), c.expected)
        << (c.text ? c.text : "null");
  }
}

// Names run up to 25, and numbers outside the table on either side give UNKNOWN. An export can
// still use a higher number, such as 32.
TEST(TlCallbackNames, Table) {
  struct Case {
    int kind;
    const char* name;
  } cases[] = {{0, "NEBCALLBACK_PROCESS_DATA"},
               {2, "NEBCALLBACK_LOG_DATA"},
               {25, "NEBCALLBACK_ADAPTIVE_CONTACT_DATA"},
               {26, "UNKNOWN"},
               {-1, "UNKNOWN"}};
  for (auto& c : cases) {
    char* name = nebcallback2str(c.kind);
    EXPECT_STREQ(name, c.name);
    // The result is allocated for each call, also for UNKNOWN, so the caller has to free it.
    free(name);
  }
}

// ---- configuration files ------------------------------------------------------------------

TEST_F(TlOptionsTest, ConfigFileLinesAndComments) {
  std::string path = WriteFile("main.cfg",
                               "# a comment\n"
                               "\n"
                               "   # indented comment\n"
                               "server=gm1:4731   # trailing comment\n"
                               "  hosts  \n"
                               "identifier=with#hash\n"
                               "--services=yes\n");
  // Blank and comment lines must be skipped and the others parsed like option tokens, with outer
  // spaces and leading dashes allowed. A hash starts a comment even inside a word, so "with#hash"
  // is stored as "with".
  EXPECT_EQ(Parse("config=" + path), 0);
  ASSERT_EQ(opt_->server_count, 1);
  EXPECT_STREQ(opt_->servers[0]->host, "gm1");
  EXPECT_EQ(opt_->hosts, 1);
  EXPECT_EQ(opt_->services, 1);
  EXPECT_STREQ(opt_->identifier, "with");
}

TEST_F(TlOptionsTest, IncludesNestTenLevels) {
  // level N includes level N+1; the option text is depth 0, so the file of level 1 is depth 1.
  for (int level = 1; level <= 11; ++level) {
    std::string body = "identifier=level" + std::to_string(level) + "\n";
    // Each file sets its identifier before including the next, so the identifier afterwards shows
    // how deep reading got. The last file has no include.
    if (level < 11) body += "include=" + dir_ + "/l" + std::to_string(level + 1) + ".cfg\n";
    WriteFile("l" + std::to_string(level) + ".cfg", body);
  }
  std::string ok_top = WriteFile("ok.cfg", "identifier=top\n");
  EXPECT_EQ(Parse("configfile=" + ok_top), 0);
  int rc = -1;
  std::string log = ParseLogged("config=" + dir_ + "/l1.cfg", &rc);
  // Files 1 to 10 are read and the include of file 11 is refused. The failure passes back through
  // all ten levels to the outer call, but settings already made stay, hence "level10".
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(log, "deep recursion in config files!\n");
  EXPECT_STREQ(opt_->identifier, "level10");

  // Ten levels are fine.
  WriteFile("l10.cfg", "identifier=level10\n");
  // The rewritten tenth file no longer includes the eleventh, so the chain stops exactly at the
  // limit and succeeds.
  EXPECT_EQ(Parse("config=" + dir_ + "/l1.cfg"), 0);
}

TEST_F(TlOptionsTest, SelfIncludeFailsAtDepthEleven) {
  std::string path = dir_ + "/self.cfg";
  WriteFile("self.cfg", "hosts\ninclude=" + path + "\n");
  int rc = -1;
  std::string log = ParseLogged("config=" + path, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(log, "deep recursion in config files!\n");
  // The file is read at depths 1 to 10 and each pass counts "hosts" once. Depth 11 is refused
  // before its first line is parsed, so the count is 10 and not 11.
  EXPECT_EQ(opt_->queue_option_count, 10);
}

TEST_F(TlOptionsTest, FailingLineStopsTheFile) {
  std::string path = WriteFile("bad.cfg", "hosts\nreturncode=9\nservices\n");
  // returncode=9 is out of range and fails, which ends the file: the setting before it is kept and
  // the one after it is never reached.
  EXPECT_EQ(Parse("config=" + path), 1);
  EXPECT_EQ(opt_->hosts, 1);
  EXPECT_EQ(opt_->services, 0);
}

TEST_F(TlOptionsTest, LongLineIsReadInPieces) {
  // 65535 characters make one piece; the rest is a line of its own.
  std::string line = "identifier=" + std::string(65535 - 11, 'x') + "hosts\n";
  std::string path = WriteFile("long.cfg", line);
  EXPECT_EQ(Parse("config=" + path), 0);
  // "identifier=" takes 11 characters, so 65524 x's fill the first piece exactly and "hosts"
  // begins the second. With a piece one character longer, the h would join the identifier and
  // hosts would stay off.
  EXPECT_EQ(strlen(opt_->identifier), 65535u - 11);
  EXPECT_EQ(opt_->hosts, 1);
}

TEST_F(TlOptionsTest, MissingFileReportsPath) {
  testing::internal::CaptureStderr();
  // The reason goes to stderr and not to the log, which is why the failure table expects an empty
  // log for a missing config file. The last argument is the depth of a file named directly by an
  // option.
  EXPECT_EQ(tl_read_config_file(opt_, "/nonexistent/x.cfg", 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "/nonexistent/x.cfg: No such file or directory\n");
}

// ---- configuration dump -------------------------------------------------------------------

TEST_F(TlOptionsTest, DumpModuleForm) {
  tl_set_build_kind(TL_BUILD_MODULE);
  for (const char* t : {"server=gm1:4731,gm2", "dupserver=dup", "hosts", "perfdata=all",
                        "hostgroups=hg1", "servicegroups=sg1", "localhostgroups=lhg",
                        "localservicegroups=lsg", "result_queue=check_results",
                        "export=logq:0:NEBCALLBACK_LOG_DATA", "key=do-not-show",
                        "keyfile=/etc/k"})
    Parse(t);
  // The text is compared in full, so label padding, line order and blank separator lines are all
  // part of the contract. The second server shows the default port, and the key appears just as
  // "set".
  std::string expected =
      "--------------------------------\n"
      "configuration:\n"
      "log level:                       1\n"
      "log mode:                        tools (5)\n"
      "queue by cust var:               no\n"
      "debug result:                    no\n"
      "do_hostchecks:                   yes\n"
      "route_eventhandler_like_checks:  no\n"
      "result_queue:                    check_results\n"
      "\n"
      "server:                          gm1:4731\n"
      "server:                          gm2:4730\n"
      "\n"
      "dupserver:                       dup:4730\n"
      "\n"
      "perfdata:                        no\n"
      "perfdata mode:                   overwrite\n"
      "hosts:                           yes\n"
      "services:                        no\n"
      "eventhandler:                    no\n"
      "hostgroups:                      hg1\n"
      "servicegroups:                   sg1\n"
      "local_hostgroups:                lhg\n"
      "local_servicegroups:             lsg\n"
      "export:                          NEBCALLBACK_LOG_DATA                          -> logq\n"
      "\n"
      "encryption:                      yes\n"
      "keyfile:                         /etc/k\n"
      "encryption key:                  set\n"
      "accept clear result:             no\n"
      "transport mode:                  aes-256+base64\n"
      "use uniq jobs:                   yes\n"
      "--------------------------------\n";
  std::string dump = Dump(TL_DUMP_MODULE);
  EXPECT_EQ(dump, expected);
  // The comparison above already rules the key out, but this check still holds if someone edits
  // the expected text.
  EXPECT_EQ(dump.find("do-not-show"), std::string::npos);
}

TEST_F(TlOptionsTest, DumpWorkerForm) {
  for (const char* t : {"server=gm1", "services", "encryption=no", "identifier=w1",
                        "restrict_path=/usr/lib/p", "max-age=30", "fork_on_exec"})
    Parse(t);
  // The second blank line in a row is the empty duplicate server block. With encryption off, the
  // transport line reads "base64 only" and no keyfile or key line is expected.
  std::string expected =
      "--------------------------------\n"
      "configuration:\n"
      "log level:                       1\n"
      "log mode:                        tools (5)\n"
      "identifier:                      w1\n"
      "pidfile:                         no\n"
      "logfile:                         no\n"
      "job max num:                     1000\n"
      "job max age:                     30\n"
      "job timeout:                     60\n"
      "min worker:                      1\n"
      "max worker:                      20\n"
      "spawn rate:                      1\n"
      "fork on exec:                    yes\n"
      "\n"
      "embedded perl:                   yes\n"
      "use_epn_implicitly:              no\n"
      "use_perl_cache:                  yes\n"
      "p1_file:                         not set\n"
      "restricted path:                 /usr/lib/p\n"
      "restrict_command_characters:     $&();<>`\"'|\n"
      "\n"
      "server:                          gm1:4730\n"
      "\n"
      "\n"
      "hosts:                           no\n"
      "services:                        yes\n"
      "eventhandler:                    no\n"
      "\n"
      "encryption:                      no\n"
      "transport mode:                  base64 only\n"
      "use uniq jobs:                   yes\n"
      "--------------------------------\n";
  EXPECT_EQ(Dump(TL_DUMP_WORKER), expected);
}

TEST_F(TlOptionsTest, DumpWorkerFormInModuleAndToolsForm) {
  // The build kind and the dump form are independent: a module build can print the worker form,
  // but then the embedded perl line says "not compiled" and its detail lines, such as p1_file, are
  // left out.
  tl_set_build_kind(TL_BUILD_MODULE);
  std::string worker = Dump(TL_DUMP_WORKER);
  EXPECT_NE(worker.find("fork on exec:                    no\n"
                        "embedded perl:                   not compiled\n"
                        "\n"),
            std::string::npos);
  EXPECT_EQ(worker.find("p1_file"), std::string::npos);
  Parse("result_queue=rq");
  std::string tools = Dump(TL_DUMP_TOOLS);
  // The tools form goes straight from the log mode to the result queue, with none of the worker
  // limits in between, and it has no queue lines such as hosts.
  EXPECT_NE(tools.find("log mode:                        tools (5)\n"
                       "result_queue:                    rq\n\n"),
            std::string::npos);
  EXPECT_EQ(tools.find("hosts:"), std::string::npos);
  EXPECT_NE(tools.find("encryption key:                  not set\n"), std::string::npos);
}

TEST_F(TlOptionsTest, DumpIsSilentBelowDebugLevelOne) {
  testing::internal::CaptureStdout();
  // Called directly because the Dump helper would raise the debug level to 1 and so defeat the
  // test.
  dumpconfig(opt_, TL_DUMP_WORKER);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
