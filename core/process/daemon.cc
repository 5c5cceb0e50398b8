// daemon.cc: giving up root, and turning the process into a daemon that holds the pid lock
// file (process.h).
#include <sentrel/process.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>

#include <sentrel/broker.h>
#include <sentrel/nebmodules.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>

namespace {

// An empty string is no number. A sign or a blank also fails, so such text is looked up as a name
// instead.
bool all_digits(const char *s) {
	if (!*s)
		return false;
	for (; *s; s++)
		if (*s < '0' || *s > '9')
			return false;
	return true;
}

// The descriptor that holds the lock for the life of the process. Closing any other descriptor
// of the same file would release the lock (record locks belong to the process), so a second
// daemon_init reads through this one instead of opening the file again.
int lock_fd = -1;

[[noreturn]] void bail_out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void bail_out(const char *fmt, ...) {
	char *msg = NULL;
	va_list ap;
	va_start(ap, fmt);
	// After a failure the content of msg is undefined, so it is set to null before the test and
	// the free below.
	if (vasprintf(&msg, fmt, ap) < 0)
		msg = NULL;
	va_end(ap);
	if (msg)
		sl_log(NSLOG_RUNTIME_ERROR, "%s", msg);
	free(msg);
	// Comes after the message is logged, because cleanup closes the log file.
	cleanup();
	exit(ERROR);
}

}  // namespace

// Does nothing for a process not started as root. A name that cannot be found is only logged at
// first; its id stays -1, which setgid or setuid then refuses, so the result becomes ERROR.
int drop_privileges(const char *user, const char *group) {
	if (getuid() != 0)
		return OK;

	gid_t gid = (gid_t)-1;
	uid_t uid = (uid_t)-1;
	if (group) {
		if (all_digits(group)) {
			gid = (gid_t)strtoul(group, NULL, 10);
		} else if (struct group *gr = getgrnam(group)) {
			gid = gr->gr_gid;
		} else {
			sl_log(NSLOG_RUNTIME_WARNING, "Warning: Could not get group entry for '%s'", group);
		}
	}
	if (user) {
		if (all_digits(user)) {
			uid = (uid_t)strtoul(user, NULL, 10);
		} else if (struct passwd *pw = getpwnam(user)) {
			uid = pw->pw_uid;
		} else {
			sl_log(NSLOG_RUNTIME_WARNING, "Warning: Could not get passwd entry for '%s'", user);
		}
	}

	// Done while the process is still root, since giving a file to another owner needs that right.
	fix_log_file_owner(uid, gid);

	int result = OK;
	// The group is changed before the user: once setuid has given up root, setgid and initgroups
	// would no longer be permitted.
	if (gid != getegid()) {
		if (setgid(gid) != 0) {
			sl_log(NSLOG_RUNTIME_WARNING, "Warning: Could not set effective GID=%d", (int)gid);
			result = ERROR;
		}
	}
	if (uid != geteuid()) {
		if (user && initgroups(user, gid) != 0) {
			if (errno == EPERM) {
				sl_log(NSLOG_RUNTIME_WARNING, "Warning: Unable to change supplementary groups using "
							      "initgroups() -- I hope you know what you're doing");
			} else {
				sl_log(NSLOG_RUNTIME_WARNING,
				       "Warning: Possibly root user failed dropping privileges with initgroups()");
				// Leaves before setuid, so the process still runs under its old user here.
				return ERROR;
			}
		}
		if (setuid(uid) != 0) {
			sl_log(NSLOG_RUNTIME_WARNING, "Warning: Could not set effective UID=%d", (int)uid);
			result = ERROR;
		}
	}
	// Linux clears the dumpable flag when a process changes its ids, which would suppress core
	// files.
	if (daemon_dumps_core)
		prctl(PR_SET_DUMPABLE, 1);
	return result;
}

