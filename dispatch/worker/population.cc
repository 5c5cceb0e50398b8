// Worker population decision (see population.h).
#include "population.h"

// The fraction is dropped, so 10 of 11 busy counts as 90; with no workers the share is 0 instead
// of a division by zero.
static int busy_share_of(const population_input &in) {
    return in.workers > 0 ? in.busy * 100 / in.workers : 0;
}

bool population_needs_load(const population_input &in) {
    if (in.workers == 0 || in.workers == in.max_worker || in.busy == 0)
        return false;
    // Either test is enough: 2 of 4 busy passes with 2 idle at a share of 50, while 46 of 50
    // passes at 92 despite 4 idle.
    return in.workers - in.busy <= 2 || busy_share_of(in) > 90;
}

population_decision adjust_number_of_worker(const population_input &in) {
    population_decision d{in.min_worker, POP_NO_WORKERS, busy_share_of(in), -1};
    if (in.workers == 0)
        return d;
    if (in.workers == in.max_worker) {
        d.target = in.workers;
        d.reason = POP_AT_MAXIMUM;
        return d;
    }
    if (!population_needs_load(in)) {
        d.reason = POP_NOT_BUSY;
        return d;
    }
    if (in.load_known) {
        // The first limit reached wins, and a load equal to its limit already counts.
        for (int i = 0; i < 3; i++) {
            if (in.load_limit[i] > 0 && in.load_limit[i] <= in.load[i]) {
                d.target = in.workers;
                d.reason = POP_LOAD_LIMIT;
                d.limit_hit = i;
                return d;
            }
        }
    }
    d.target = in.workers + in.spawn_rate;
    d.reason = POP_GROW;
    if (d.target > in.max_worker)
        d.target = in.max_worker;
    return d;
}
