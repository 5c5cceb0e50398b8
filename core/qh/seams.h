/*
 * seams.h - calls of the query socket into load control (workers room), which is not on main
 * yet: the record is declared here as that Part gives it, with weak stand-ins in seams.cc that
 * the owner's definitions replace.
 */
#ifndef SENTREL_QH_SEAMS_H
#define SENTREL_QH_SEAMS_H
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct load_control {
	time_t last_check;
	time_t last_change;
	time_t check_interval;
	double load[3];
	float backoff_limit;
	float rampup_limit;
	unsigned int backoff_change;
	unsigned int rampup_change;
	unsigned int changes;
	unsigned int jobs_max;
	unsigned int jobs_limit;
	unsigned int jobs_min;
	unsigned int jobs_running;
	unsigned int nproc_limit;
	unsigned int nofile_limit;
	unsigned int options;
};
extern struct load_control loadctl;
int set_loadctl_options(char *opts, unsigned int len);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
#include <vector>
namespace qh_seams {
std::vector<std::string> &loadctl_options_seen();
} // namespace qh_seams
#endif

#endif
