/*
 * seams.cc - weak stand-ins for the calls of seams.h; each records its call, and the owner's
 * definition replaces it.
 */
#include "seams.h"

std::vector<commands_seam_call> &commands_seam_calls() {
	static std::vector<commands_seam_call> calls;
	return calls;
}

// Counts the recorded calls of one name; a null object counts them for all objects.
int commands_seam_count(const char *name, void *object) {
	int n = 0;
	for (const commands_seam_call &c : commands_seam_calls())
		n += c.name == name && (!object || c.object == object);
	return n;
}

namespace {
// Bounds the memory of a long run: later calls are dropped, so counts stop growing here.
constexpr size_t kMaxRecorded = 100000;
void record(const char *name, void *object = nullptr) {
	if (commands_seam_calls().size() < kMaxRecorded)
		commands_seam_calls().push_back({name, object});
}
}  // namespace

#define WEAK __attribute__((weak))

extern "C" {

WEAK int read_initial_state_information(void) {
	record("read_initial_state_information");
	return 0;
}
WEAK void pre_modify_host_attribute(struct host *hst, int) { record("pre_modify_host_attribute", hst); }
WEAK void pre_modify_service_attribute(struct service *svc, int) {
	record("pre_modify_service_attribute", svc);
}
WEAK void pre_modify_contact_attribute(struct contact *cntct, int) {
	record("pre_modify_contact_attribute", cntct);
}
}  // extern "C"
