// downtime_layout.cc: pins the x86_64 layout of the comment and downtime records that broker
// modules and the mirror's Livestatus module read.
#include <stddef.h>

#include <sentrel/comments.h>
#include <sentrel/downtime.h>

#if defined(__x86_64__)

// Stops an x86_64 build as soon as the size of comment or scheduled_downtime, or the offset of a
// listed field, differs from the numbers here; nothing runs at program time. The # operator puts
// the type and field names into the failure text.
#define SIZE(type, n) static_assert(sizeof(type) == (n), #type " size")
#define AT(type, field, n) static_assert(offsetof(type, field) == (n), #type "." #field)

// The last field, nexthash, starts at 88 and its 8-byte pointer ends the record at 96.
SIZE(comment, 96);
AT(comment, comment_type, 0);
AT(comment, entry_type, 4);
AT(comment, comment_id, 8);
AT(comment, source, 16);
AT(comment, persistent, 20);
AT(comment, entry_time, 24);
AT(comment, expires, 32);
AT(comment, expire_time, 40);
AT(comment, host_name, 48);
AT(comment, service_description, 56);
AT(comment, author, 64);
AT(comment, comment_data, 72);
AT(comment, next, 80);
AT(comment, nexthash, 88);

// Pointers need 8-byte alignment, so host_name sits at 8 although type starts at 0; stop_event at
// 152 plus 8 bytes gives 160.
SIZE(scheduled_downtime, 160);
AT(scheduled_downtime, type, 0);
AT(scheduled_downtime, host_name, 8);
AT(scheduled_downtime, service_description, 16);
AT(scheduled_downtime, entry_time, 24);
AT(scheduled_downtime, start_time, 32);
AT(scheduled_downtime, flex_downtime_start, 40);
AT(scheduled_downtime, end_time, 48);
AT(scheduled_downtime, fixed, 56);
AT(scheduled_downtime, triggered_by, 64);
AT(scheduled_downtime, duration, 72);
AT(scheduled_downtime, downtime_id, 80);
AT(scheduled_downtime, is_in_effect, 88);
AT(scheduled_downtime, start_notification_sent, 92);
AT(scheduled_downtime, author, 96);
AT(scheduled_downtime, comment, 104);
AT(scheduled_downtime, comment_id, 112);
AT(scheduled_downtime, start_flex_downtime, 120);
AT(scheduled_downtime, incremented_pending_downtime, 124);
AT(scheduled_downtime, next, 128);
AT(scheduled_downtime, prev, 136);
AT(scheduled_downtime, start_event, 144);
AT(scheduled_downtime, stop_event, 152);

#endif
