/*
 * seams.cc - weak stand-ins for the result state machines (seams.h): each keeps a copy of the
 * result it was handed and answers OK; the owner's definitions replace them.
 */
#include "seams.h"

std::vector<checks_seam_result> &checks_seam_results() {
	static std::vector<checks_seam_result> results;
	return results;
}

int checks_seam_attempt_adjustments = 0;

namespace {
// Bounded, so a program running on the stand-ins does not grow without end.
constexpr size_t kMaxRecorded = 100000;
int record(struct service *svc, struct host *hst, check_result *cr) {
	if (checks_seam_results().size() >= kMaxRecorded)
		return 0;
	checks_seam_result r{};
	r.svc = svc;
	r.hst = hst;
	r.cr = *cr;
	r.cr.host_name = r.cr.service_description = r.cr.output = nullptr;
	r.host_name = cr->host_name ? cr->host_name : "";
	r.has_service_description = cr->service_description != nullptr;
	r.service_description = cr->service_description ? cr->service_description : "";
	r.has_output = cr->output != nullptr;
	r.output = cr->output ? cr->output : "";
	r.source = check_result_source(cr);
	checks_seam_results().push_back(r);
	return 0;
}
}  // namespace

extern "C" {

__attribute__((weak)) int handle_async_service_check_result(struct service *svc, check_result *cr) {
	return record(svc, nullptr, cr);
}
__attribute__((weak)) int handle_async_host_check_result(struct host *hst, check_result *cr) {
	return record(nullptr, hst, cr);
}

__attribute__((weak)) int adjust_host_check_attempt(struct host *, int) {
	checks_seam_attempt_adjustments++;
	return 0;
}

}  // extern "C"
