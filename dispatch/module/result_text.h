// The reader of the result text a worker sends back ("key=value" lines, ended by an empty
// line) into the core's check result.  Kept apart from the result thread so that the module and
// its fuzz target link the same code; it touches nothing of the core but the record.
#ifndef TASKLOOM_MODULE_RESULT_TEXT_H
#define TASKLOOM_MODULE_RESULT_TEXT_H

#include <sys/time.h>

#include <sentrel/checks.h>

// Reads text (decoded, changed in place) into cr, which the caller has initialised, and
// completes it against now (object kind, check type, missing times, latency with the time the
// job queued, check options 0).  The texts it sets are malloc'd; the caller frees them, with
// the record, whatever the result.  0 when the text gave a host name and an output; 1 when it
// did not and the result is to be discarded (it is then left incomplete).
int tlm_read_result_text(char *text, check_result *cr, const struct timeval *now);

#endif
