/* Every public header of the common library compiled as C, so the module boundary stays C. */
#include "base64.h"
#include "gearman_utils.h"
#include "job.h"
#include "logging.h"
#include "options.h"
#include "tl_crypt.h"
#include "utils.h"
