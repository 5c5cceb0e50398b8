/* Compiles every public header as C, so C callers and C modules keep working. */
#include <libsentrel/libsentrel.h>
