// process_layout.cc: pins the x86_64 layout of the growable text buffer.
#include <stddef.h>

#include <sentrel/process.h>

#if defined(__x86_64__)
static_assert(sizeof(dbuf) == 32, "dbuf size");
static_assert(offsetof(dbuf, buf) == 0, "dbuf.buf");
static_assert(offsetof(dbuf, used_size) == 8, "dbuf.used_size");
static_assert(offsetof(dbuf, allocated_size) == 16, "dbuf.allocated_size");
static_assert(offsetof(dbuf, chunk_size) == 24, "dbuf.chunk_size");
#endif
