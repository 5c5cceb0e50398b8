/*
 * sentrel_verify.h - "sentrel -v": reads what the core would read at start-up, with every
 * message on the console and no file written, then prints one summary line.
 */
#ifndef SENTREL_CORE_SENTREL_VERIFY_H
#define SENTREL_CORE_SENTREL_VERIFY_H

/* Exit status: 0 when the configuration is sound, 1 otherwise. */
int sentrel_verify(const char *main_config_file);

/* Reads the main configuration, resource file and objects and runs the pre-flight checks,
 * every message on the console; the summary line when something failed (or always with
 * summary_when_sound). 0 when sound, 1 otherwise. */
int sentrel_check_configuration(const char *main_config_file, int summary_when_sound);

/* Makes config_file_dir the absolute directory of the main configuration file. */
int sentrel_set_config_dir(const char *main_config_file);

#endif /* SENTREL_CORE_SENTREL_VERIFY_H */
