// processed_results.h: the results the state machines processed, heard through their
// processed-check broker records and copied while the records live, so a test can see which
// object a result reached and what it carried.
#ifndef SENTREL_CHECKS_PROCESSED_RESULTS_H
#define SENTREL_CHECKS_PROCESSED_RESULTS_H

#include <optional>
#include <string>
#include <vector>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebstructs.h>

#include "neb_listener.h"

struct processed_result {
	struct service *svc; /* service results */
	struct host *hst;    /* host results */
	check_result cr;     /* the scalar fields; the texts below */
	std::string host_name, service_description, output, source;
	bool has_service_description, has_output;
	int attr;              /* of the record: NEBATTR_CHECK_ALERT, NEBATTR_CHECK_FIRST */
	int state, state_type; /* of the record */
};

inline std::vector<processed_result> &processed_results() {
	static std::vector<processed_result> results;
	return results;
}

// Objects whose event-handler step ran, in order (its state-change record, sent on every run).
inline std::vector<void *> &handled_events() {
	static std::vector<void *> objects;
	return objects;
}

// Hears for as long as it lives; made after the configuration is read, which resets the
// broker options.
class processed_results_ear {
public:
	processed_results_ear() {
		processed_results().clear();
		handled_events().clear();
	}

private:
	static int hear(int kind, void *data) {
		check_result *cr = nullptr;
		processed_result r{};
		if (kind == NEBCALLBACK_STATE_CHANGE_DATA) {
			auto *d = static_cast<nebstruct_statechange_data *>(data);
			if (d->type == NEBTYPE_STATECHANGE_END)
				handled_events().push_back(d->object_ptr);
			return 0;
		}
		if (kind == NEBCALLBACK_SERVICE_CHECK_DATA) {
			auto *d = static_cast<nebstruct_service_check_data *>(data);
			if (d->type != NEBTYPE_SERVICECHECK_PROCESSED)
				return 0;
			r.svc = static_cast<struct service *>(d->object_ptr);
			cr = static_cast<check_result *>(d->check_result_ptr);
			r.attr = d->attr;
			r.state = d->state;
			r.state_type = d->state_type;
		} else {
			auto *d = static_cast<nebstruct_host_check_data *>(data);
			if (d->type != NEBTYPE_HOSTCHECK_PROCESSED)
				return 0;
			r.hst = static_cast<struct host *>(d->object_ptr);
			cr = static_cast<check_result *>(d->check_result_ptr);
			r.attr = d->attr;
			r.state = d->state;
			r.state_type = d->state_type;
		}
		if (!cr)
			return 0;
		r.cr = *cr;
		r.cr.host_name = r.cr.service_description = r.cr.output = nullptr;
		r.host_name = cr->host_name ? cr->host_name : "";
		r.has_service_description = cr->service_description != nullptr;
		r.service_description = cr->service_description ? cr->service_description : "";
		r.has_output = cr->output != nullptr;
		r.output = cr->output ? cr->output : "";
		r.source = check_result_source(cr);
		processed_results().push_back(r);
		return 0;
	}

	neb_listener listener_{
		{NEBCALLBACK_SERVICE_CHECK_DATA, NEBCALLBACK_HOST_CHECK_DATA, NEBCALLBACK_STATE_CHANGE_DATA},
		BROKER_SERVICE_CHECKS | BROKER_HOST_CHECKS | BROKER_STATECHANGE_DATA,
		hear};
};

#endif /* SENTREL_CHECKS_PROCESSED_RESULTS_H */
