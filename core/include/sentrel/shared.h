/*
 * shared.h: small services every part of the core and the mirror relies on.
 *
 * A line reader with backslash continuation, in-place trimming, two tokenisers, a string-pair
 * hash and comparator, date/time formatting that honours the configured date format, and the
 * start-up timing trace. Allocation lives in sl_alloc.h, logging in logging.h. The two globals
 * read here (enable_timing_point, date_format) are defined in shared.cc; the main
 * configuration reader sets date_format.
 */
#ifndef SENTREL_SHARED_H
#define SENTREL_SHARED_H

#include <stdint.h>
#include <time.h>

#include <sentrel/common.h>
#include <sentrel/sl_alloc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One open file for line reading. The whole file is held in memory from open time, so
 * changes made to the file afterwards are not seen. */
typedef struct mmapfile_struct {
	char *path;
	int fd;
	uint64_t file_size;
	uint64_t current_position;
	uint64_t current_line; /* 1-based number of the line just read */
	void *mmap_buf;        /* null for an empty file */
} mmapfile;

/* Time-string kinds of get_datetime_string. */
#define LONG_DATE_TIME 0
#define SHORT_DATE_TIME 1
#define SHORT_DATE 2
#define SHORT_TIME 3
#define HTTP_DATE_TIME 4

/* Values of date_format. */
#define DATE_FORMAT_US 0
#define DATE_FORMAT_EURO 1
#define DATE_FORMAT_ISO8601 2
#define DATE_FORMAT_STRICT_ISO8601 3

extern int enable_timing_point;
extern unsigned int date_format;

mmapfile *mmap_fopen(const char *filename);
int mmap_fclose(mmapfile *temp_mmapfile);
char *mmap_fgets(mmapfile *temp_mmapfile);
char *mmap_fgets_multiline(mmapfile *temp_mmapfile);

void strip(char *buffer);
char *my_strtok(char *buffer, const char *tokens);
char *my_strsep(char **stringp, const char *delim);

int hashfunc(const char *name1, const char *name2, int hashslots);
int compare_hashdata(const char *val1a, const char *val1b, const char *val2a, const char *val2b);

int get_datetime_string(time_t *raw_time, char *buffer, int buffer_length, int type);
void get_time_breakdown(unsigned long raw_time, int *days, int *hours, int *minutes, int *seconds);

int timing_point(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_SHARED_H */
