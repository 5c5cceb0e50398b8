/*
 * public_headers.c: compiles every public core header as C, so a header that slips into
 * C++-only constructs breaks the build rather than a broker module. Each concern appends
 * its own public headers here.
 */
#include "common.h"
#include "sl_alloc.h"
#include "shared.h"
#include "objects.h"
#include "defaults.h"
#include "logging.h"
#include "configuration.h"
#include "xodtemplate.h"
#include "utils.h"
#include "preflight.h"
#include "object_cache.h"
