/* Everything of the core utility library. */
#ifndef LIBSENTREL_LIBSENTREL_H
#define LIBSENTREL_LIBSENTREL_H

#include "rbtree.h"
#include "dkhash.h"
#include "bitmap.h"
#include "fanout.h"
#include "squeue.h"
#include "iobroker.h"
#include "iocache.h"
#include "kvvec.h"
#include "nsock.h"
#include "nspath.h"
#include "worker.h"
#include "misc.h"

#endif
