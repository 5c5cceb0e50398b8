// defaults.cc: the compiled-in default paths (see defaults.h).
#include <sentrel/defaults.h>

extern "C" {

// Each getter returns a string literal, so the pointer stays valid for the whole run and the
// caller must neither free nor modify the text. C linkage gives the getters unmangled names, so C
// code can call them too.
const char *get_default_temp_file(void) { return "/usr/local/var/tempfile"; }
const char *get_default_temp_path(void) { return "/tmp"; }
const char *get_default_check_result_path(void) { return "/usr/local/var/spool/checkresults"; }
const char *get_default_status_file(void) { return "/usr/local/var/status.dat"; }
const char *get_default_log_file(void) { return "/usr/local/var/log/sentrel/sentrel.log"; }
const char *get_default_log_archive_path(void) { return "/usr/local/var/log/sentrel/archives/"; }
const char *get_default_debug_file(void) { return "/usr/local/var/sentrel.debug"; }
const char *get_default_retention_file(void) { return "/usr/local/var/retention.dat"; }
const char *get_default_command_file(void) { return "/usr/local/var/sentrel.cmd"; }
const char *get_default_query_socket(void) { return "/usr/local/var/sentrel.qh"; }
}
