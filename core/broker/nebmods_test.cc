// Tests of the callback lists and the module list: registration checks in their order,
// priority order, the walk and its 206/207 stops, deregistration, module information and
// the shutdown order. Modules here are core modules (records of the test); loading real
// module files is modules_test.cc's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker_testing.h"

namespace {

using broker_testing::BrokerTest;

// The callbacks are plain functions, so what they record lives outside the fixture. Each entry
// joins a letter and the kind the callback was handed, such as "a6", so comparing the whole vector
// checks both the order of the walk and the kind passed.
std::vector<std::string> calls;
// Return codes the tests plant: slot 0 for cb_a, slot 1 for cb_b, slot 2 for cb_c.
int answers[4];

int cb_a(int kind, void *) {
	calls.push_back("a" + std::to_string(kind));
	return answers[0];
}
int cb_b(int kind, void *) {
	calls.push_back("b" + std::to_string(kind));
	return answers[1];
}
int cb_c(int kind, void *) {
	calls.push_back("c" + std::to_string(kind));
	return answers[2];
}
// Frees its own list entry while the walk stands on it, which works only because
// neb_make_callbacks saved the next pointer before the call. The deregistration's OK becomes the
// callback's result, so the walk goes on.
int cb_self_removing(int kind, void *) {
	calls.push_back("self");
	return neb_deregister_callback(kind, cb_self_removing);
}

// Two core modules owned by the fixture. neb_add_core_module makes each record its own handle, so
// &mod and &other serve as handles in the tests.
class CallbackLists : public BrokerTest {
protected:
	void SetUp() override {
		BrokerTest::SetUp();
		calls.clear();
		for (int &a : answers)
			a = 0;
		// A zeroed record has null info texts, which neb_set_module_info may free, and a null
		// deinit_func, which neb_unload_module skips.
		mod = nebmodule{};
		// A literal is allowed here because neb_free_module_list does not free the filename of a
		// core module.
		mod.filename = const_cast<char *>("test core module");
		neb_add_core_module(&mod);
		other = nebmodule{};
		other.filename = const_cast<char *>("other core module");
		// Added last, so it heads the module list with mod behind it.
		neb_add_core_module(&other);
	}
	// Reads the list without running any callback. The kind is used as an index unchecked, so it
	// must be 0 to 25 and the lists must exist.
	int count_callbacks(int kind) {
		int n = 0;
		for (nebcallback *cb = neb_callback_list[kind]; cb; cb = cb->next)
			n++;
		return n;
	}
	nebmodule mod, other;
};

TEST_F(CallbackLists, RegistrationChecksComeInTheirOrder) {
	// Its address is a non-null handle that no record carries, so it passes the null check and
	// fails only at the module lookup.
	int unknown = 0;
	struct row {
		const char *what;
		int kind;
		void *handle;
		neb_callback_func func;
		int expected;
	} rows[] = {
		{"no function, even with a bad kind and handle", 99, nullptr, nullptr, NEBERROR_NOCALLBACKFUNC},
		{"null handle, whatever the kind", 26, nullptr, cb_a, NEBERROR_NOMODULEHANDLE},
		{"kind 26 before the module list", 26, &unknown, cb_a, NEBERROR_CALLBACKBOUNDS},
		{"negative kind", -1, &mod, cb_a, NEBERROR_CALLBACKBOUNDS},
		{"handle of no listed module", 3, &unknown, cb_a, NEBERROR_BADMODULEHANDLE},
		{"a listed module", 25, &mod, cb_a, OK},
	};
	for (const row &r : rows)
		EXPECT_EQ(neb_register_callback(r.kind, r.handle, 0, r.func), r.expected) << r.what;

	// The function check comes even before the check for the lists, so a null function still gets
	// its own code.
	neb_free_callback_list();
	EXPECT_EQ(neb_register_callback(0, &mod, 0, cb_a), NEBERROR_NOCALLBACKLIST);
	EXPECT_EQ(neb_register_callback(0, &mod, 0, nullptr), NEBERROR_NOCALLBACKFUNC);
}

TEST_F(CallbackLists, EmptyModuleListKnowsNoHandle) {
	// mod still holds its handle afterwards; registration fails because the lookup searches only
	// the list, which is now empty.
	neb_free_module_list();
	EXPECT_EQ(neb_register_callback(0, &mod, 0, cb_a), NEBERROR_BADMODULEHANDLE);
}

TEST_F(CallbackLists, WalkRunsInAscendingPriorityEqualOnesInRegistrationOrder) {
	ASSERT_EQ(neb_register_callback(6, &mod, 0, cb_a), OK);
	ASSERT_EQ(neb_register_callback(6, &other, 0, cb_b), OK);
	// Registered last but walked first: the head's priority 0 is not <= -5, so the insertion stops
	// at once and the entry becomes the new head.
	ASSERT_EQ(neb_register_callback(6, &mod, -5, cb_c), OK);
	EXPECT_EQ(neb_make_callbacks(6, nullptr), OK);
	EXPECT_EQ(calls, (std::vector<std::string>{"c6", "a6", "b6"}));
	EXPECT_EQ(count_callbacks(6), 3);
}

TEST_F(CallbackLists, HigherPriorityGoesAfterEveryLowerOrEqualOne) {
	ASSERT_EQ(neb_register_callback(1, &mod, 10, cb_a), OK);
	ASSERT_EQ(neb_register_callback(1, &mod, 20, cb_b), OK);
	// Passes a, since 10 <= 10, and stops before b, since 20 <= 10 is false, which gives a, c, b.
	ASSERT_EQ(neb_register_callback(1, &mod, 10, cb_c), OK);
	neb_make_callbacks(1, nullptr);
	EXPECT_EQ(calls, (std::vector<std::string>{"a1", "c1", "b1"}));
}

TEST_F(CallbackLists, WalkResults) {
	struct row {
		int first, second;
		int expected;
		std::vector<std::string> called;
	} rows[] = {
		{0, 0, OK, {"a4", "b4"}},
		{1, 0, OK, {"a4", "b4"}},  // a result other than 206/207 lets the walk go on
		{0, 1, 1, {"a4", "b4"}},   // the last callback's result is the walk's
		{NEBERROR_CALLBACKOVERRIDE, 0, NEBERROR_CALLBACKOVERRIDE, {"a4"}},
		{NEBERROR_CALLBACKCANCEL, 0, NEBERROR_CALLBACKCANCEL, {"a4"}},
		{-2, NEBERROR_CALLBACKCANCEL, NEBERROR_CALLBACKCANCEL, {"a4", "b4"}},
	};
	ASSERT_EQ(neb_register_callback(4, &mod, 0, cb_a), OK);
	ASSERT_EQ(neb_register_callback(4, &mod, 1, cb_b), OK);
	for (const row &r : rows) {
		// Both registrations serve every row, so only the recorded calls and the planted answers
		// change between walks.
		calls.clear();
		answers[0] = r.first;
		answers[1] = r.second;
		EXPECT_EQ(neb_make_callbacks(4, nullptr), r.expected) << r.first << "," << r.second;
		EXPECT_EQ(calls, r.called) << r.first << "," << r.second;
	}
}

TEST_F(CallbackLists, WalkOfBadKindsAndMissingLists) {
	EXPECT_EQ(neb_make_callbacks(7, nullptr), OK);  // no callbacks of the kind
	// Kinds run from 0 to 25, so 26 is the first one outside. -1 becomes a huge value in the
	// unsigned comparison and fails the same test.
	EXPECT_EQ(neb_make_callbacks(26, nullptr), ERROR);
	EXPECT_EQ(neb_make_callbacks(-1, nullptr), ERROR);
	neb_free_callback_list();
	EXPECT_EQ(neb_make_callbacks(0, nullptr), ERROR);
}

TEST_F(CallbackLists, CallbackMayRemoveItselfDuringTheWalk) {
	ASSERT_EQ(neb_register_callback(2, &mod, 0, cb_self_removing), OK);
	ASSERT_EQ(neb_register_callback(2, &mod, 1, cb_a), OK);
	EXPECT_EQ(neb_make_callbacks(2, nullptr), OK);
	EXPECT_EQ(neb_make_callbacks(2, nullptr), OK);
	// The first walk gives "self" and "a2", the second only "a2": the entry is gone, and its
	// removal did not cut the first walk short.
	EXPECT_EQ(calls, (std::vector<std::string>{"self", "a2", "a2"}));
}

TEST_F(CallbackLists, DeregisteringTheHeadKeepsTheOthers) {
	ASSERT_EQ(neb_register_callback(9, &mod, 0, cb_a), OK);
	ASSERT_EQ(neb_register_callback(9, &mod, 1, cb_b), OK);
	ASSERT_EQ(neb_register_callback(9, &mod, 2, cb_c), OK);
	// The head has no predecessor, so the unlinking must rewrite the array slot itself; the search
	// starts with a pointer to that slot.
	EXPECT_EQ(neb_deregister_callback(9, cb_a), OK);
	neb_make_callbacks(9, nullptr);
	EXPECT_EQ(calls, (std::vector<std::string>{"b9", "c9"}));
	EXPECT_EQ(neb_deregister_callback(9, cb_a), NEBERROR_CALLBACKNOTFOUND);
}

TEST_F(CallbackLists, DeregistrationChecks) {
	EXPECT_EQ(neb_deregister_callback(0, nullptr), NEBERROR_NOCALLBACKFUNC);
	EXPECT_EQ(neb_deregister_callback(26, cb_a), NEBERROR_CALLBACKBOUNDS);
	EXPECT_EQ(neb_deregister_callback(-3, cb_a), NEBERROR_CALLBACKBOUNDS);
	EXPECT_EQ(neb_deregister_callback(0, cb_a), NEBERROR_CALLBACKNOTFOUND);  // empty list
	ASSERT_EQ(neb_register_callback(0, &mod, 0, cb_b), OK);
	EXPECT_EQ(neb_deregister_callback(0, cb_a), NEBERROR_CALLBACKNOTFOUND);
	EXPECT_EQ(neb_deregister_callback(1, cb_b), NEBERROR_CALLBACKNOTFOUND);  // other kind
	// cb_b is still registered here; its entry is freed along with the lists.
	neb_free_callback_list();
	EXPECT_EQ(neb_deregister_callback(0, cb_b), NEBERROR_NOCALLBACKLIST);
}

// In each kind the swept module owns the head and the tail, with the other module's entry between
// them, so the sweep must unlink at both ends and keep the middle. Kinds 0 and 25 are the first
// and last lists.
TEST_F(CallbackLists, ModuleSweepRemovesOnlyThatModulesCallbacks) {
	for (int kind : {0, 5, 25}) {
		ASSERT_EQ(neb_register_callback(kind, &mod, 0, cb_a), OK);
		ASSERT_EQ(neb_register_callback(kind, &other, 1, cb_b), OK);
		ASSERT_EQ(neb_register_callback(kind, &mod, 2, cb_c), OK);
	}
	EXPECT_EQ(neb_deregister_module_callbacks(&mod), OK);
	for (int kind : {0, 5, 25}) {
		calls.clear();
		neb_make_callbacks(kind, nullptr);
		EXPECT_EQ(calls, (std::vector<std::string>{"b" + std::to_string(kind)}));
	}
	EXPECT_EQ(neb_deregister_module_callbacks(nullptr), NEBERROR_NOMODULE);
	neb_free_callback_list();
	// Missing lists count as nothing to remove, so the result is OK, unlike
	// neb_deregister_callback, which reports NEBERROR_NOCALLBACKLIST.
	EXPECT_EQ(neb_deregister_module_callbacks(&other), OK);
}

TEST_F(CallbackLists, ModuleInformation) {
	int unknown = 0;
	EXPECT_EQ(neb_set_module_info(&mod, 6, const_cast<char *>("x")), NEBERROR_MODINFOBOUNDS);
	EXPECT_EQ(neb_set_module_info(&mod, -1, const_cast<char *>("x")), NEBERROR_MODINFOBOUNDS);
	EXPECT_EQ(neb_set_module_info(nullptr, 0, const_cast<char *>("x")), NEBERROR_NOMODULE);
	EXPECT_EQ(neb_set_module_info(&unknown, 0, const_cast<char *>("x")), NEBERROR_BADMODULEHANDLE);
	char first[] = "first", second[] = "second";
	EXPECT_EQ(neb_set_module_info(&mod, NEBMODULE_MODINFO_DESC, first), OK);
	EXPECT_EQ(neb_set_module_info(&mod, NEBMODULE_MODINFO_DESC, second), OK);
	first[0] = second[0] = '!';  // copies are kept, not the caller's texts
	EXPECT_STREQ(mod.info[NEBMODULE_MODINFO_DESC], "second");
	EXPECT_EQ(mod.info[NEBMODULE_MODINFO_TITLE], nullptr);
	// Freeing the list frees a core module's information but leaves its record alone.
	neb_free_module_list();
	EXPECT_EQ(mod.info[NEBMODULE_MODINFO_DESC], nullptr);
	EXPECT_STREQ(mod.filename, "test core module");
	EXPECT_EQ(neb_module_list, nullptr);
}

TEST_F(CallbackLists, AddedModulesArePrependedWithCopiesAndLoadOnlyWhenAsked) {
	std::string path = "/nowhere/mod.so", args = "a  b";
	ASSERT_EQ(neb_add_module(path.c_str(), args.c_str(), TRUE), OK);
	ASSERT_EQ(neb_add_module("/nowhere/second.so", nullptr, TRUE), OK);
	EXPECT_EQ(neb_add_module(nullptr, "x", TRUE), ERROR);
	// Changing the caller's buffers after the call shows that the records hold copies. The double
	// blank in the arguments must also survive unchanged.
	path[1] = args[0] = '#';
	nebmodule *second = neb_module_list, *first = second->next;
	EXPECT_STREQ(second->filename, "/nowhere/second.so");
	EXPECT_EQ(second->args, nullptr);
	EXPECT_STREQ(first->filename, "/nowhere/mod.so");
	EXPECT_STREQ(first->args, "a  b");
	EXPECT_EQ(first->should_be_loaded, TRUE);
	EXPECT_EQ(first->is_currently_loaded, FALSE);
	EXPECT_EQ(first->core_module, FALSE);
	EXPECT_EQ(first->next, &other);

	// A core module counts as loaded; a module not to be loaded is refused.
	EXPECT_EQ(neb_load_module(&mod), OK);
	EXPECT_EQ(neb_load_module(nullptr), ERROR);
	ASSERT_EQ(neb_add_module("/nowhere/third.so", nullptr, FALSE), OK);
	// The newest module is the list head. It is refused before any attempt to open the file. mod
	// has the same FALSE but gets OK, because is_currently_loaded is tested first.
	EXPECT_EQ(neb_load_module(neb_module_list), ERROR);
}

TEST_F(CallbackLists, CoreModuleIsItsOwnHandleAndIsNotClosedOnUnload) {
	EXPECT_EQ(mod.module_handle, &mod);
	EXPECT_EQ(mod.is_currently_loaded, TRUE);
	EXPECT_EQ(mod.core_module, TRUE);
	EXPECT_EQ(mod.should_be_loaded, FALSE);
	ASSERT_EQ(neb_register_callback(3, &mod, 0, cb_a), OK);
	EXPECT_EQ(neb_unload_module(&mod, NEBMODULE_FORCE_UNLOAD, NEBMODULE_NEB_SHUTDOWN), OK);
	EXPECT_EQ(mod.is_currently_loaded, FALSE);
	// The handle is cleared only after a dlclose, which core modules skip, so the record keeps its
	// identity.
	EXPECT_EQ(mod.module_handle, &mod);
	EXPECT_EQ(count_callbacks(3), 0);
	EXPECT_EQ(neb_unload_module(nullptr, 0, 0), ERROR);
	std::vector<std::string> log = main_log_texts();
	ASSERT_FALSE(log.empty());
	EXPECT_EQ(log.back(), "Event broker module 'test core module' deinitialized successfully.");
}

TEST_F(CallbackLists, WalkWritesItsDebugLines) {
	free(debug_file);
	debug_file = strdup((dir + "/sentrel.debug").c_str());
	debug_level = DEBUGL_EVENTBROKER;
	// The opening line of the walk is logged at verbosity 1 and the line for each callback at 2,
	// so 2 is needed to see both.
	debug_verbosity = 2;
	ASSERT_EQ(open_debug_log(), OK);
	ASSERT_EQ(neb_register_callback(8, &mod, 0, cb_a), OK);
	ASSERT_EQ(neb_register_callback(8, &mod, 0, cb_b), OK);
	// Differs from cb_a's 0, so the log shows whose result is printed, and is neither of the two
	// codes that stop a walk.
	answers[1] = 7;
	neb_make_callbacks(8, nullptr);
	close_debug_log();
	std::vector<std::string> lines = broker_testing::lines_of(broker_testing::slurp(debug_file));
	std::vector<std::string> texts;
	// Drops the prefix up to the "] " that closes the pid field: "[1.5] [pid=42] text" becomes
	// "text". A line without that field is kept whole.
	for (const std::string &line : lines)
		texts.push_back(line.substr(
			line.find("] [pid=") == std::string::npos ? 0 : line.find("] ", line.find("[pid=")) + 2));
	EXPECT_EQ(texts,
		  (std::vector<std::string>{"Making callbacks (type 8)...", "Callback #1 (type 8) return code = 0",
					    "Callback #2 (type 8) return code = 7"}));
}

}  // namespace
