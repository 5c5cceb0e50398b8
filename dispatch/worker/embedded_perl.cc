// Embedded Perl is not built in yet: every command runs as a process.
#include "embedded_perl.h"

bool use_embedded_perl_for(const char *) { return false; }
int init_embedded_perl(char **) { return 0; }
int run_embedded_perl(const char *, std::string &, std::string &) { return -1; }
void deinit_embedded_perl(int) {}
