/* seams.cc - weak stand-ins for the values declared in seams.h that no other room holds. */
#include "seams.h"

extern "C" {
__attribute__((weak)) unsigned long next_event_id = 1;
__attribute__((weak)) unsigned long next_problem_id = 1;
__attribute__((weak)) unsigned long next_notification_id = 1;
}
