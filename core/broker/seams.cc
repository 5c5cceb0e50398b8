/*
 * seams.cc - weak stand-ins for the values declared in seams.h; their owners' definitions
 * take their place when linked in.
 */
#include "seams.h"

extern "C" {
__attribute__((weak)) int zurize_pid = 0;
__attribute__((weak)) unsigned long modified_host_process_attributes = 0;
__attribute__((weak)) unsigned long modified_service_process_attributes = 0;
}
