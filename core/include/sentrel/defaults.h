/*
 * defaults.h: the compiled-in default paths.
 *
 * Each returns a constant text that the caller must not free; the main configuration
 * reader copies the one it needs when a setting is left unset.
 */
#ifndef SENTREL_DEFAULTS_H
#define SENTREL_DEFAULTS_H

#ifdef __cplusplus
extern "C" {
#endif

const char *get_default_temp_file(void);
const char *get_default_temp_path(void);
const char *get_default_check_result_path(void);
const char *get_default_status_file(void);
const char *get_default_log_file(void);
const char *get_default_log_archive_path(void);
const char *get_default_debug_file(void);
const char *get_default_retention_file(void);
const char *get_default_command_file(void);
const char *get_default_query_socket(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_DEFAULTS_H */
