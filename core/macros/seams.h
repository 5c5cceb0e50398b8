// seams.h: time-period evaluation, which the events room is building now. Its interface is in
// <sentrel/timeperiods.h>; the weak defaults in seams.cc (every time valid) stand in until its
// code lands, and go then.
#ifndef SENTREL_MACROS_SEAMS_H
#define SENTREL_MACROS_SEAMS_H

#include <sentrel/timeperiods.h>

#endif /* SENTREL_MACROS_SEAMS_H */
