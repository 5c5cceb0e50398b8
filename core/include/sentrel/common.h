/*
 * common.h: result codes, truth values and the small constants every core file shares.
 *
 * Only values used across concerns live here; each concern keeps its own constants in its
 * own header (object codes in objects.h, log bits in logging.h, settings in configuration.h).
 * C-compatible: broker modules include it.
 */
#ifndef SENTREL_COMMON_H
#define SENTREL_COMMON_H

#define OK 0
#define ERROR -2

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Fixed buffer sizes quoted by readers and formatters. */
#define MAX_FILENAME_LENGTH 256
#define MAX_INPUT_BUFFER 1024
#define MAX_COMMAND_BUFFER 8192
#define MAX_DATETIME_LENGTH 48

/* State codes: hosts and services share the numbers, an option bit n stands for state n. */
#define STATE_OK 0
#define STATE_WARNING 1
#define STATE_CRITICAL 2
#define STATE_UNKNOWN 3
#define STATE_UP 0
#define STATE_DOWN 1
#define STATE_UNREACHABLE 2

#define SOFT_STATE 0
#define HARD_STATE 1

#endif /* SENTREL_COMMON_H */
