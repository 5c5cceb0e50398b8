/*
 * utils.h: small process-wide checks on names and output text shared by the configuration
 * checks and, later, the macro engine.
 *
 * The settings they read (illegal_object_name_chars, illegal_macro_output_chars) belong to the
 * main configuration; this file only answers questions about them.
 */
#ifndef SENTREL_UTILS_H
#define SENTREL_UTILS_H

#ifdef __cplusplus
extern "C" {
#endif

/* One flag per byte value: the byte is removed when macro output is cleaned. */
extern char illegal_output_char_map[256];

/* 1 when a character of the name occurs in illegal_object_name_chars; 0 for a null or empty
 * name and when the setting is unset or empty. */
int contains_illegal_object_chars(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_UTILS_H */
