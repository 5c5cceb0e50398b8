/*
 * seams.cc - weak stand-ins for the calls of seams.h that no room defines yet: each records
 * its call and does nothing else; the owner's definition replaces it.
 */
#include "seams.h"

std::vector<checks_seam_call> &checks_seam_calls() {
	static std::vector<checks_seam_call> calls;
	return calls;
}

namespace {
// Bounded, so a program running on the stand-ins does not grow without end.
constexpr size_t kMaxRecorded = 100000;
void record(const char *name, void *object, long number = 0) {
	if (checks_seam_calls().size() < kMaxRecorded)
		checks_seam_calls().push_back({name, object, number});
}
}  // namespace

#define WEAK __attribute__((weak))

extern "C" {

WEAK int update_service_performance_data(struct service *svc) {
	record("update_service_performance_data", svc);
	return 0;
}
WEAK int update_host_performance_data(struct host *hst) {
	record("update_host_performance_data", hst);
	return 0;
}

}  // extern "C"
