// Test support: the common library inside a shared library that a core program loads, as the
// broker module does, so a test can see core-mode logging reach the core's real log call.
#include <taskloom/logging.h>
#include <taskloom/options.h>

extern "C" __attribute__((visibility("default"))) void probe_core_log(int level, const char *text,
                                                                      int debug) {
  static tlm_options *opt = nullptr;
  if (opt == nullptr) {
    tl_set_build_kind(TL_BUILD_MODULE);
    opt = tlm_new_options();
    opt->logmode = TL_LOGMODE_CORE;
    tlm_opt = opt;
  }
  opt->debug = debug;
  tl_log(level, "%s", text);
}
