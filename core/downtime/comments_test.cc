// Tests of the comment store: id allocation, list and chain order, deletion (all, by host,
// acknowledgements), expiry through its timed event, and deferred sorting.
#include <sentrel/comments.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "downtime_testing.h"

namespace {

// Adds two shortcuts to the shared fixture: one reads the ids in list order, the other stores a
// host comment that does not expire.
class Comments : public DowntimeTest {
protected:
	// Follows next from the head, so the result shows the list's real order, not a sorted copy.
	std::vector<unsigned long> ids() {
		std::vector<unsigned long> out;
		for (comment *c = comment_list; c; c = c->next)
			out.push_back(c->comment_id);
		return out;
	}
	int add_host(unsigned long id, const char *host = "web01", int entry = USER_COMMENT, int persistent = 1) {
		return add_host_comment(entry, host, T0, "admin", "note", id, persistent, 0, 0, COMMENTSOURCE_EXTERNAL);
	}
};

// The counter is set to 2, which is taken, so the new comment must get 3 and be linked between 2
// and 5 rather than at the end.
TEST_F(Comments, NewIdsSkipPresentOnesAndAdvancePastTheirOwn) {
	for (unsigned long id : {1, 2, 5})
		ASSERT_EQ(add_host(id), OK);
	// One 902 record per insertion: add_comment() announces each as a load.
	EXPECT_EQ(records("broker_comment_data"), (std::vector<int>{902, 902, 902}));
	next_comment_id = 2;
	unsigned long id = 0;
	ASSERT_EQ(add_new_host_comment(USER_COMMENT, "web01", T0, "admin", "x", 1, COMMENTSOURCE_EXTERNAL, 0, 0, &id),
		  OK);
	EXPECT_EQ(id, 3u);
	// The counter moves just past the new id; 5 is skipped only when the counter reaches it.
	EXPECT_EQ(next_comment_id, 4u);
	EXPECT_EQ(ids(), (std::vector<unsigned long>{1, 2, 3, 5}));
	// The load record of the insert, then the add record.
	EXPECT_EQ(records("broker_comment_data"), (std::vector<int>{902, 902, 902, 902, 900}));
}

TEST_F(Comments, FieldsAreCopiedAndFlagsBecomeOneOnlyForOne) {
	// Both flags are passed as 2, which must be stored as 0, while the expiry time is kept even
	// though the comment does not expire.
	std::string author = "admin", text = "disk; full";
	ASSERT_EQ(add_service_comment(ACKNOWLEDGEMENT_COMMENT, "web01", "PING", T0, author.c_str(), text.c_str(), 7, 2,
				      2, T0 + 60, COMMENTSOURCE_INTERNAL),
		  OK);
	// Overwrites the caller's buffers after the call; the record must still hold the old text.
	author[0] = text[0] = '#';
	comment *c = find_service_comment(7);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->comment_type, SERVICE_COMMENT);
	EXPECT_EQ(c->entry_type, ACKNOWLEDGEMENT_COMMENT);
	EXPECT_STREQ(c->host_name, "web01");
	EXPECT_STREQ(c->service_description, "PING");
	EXPECT_STREQ(c->author, "admin");
	EXPECT_STREQ(c->comment_data, "disk; full");
	EXPECT_EQ(c->persistent, 0);
	EXPECT_EQ(c->expires, 0);
	EXPECT_EQ(c->expire_time, T0 + 60);
	EXPECT_EQ(c->source, COMMENTSOURCE_INTERNAL);
	// The id exists, but under the other type, so the host lookup must miss it.
	EXPECT_EQ(find_host_comment(7), nullptr);
	EXPECT_EQ(find_comment(7, HOST_COMMENT | SERVICE_COMMENT), c);
}

// Each call leaves out one required string. The last goes through add_new_comment() with expires
// set to 1, to show that a refusal also stops the event.
TEST_F(Comments, RefusedAdditionsLeaveNothingAndAnnounceNothing) {
	EXPECT_EQ(add_host_comment(USER_COMMENT, nullptr, T0, "a", "t", 1, 0, 0, 0, 0), ERROR);
	EXPECT_EQ(add_host_comment(USER_COMMENT, "web01", T0, nullptr, "t", 1, 0, 0, 0, 0), ERROR);
	EXPECT_EQ(add_host_comment(USER_COMMENT, "web01", T0, "a", nullptr, 1, 0, 0, 0, 0), ERROR);
	EXPECT_EQ(add_service_comment(USER_COMMENT, "web01", nullptr, T0, "a", "t", 1, 0, 0, 0, 0), ERROR);
	next_comment_id = 1;
	// A value no allocation here would produce, so a write to it on failure would show.
	unsigned long id = 99;
	EXPECT_EQ(add_new_comment(HOST_COMMENT, USER_COMMENT, "web01", nullptr, T0, nullptr, "t", 0, 0, 1, T0, &id),
		  ERROR);
	EXPECT_EQ(id, 99u);
	EXPECT_EQ(next_comment_id, 1u);
	EXPECT_EQ(comment_list, nullptr);
	EXPECT_TRUE(records("broker_comment_data").empty());
	EXPECT_EQ(squeue_size(zurize_squeue), 0u) << "no expiry event for a refused comment";
}

