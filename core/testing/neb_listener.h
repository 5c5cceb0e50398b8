// neb_listener.h - a test's ear on the broker: a core module of the test that registers
// for the callback kinds it is given and hands every record to the test while the record
// is alive (texts in records are borrowed and may be gone after the walk).
//
// It opens the gate bits it is given, creates the callback lists if there are none, and
// undoes all of it when it goes: its callbacks, its module, the lists it made, the options,
// and the log announcement hook as it found it. One listener at a time.
#ifndef SENTREL_TESTING_NEB_LISTENER_H
#define SENTREL_TESTING_NEB_LISTENER_H

#include <functional>
#include <initializer_list>
#include <vector>

#include <sentrel/broker.h>
#include <sentrel/logging.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>

class neb_listener {
public:
	struct heard {
		int kind;
		int type;
		int flags;
		int attr;
	};
	// Called for each record during its walk; its result is the callback's answer.
	using inspector = std::function<int(int kind, void *record)>;

	neb_listener(std::initializer_list<int> kinds, unsigned long options, inspector inspect = {})
	    : inspect_(std::move(inspect)), saved_options_(event_broker_options), saved_hook_(log_announce_hook) {
		current() = this;
		if (!neb_callback_list) {
			neb_init_callback_list();
			own_lists_ = true;
			log_announce_hook = saved_hook_;  // a test's own hook stays in place
		}
		event_broker_options |= options;
		module_.filename = const_cast<char *>("test listener");
		neb_add_core_module(&module_);
		for (int kind : kinds)
			neb_register_callback(kind, &module_, 0, hear);
	}
	~neb_listener() {
		neb_deregister_module_callbacks(&module_);
		for (nebmodule **link = &neb_module_list; *link; link = &(*link)->next) {
			if (*link == &module_) {
				*link = module_.next;
				break;
			}
		}
		if (own_lists_)
			neb_free_callback_list();
		log_announce_hook = saved_hook_;
		event_broker_options = saved_options_;
		current() = nullptr;
	}
	neb_listener(const neb_listener &) = delete;
	neb_listener &operator=(const neb_listener &) = delete;

	std::vector<heard> records;

private:
	static neb_listener *&current() {
		static neb_listener *listener = nullptr;
		return listener;
	}
	static int hear(int kind, void *data) {
		neb_listener *self = current();
		auto *head = static_cast<nebstruct_process_data *>(data);
		self->records.push_back({kind, head->type, head->flags, head->attr});
		return self->inspect_ ? self->inspect_(kind, data) : 0;
	}

	inspector inspect_;
	unsigned long saved_options_;
	log_announce_fn saved_hook_;
	bool own_lists_ = false;
	nebmodule module_{};
};

#endif
