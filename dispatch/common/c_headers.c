/* Every public header of the common library compiled as C, so the module boundary stays C. */
#include <taskloom/base64.h>
#include <taskloom/gearman_utils.h>
#include <taskloom/job.h>
#include <taskloom/logging.h>
#include <taskloom/options.h>
#include <taskloom/tl_crypt.h>
#include <taskloom/utils.h>
