/*
 * workers_internal.h - what the room's files share beyond the public header.
 */
#ifndef SENTREL_WORKERS_INTERNAL_H
#define SENTREL_WORKERS_INTERNAL_H

#include <sentrel/workers.h>

#include <string>
#include <vector>

/* Decodes one result message (size bytes, NUL-terminated, modified in place) from the worker
 * named source into res, whose texts point into buf; kvv holds the pairs until it is
 * destroyed. False, with the failure logged, when the message is not a key/value vector. */
bool wproc_decode_result(const char *source, char *buf, unsigned long size, wproc_result *res, struct kvvec *kvv);

/* Parses one job message of the engine on the worker side (modified in place). */
struct worker_job_request {
	unsigned int job_id;
	unsigned int timeout;
	const char *command; /* points into the message */
	bool has_job_id;
	std::vector<std::string> env; /* "NAME=value" for the command's environment */
};
bool worker_parse_job(char *buf, unsigned long size, worker_job_request *req);

/* Splits a command that needs no shell into its words (pointers into cmd, which is cut);
 * false when the shell must run it. */
bool worker_split_simple_command(char *cmd, char **argv, int max_args);

#endif /* SENTREL_WORKERS_INTERNAL_H */
