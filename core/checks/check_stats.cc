/*
 * check_stats.cc - how many checks of each kind ran in the last 1, 5 and 15 minutes.
 *
 * Each kind keeps fifteen one-minute buckets counted from program_start. The summary weighs
 * the oldest bucket it reaches by how much of it still lies inside the window.
 */
#include <math.h>
#include <string.h>

#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/events.h>

extern "C" {
check_stats check_statistics[MAX_CHECK_STATS_TYPES];
}

namespace {

constexpr time_t kForgetAfter = 960;  // past 15 whole minutes nothing counted is left

int bucket_of(time_t t) {
	long long minutes = ((long long)t - (long long)program_start) / 60;
	int b = (int)(minutes % CHECK_STATS_BUCKETS);
	return b < 0 ? b + CHECK_STATS_BUCKETS : b;
}

// Brings one kind's buckets up to the minute of new_bucket.
void age_buckets(check_stats *cs, int new_bucket, time_t now) {
	if (now - cs->last_update >= kForgetAfter) {
		memset(cs->bucket, 0, sizeof cs->bucket);
		cs->overflow_bucket = 0;
		// Start afresh in the present minute, so its first count is not taken for overflow.
		cs->current_bucket = new_bucket;
		return;
	}
	if (new_bucket == cs->current_bucket)
		return;
	int b = (cs->current_bucket + 1) % CHECK_STATS_BUCKETS;
	for (int steps = 0; steps < 2 * CHECK_STATS_BUCKETS && b != new_bucket; steps++) {
		cs->bucket[b] = 0;
		b = (b + 1) % CHECK_STATS_BUCKETS;
	}
	cs->overflow_bucket = cs->bucket[new_bucket];
	cs->current_bucket = new_bucket;
	cs->bucket[new_bucket] = 0;
}

}  // namespace

extern "C" {

int init_check_stats(void) {
	memset(check_statistics, 0, sizeof check_statistics);
	return OK;
}

int update_check_stats(int check_type, time_t check_time) {
	if (check_type < 0 || check_type >= MAX_CHECK_STATS_TYPES)
		return ERROR;
	time_t now = sl_time();
	if (check_time == 0)
		check_time = now;
	check_stats *cs = &check_statistics[check_type];
	int b = bucket_of(check_time);
	age_buckets(cs, b, now);
	cs->bucket[b]++;
	cs->last_update = now;
	return OK;
}

int generate_check_stats(void) {
	time_t now = sl_time();
	long long since_start = (long long)now - (long long)program_start;
	if (since_start < 0)
		since_start = 0;
	int b = bucket_of(now);
	for (check_stats &cs : check_statistics) {
		age_buckets(&cs, b, now);
		cs.last_update = now;
	}

	double this_weight = (double)(since_start % 60) / 60.0;
	double last_weight = (double)(60 - since_start % 60) / 60.0;
	for (check_stats &cs : check_statistics) {
		memset(cs.minute_stats, 0, sizeof cs.minute_stats);
		for (int x = 0; x < CHECK_STATS_BUCKETS; x++) {
			int this_bucket = (cs.current_bucket + CHECK_STATS_BUCKETS - x) % CHECK_STATS_BUCKETS;
			int prev_bucket = (this_bucket + CHECK_STATS_BUCKETS - 1) % CHECK_STATS_BUCKETS;
			int prev_value = prev_bucket == cs.current_bucket ? cs.overflow_bucket : cs.bucket[prev_bucket];
			int value;
			if (x == 0)
				value = cs.bucket[this_bucket] + (int)floor(prev_value * last_weight);
			else
				value = (int)ceil(cs.bucket[this_bucket] * this_weight) +
					(int)floor(prev_value * last_weight);
			if (x == 0)
				cs.minute_stats[0] = value;
			if (x < 5)
				cs.minute_stats[1] += value;
			cs.minute_stats[2] += value;
		}
	}
	return OK;
}

}  // extern "C"
