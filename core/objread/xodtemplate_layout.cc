/*
 * xodtemplate_layout.cc: layout guards of the template-stage records on x86_64. The
 * records are declared in a C header that the later passes and tools compile against, so a
 * field moved by accident must break the build rather than a reader of the records.
 */
#include <cstddef>

#include <sentrel/xodtemplate.h>

#if defined(__x86_64__)
// Pins, at compile time, the size of the template records and the place of selected fields;
// nothing here runs. The directive tables reach fields by byte offset while later passes read the
// same C structs, so both sides depend on one layout. A size reacts to a field that is added,
// removed or widened beyond the padding, and an offset narrows down where a shift began. The
// numbers assume 8-byte pointers, hence the platform condition. A deliberate change to a record
// needs its numbers here changed in the same step.
static_assert(sizeof(xodtemplate_customvariablesmember) == 24);
static_assert(sizeof(xodtemplate_daterange) == 64);
static_assert(sizeof(xodtemplate_timeperiod) == 160);
static_assert(offsetof(xodtemplate_timeperiod, timeranges) == 40);
static_assert(offsetof(xodtemplate_timeperiod, exclusions) == 136);
// The 8 bytes from 152 to the size of 160 hold the link, so it closes the record: a field added
// behind it changes the size, and one added before it moves it unless padding absorbs the field.
static_assert(offsetof(xodtemplate_timeperiod, next) == 152);
static_assert(sizeof(xodtemplate_command) == 56);
static_assert(offsetof(xodtemplate_command, command_line) == 32);
static_assert(sizeof(xodtemplate_contact) == 232);
static_assert(offsetof(xodtemplate_contact, address) == 72);
static_assert(offsetof(xodtemplate_contact, minimum_value) == 184);
static_assert(offsetof(xodtemplate_contact, custom_variables) == 192);
static_assert(offsetof(xodtemplate_contact, have_minimum_value) == 220);
static_assert(offsetof(xodtemplate_contact, next) == 224);
static_assert(sizeof(xodtemplate_contactgroup) == 104);
static_assert(offsetof(xodtemplate_contactgroup, member_list) == 56);
static_assert(offsetof(xodtemplate_contactgroup, loop_status) == 88);
static_assert(sizeof(xodtemplate_host) == 392);
static_assert(offsetof(xodtemplate_host, template_) == 8);
static_assert(offsetof(xodtemplate_host, hourly_value) == 96);
static_assert(offsetof(xodtemplate_host, low_flap_threshold) == 156);
static_assert(offsetof(xodtemplate_host, x_2d) == 288);
static_assert(offsetof(xodtemplate_host, custom_variables) == 328);
static_assert(offsetof(xodtemplate_host, have_hourly_value) == 376);
static_assert(offsetof(xodtemplate_host, next) == 384);
static_assert(sizeof(xodtemplate_hostgroup) == 136);
static_assert(offsetof(xodtemplate_hostgroup, member_list) == 80);
static_assert(sizeof(xodtemplate_servicegroup) == 136);
static_assert(offsetof(xodtemplate_servicegroup, member_list) == 80);
static_assert(sizeof(xodtemplate_service) == 360);
static_assert(offsetof(xodtemplate_service, check_command) == 80);
static_assert(offsetof(xodtemplate_service, low_flap_threshold) == 168);
static_assert(offsetof(xodtemplate_service, custom_variables) == 296);
// An odd offset means byte alignment, unlike the pointers around it. One-bit marks have no offset
// to assert, so growth of the record's tail shows up here when it pushes next past 352.
static_assert(offsetof(xodtemplate_service, have_hourly_value) == 345);
static_assert(offsetof(xodtemplate_service, next) == 352);
static_assert(sizeof(xodtemplate_servicedependency) == 136);
static_assert(offsetof(xodtemplate_servicedependency, inherits_parent) == 96);
static_assert(sizeof(xodtemplate_serviceescalation) == 128);
static_assert(offsetof(xodtemplate_serviceescalation, notification_interval) == 64);
static_assert(sizeof(xodtemplate_hostdependency) == 96);
static_assert(offsetof(xodtemplate_hostdependency, inherits_parent) == 64);
static_assert(sizeof(xodtemplate_hostescalation) == 112);
static_assert(offsetof(xodtemplate_hostescalation, notification_interval) == 48);
static_assert(sizeof(xodtemplate_hostextinfo) == 152);
static_assert(offsetof(xodtemplate_hostextinfo, x_3d) == 104);
static_assert(sizeof(xodtemplate_serviceextinfo) == 112);
static_assert(offsetof(xodtemplate_serviceextinfo, have_host_name) == 88);
#endif
