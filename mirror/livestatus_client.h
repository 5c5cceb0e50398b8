// The mirror's Livestatus client: one kept connection to the remote site (a Unix socket or
// TCP), one query at a time with its column list and the fixed response options, the
// fixed16 answer header, and the body split into rows and fields. List values stay one text
// with their 0x05 and 0x06 bytes, for the callers to split.
#ifndef UMBRAVEX_LIVESTATUS_CLIENT_H
#define UMBRAVEX_LIVESTATUS_CLIENT_H

// One row of an answer: one text per requested column, owned by the row (the texts and their
// array are allocated with it, so only free_livestatus_result releases them).
struct result_list {
	char **set;
	struct result_list *next;
};

// The open connection, -1 while closed; reopened by the next query after any failure.
extern int input_socket;

// Rows of the answer (0 for none), -1 on failure. The first row fills `answer` (which the
// caller allocated with malloc); further rows are appended. Ends the process for an input
// that is neither a Unix socket nor host:port.
int livestatus_query(struct result_list *answer, const char *source, const char *query,
		     const char *const *columns, int columns_size);
int livestatus_query_socket(struct result_list *answer, const char *source, const char *query,
			    const char *const *columns, int columns_size);
int open_local_socket(const char *path);
int open_tcp_socket(const char *connection);
// Frees every row, `answer` itself included.
void free_livestatus_result(struct result_list *answer, int columns_size);
// Closes the connection (the refresh loop, at a restart or stop).
void close_livestatus_connection(void);

#ifdef __cplusplus
#include <string>
// The status code and body length of a 16-byte answer header (a header that is not all
// digits reads as far as it is).
void parse_answer_header(const char *header, int *status, long *length);
// Splits a body into rows of columns_size texts (rows end at 0x01, fields at 0x02; the last
// column takes the rest of its row; missing fields are empty; an empty row ends the body).
// The first row fills `answer`. Returns the number of rows.
int split_answer(const std::string &body, struct result_list *answer, int columns_size);
#endif

#endif