// Returns OK in the process that holds the lock and ERROR if fork fails. The parent exits after
// the fork, and the other fatal failures end the process.
int daemon_init(void) {
	if (chdir("/") != 0)
		bail_out("Aborting. Failed to set daemon working directory (/): %s\n", strerror(errno));

	umask(S_IWGRP | S_IWOTH);
	close(STDIN_FILENO);
	close(STDOUT_FILENO);
	close(STDERR_FILENO);
	// open takes the lowest free descriptor, so these three calls fill 0, 1 and 2 in this order.
	// Later output to the standard streams then cannot land in the lock file.
	open("/dev/null", O_RDONLY);
	open("/dev/null", O_WRONLY);
	open("/dev/null", O_WRONLY);

	int fd = lock_fd;
	// Sets an error code by hand so that a missing name goes through the same report as a failed
	// open.
	if (fd < 0 && !lock_file)
		errno = EINVAL;
	else if (fd < 0)
		fd = open(lock_file, O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
	if (fd < 0) {
		sl_log(NSLOG_RUNTIME_ERROR, "Failed to obtain lock on file %s: %s\n", lock_file ? lock_file : "(null)",
		       strerror(errno));
		sl_log(NSLOG_PROCESS_INFO | NSLOG_RUNTIME_ERROR,
		       "Bailing out due to errors encountered while attempting to daemonize... (PID=%d)",
		       (int)getpid());
		cleanup();
		exit(ERROR);
	}

	char buf[11];
	// Reads up to ten characters from the start, leaving one for the terminator. A new, empty file
	// gives 0 and skips the pid check.
	ssize_t got = pread(fd, buf, 10, 0);
	if (got < 0)
		bail_out("Lockfile exists but cannot be read");
	if (got > 0) {
		buf[got] = '\0';
		char *end = NULL;
		errno = 0;
		long pid = strtol(buf, &end, 10);
		if (end == buf || errno)
			bail_out("Lockfile '%s' does not contain a valid PID (%s)", lock_file, buf);
		if (pid == (long)getpid()) {
			if (fd == lock_fd)
				return OK;  // already the daemon: the descriptor we hold keeps the lock
			// Re-executed by a restart: the lock went with the old image's descriptor.
			struct flock relock;
			memset(&relock, 0, sizeof(relock));
			relock.l_type = F_WRLCK;
			relock.l_whence = SEEK_SET;
			if (fcntl(fd, F_SETLK, &relock) < 0) {
				// Replaces the request with the lock that stands in the way, including the pid of
				// its holder.
				fcntl(fd, F_GETLK, &relock);
				bail_out("Lockfile '%s' looks like its already held by another instance of Sentrel "
					 "(PID %d).  Bailing out...",
					 lock_file, (int)relock.l_pid);
			}
			lock_fd = fd;
			return OK;
		}
	}

	pid_t child = fork();
	if (child < 0) {
		if (fd != lock_fd)
			close(fd);
		return ERROR;
	}
	// Uses _exit so that the parent does not run exit handlers or flush buffers that the child has
	// inherited.
	if (child > 0)
		_exit(OK);
	setsid();

	struct flock lock;
	// Start and length stay 0, which covers the whole file however long it grows.
	memset(&lock, 0, sizeof(lock));
	lock.l_type = F_WRLCK;
	lock.l_whence = SEEK_SET;
	// Taken after the fork because a child does not inherit record locks.
	if (fcntl(fd, F_SETLK, &lock) < 0) {
		if (errno == EACCES || errno == EAGAIN) {
			fcntl(fd, F_GETLK, &lock);
			bail_out("Lockfile '%s' looks like its already held by another instance of Sentrel (PID %d).  "
				 "Bailing out...",
				 lock_file, (int)lock.l_pid);
		}
		bail_out("Cannot lock lockfile '%s': %s. Bailing out...", lock_file, strerror(errno));
	}

	if (!daemon_dumps_core) {
		struct rlimit core_limit = {0, 0};
		setrlimit(RLIMIT_CORE, &core_limit);
	}

	// Happens only under the lock, so the pid of a running instance is not wiped. Without it,
	// writing "99\n" over "12345\n" would leave "45\n" behind.
	if (ftruncate(fd, 0) != 0)
		bail_out("Cannot truncate lockfile '%s': %s. Bailing out...", lock_file, strerror(errno));
	char pidtext[32];
	int len = snprintf(pidtext, sizeof(pidtext), "%d\n", (int)getpid());
	if (pwrite(fd, pidtext, (size_t)len, 0) != len)
		sl_log(NSLOG_RUNTIME_ERROR, "Cannot write to lockfile '%s': %s\n", lock_file, strerror(errno));
	fcntl(fd, F_SETFD, FD_CLOEXEC);
	lock_fd = fd;

	broker_program_state(NEBTYPE_PROCESS_DAEMONIZE, NEBFLAG_NONE, NEBATTR_NONE, NULL);
	return OK;
}
