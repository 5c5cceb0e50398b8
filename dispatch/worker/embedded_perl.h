// Embedded Perl in a worker child: which commands run in the interpreter, its start and
// shutdown, and one run of a Perl plugin in a fork of the worker. The interpreter itself is
// driven through the bootstrap script (taskloom_p1.pl); how it compiles, caches and captures
// output is that script's business.
#pragma once

#include <string>

bool use_embedded_perl_for(const char *plugin_file);

// 0 started, 1 failed.
int init_embedded_perl(char **env);

// A wait status, or -1 when the command is not for the interpreter.
int run_embedded_perl(const char *command, std::string &output, std::string &error_output);

void deinit_embedded_perl(int status);
