/*
 * seams.h - the headers of the Parts this room calls beyond its own; each is on main now, so
 * no stand-in is left here.
 */
#ifndef SENTREL_COMMANDS_SEAMS_H
#define SENTREL_COMMANDS_SEAMS_H

#include <sentrel/checks.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/sretention.h>
#include <sentrel/statusdata.h>

#endif /* SENTREL_COMMANDS_SEAMS_H */
