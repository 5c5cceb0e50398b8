/* seams.cc - weak stand-ins for what seams.h declares and no other room holds. */
#include "seams.h"

extern "C" {
__attribute__((weak)) unsigned long next_notification_id = 1;
}
