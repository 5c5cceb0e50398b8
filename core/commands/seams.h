/*
 * seams.h - the command framework's call into the broker records, whose code is not on main
 * yet (its header is): a weak stand-in in seams.cc records each call; the owner's definition
 * replaces it.
 */
#ifndef SENTREL_COMMANDS_SEAMS_H
#define SENTREL_COMMANDS_SEAMS_H
#include <time.h>

#include <sentrel/broker.h>
#include <sentrel/nebstructs.h>

/* What the stand-ins saw, for tests. */
#ifdef __cplusplus
#include <string>
#include <vector>
namespace commands_seams {
struct broker_call {
	int type, command_type;
	time_t entry_time;
	std::string name, args;
};
std::vector<broker_call> &broker_calls();
} // namespace commands_seams
#endif

#endif
