/*
 * sentrel_verify.h - "sentrel -v": reads what the core would read at start-up, with every
 * message on the console and no file written, then prints one summary line.
 */
#ifndef SENTREL_CORE_SENTREL_VERIFY_H
#define SENTREL_CORE_SENTREL_VERIFY_H

/* Exit status: 0 when the configuration is sound, 1 otherwise. */
int sentrel_verify(const char *main_config_file);

/* Makes config_file_dir the absolute directory of the main configuration file. */
int sentrel_set_config_dir(const char *main_config_file);

#endif /* SENTREL_CORE_SENTREL_VERIFY_H */