TEST_F(Comments, ADuplicateIdIsKeptAndDeletionTakesTheFirst) {
	ASSERT_EQ(add_host_comment(USER_COMMENT, "web01", T0, "a", "first", 4, 1, 0, 0, 0), OK);
	ASSERT_EQ(add_host_comment(USER_COMMENT, "db01", T0, "a", "second", 4, 1, 0, 0, 0), OK);
	EXPECT_EQ(ids(), (std::vector<unsigned long>{4, 4}));
	EXPECT_STREQ(comment_list->comment_data, "first");  // ties keep insertion order
	EXPECT_EQ(delete_host_comment(4), OK);
	ASSERT_NE(comment_list, nullptr);
	EXPECT_STREQ(comment_list->comment_data, "second");
	// The web01 record was first in the list, and deletion must take it out of its hash chain as
	// well.
	EXPECT_EQ(get_first_comment_by_host("web01"), nullptr);
	EXPECT_EQ(delete_service_comment(4), ERROR) << "the type must match";
	EXPECT_EQ(delete_host_comment(4), OK);
	EXPECT_EQ(delete_host_comment(4), ERROR);
}

// Host comments 1 and 5 surround service comments of the same host, so the chain walk has to step
// over records it must not delete.
TEST_F(Comments, DeletingAllHostCommentsLeavesItsServiceComments) {
	add_host(1);
	add_host(2, "db01");
	add_service_comment(USER_COMMENT, "web01", "PING", T0, "a", "svc", 3, 1, 0, 0, 0);
	add_service_comment(USER_COMMENT, "web01", "HTTP", T0, "a", "svc", 4, 1, 0, 0, 0);
	add_host(5);
	EXPECT_EQ(number_of_host_comments("web01"), 2);
	EXPECT_EQ(number_of_service_comments("web01", "PING"), 1);
	EXPECT_EQ(delete_all_comments(HOST_COMMENT, "web01", nullptr), OK);
	EXPECT_EQ(ids(), (std::vector<unsigned long>{2, 3, 4}));
	// Takes only PING's comment 3; 4 belongs to HTTP on the same host.
	EXPECT_EQ(delete_all_comments(SERVICE_COMMENT, "web01", "PING"), OK);
	EXPECT_EQ(ids(), (std::vector<unsigned long>{2, 4}));
	EXPECT_EQ(delete_all_host_comments(nullptr), ERROR);
	EXPECT_EQ(delete_all_service_comments("web01", nullptr), ERROR);
	// A null host is a count of zero here, not an error as in the deletions above.
	EXPECT_EQ(number_of_host_comments(nullptr), 0);
}

// Comments 1 to 3 differ in one property each: 1 is a non-persistent acknowledgement, 2 is
// persistent, 3 is a user comment. Only 1 may go.
TEST_F(Comments, OnlyNonPersistentAcknowledgementCommentsGoWithTheAcknowledgement) {
	add_host(1, "web01", ACKNOWLEDGEMENT_COMMENT, 0);
	add_host(2, "web01", ACKNOWLEDGEMENT_COMMENT, 1);
	add_host(3, "web01", USER_COMMENT, 0);
	add_service_comment(ACKNOWLEDGEMENT_COMMENT, "web01", "PING", T0, "a", "ack", 4, 0, 0, 0, 0);
	add_service_comment(ACKNOWLEDGEMENT_COMMENT, "web01", "HTTP", T0, "a", "ack", 5, 0, 0, 0, 0);
	EXPECT_EQ(delete_host_acknowledgement_comments(web), OK);
	EXPECT_EQ(ids(), (std::vector<unsigned long>{2, 3, 4, 5}));
	// Comment 5 is the same kind of record for another service, so it shows that the description
	// is compared.
	EXPECT_EQ(delete_service_acknowledgement_comments(ping), OK);
	EXPECT_EQ(ids(), (std::vector<unsigned long>{2, 3, 5}));
	EXPECT_EQ(delete_host_acknowledgement_comments(nullptr), ERROR);
	EXPECT_EQ(delete_service_acknowledgement_comments(nullptr), ERROR);
}

