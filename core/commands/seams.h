/*
 * seams.h - calls of the command framework into Parts that are not on main yet. Each has a
 * weak stand-in in seams.cc that records the call; the owner's definition replaces it.
 */
#ifndef SENTREL_COMMANDS_SEAMS_H
#define SENTREL_COMMANDS_SEAMS_H
#include <time.h>

#include <sentrel/broker.h>
#include <sentrel/nebstructs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Check statistics (checks room). */
#define EXTERNAL_COMMAND_STATS 8
int update_check_stats(int check_type, time_t check_time);

#ifdef __cplusplus
}
#endif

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
std::vector<int> &check_stats_calls();
} // namespace commands_seams
#endif

#endif