TEST_F(Comments, HostsWithTheSameCharacterSumShareAChainButNotTheirComments) {
	// "ab" and "ba" hash alike; "web01" and "db01" do not matter here.
	add_host(1, "ba");
	// Additions alternate between the two names, so the chain must regroup them by host or the
	// walks below would stop early.
	add_host(2, "ab");
	add_host(3, "ba");
	add_service_comment(USER_COMMENT, "ab", "PING", T0, "a", "t", 4, 1, 0, 0, 0);
	std::vector<unsigned long> seen;
	for (comment *c = get_first_comment_by_host("ba"); c; c = get_next_comment_by_host("ba", c))
		seen.push_back(c->comment_id);
	EXPECT_EQ(seen, (std::vector<unsigned long>{3, 1})) << "a new comment goes before older ones of its host";
	seen.clear();
	for (comment *c = get_first_comment_by_host("ab"); c; c = get_next_comment_by_host("ab", c))
		seen.push_back(c->comment_id);
	EXPECT_EQ(seen, (std::vector<unsigned long>{4, 2}));
	// The walk for "ab" also meets service comment 4, which this count leaves out.
	EXPECT_EQ(number_of_host_comments("ab"), 1);
	EXPECT_EQ(number_of_host_comments("ba"), 2);
	EXPECT_EQ(get_first_comment_by_host("bb"), nullptr);
}

// Covers three cases: an expiry 60 seconds ahead, one already 5 seconds past, and an expires value
// of 2, which counts as not expiring.
TEST_F(Comments, AnExpiringCommentGoesWhenItsEventRunsInItsOwnSecond) {
	next_comment_id = 1;
	unsigned long soon = 0, past = 0, never = 0;
	ASSERT_EQ(add_new_comment(HOST_COMMENT, USER_COMMENT, "web01", nullptr, T0, "a", "soon", 0,
				  COMMENTSOURCE_EXTERNAL, 1, T0 + 60, &soon),
		  OK);
	ASSERT_EQ(add_new_comment(SERVICE_COMMENT, USER_COMMENT, "web01", "PING", T0, "a", "past", 0,
				  COMMENTSOURCE_EXTERNAL, 1, T0 - 5, &past),
		  OK);
	ASSERT_EQ(add_new_comment(HOST_COMMENT, USER_COMMENT, "web01", nullptr, T0, "a", "never", 0,
				  COMMENTSOURCE_EXTERNAL, 2, T0 - 5, &never),
		  OK);
	EXPECT_EQ(find_comment(never, 3)->expires, 0);
	EXPECT_EQ(squeue_size(zurize_squeue), 2u) << "only comments that expire get an event";

	// Time has not moved yet, so only the event that was overdue when it was queued removes its
	// comment.
	run_due();
	EXPECT_EQ(find_comment(past, 3), nullptr);
	EXPECT_NE(find_comment(soon, 3), nullptr);
	// One second before the expiry time, when the comment must still be there.
	advance_to(59);
	EXPECT_NE(find_comment(soon, 3), nullptr);
	advance_to(60);
	EXPECT_EQ(find_comment(soon, 3), nullptr) << "the event runs in the expiry second itself";
	EXPECT_NE(find_comment(never, 3), nullptr);
}

// The highest id is loaded first, so taking the last one added would give 4 instead of 8.
TEST_F(Comments, InitialisationStartsAboveTheHighestLoadedId) {
	add_host(7);
	add_host(3);
	next_comment_id = 0;
	initialize_comment_data();
	EXPECT_EQ(next_comment_id, 8u);
	next_comment_id = 20;
	initialize_comment_data();
	EXPECT_EQ(next_comment_id, 20u) << "a value the retention file brought stays";
	// With the list empty and the counter back at 0, numbering starts at 1.
	free_comment_data();
	next_comment_id = 0;
	initialize_comment_data();
	EXPECT_EQ(next_comment_id, 1u);
}

TEST_F(Comments, DeferredSortingOrdersByTheWholeId) {
	defer_comment_sorting = 1;
	// The value is 4294967297; minus 3 and cut to 32 bits it becomes -2, which would sort it as
	// the smaller id.
	const unsigned long big = (1UL << 32) + 1;  // a 32-bit difference would put it before 3
	for (unsigned long id : {big, 3UL, 9UL, 3UL, 1UL})
		ASSERT_EQ(add_host_comment(USER_COMMENT, "web01", T0, "a", std::to_string(id).c_str(), id, 1, 0, 0, 0),
			  OK);
	EXPECT_EQ(ids(), (std::vector<unsigned long>{1, 3, 9, 3, big})) << "prepended while deferred";
	// Marks the 3 that was added last, which prepending put ahead of the earlier one, so the two
	// can be told apart after sorting.
	comment_list->next->comment_data[0] = 'x';  // the later 3
	EXPECT_EQ(sort_comments(), OK);
	EXPECT_EQ(defer_comment_sorting, 0);
	EXPECT_EQ(ids(), (std::vector<unsigned long>{1, 3, 3, 9, big}));
	EXPECT_STREQ(comment_list->next->comment_data, "3") << "equal ids keep their load order";
	// Sorting ended the deferral, so 5 must go straight to its place between 3 and 9.
	add_host(5);
	EXPECT_EQ(ids(), (std::vector<unsigned long>{1, 3, 3, 5, 9, big}));
}

}  // namespace
