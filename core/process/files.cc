// files.cc: file copy, rename across file systems, and the growable text buffer (process.h).
#include <sentrel/process.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/sl_alloc.h>

// Copies files through a buffer of bounded size, moves them even between file systems, and keeps a
// NUL-terminated text that grows in chunks. my_fcopy and the cross-device path of my_rename each
// open their own target and hand the descriptor to my_fdcopy, which moves the bytes and leaves
// closing it to them. A text buffer needs dbuf_init before its first append and dbuf_free at the
// end; it shares no state with the copying.
#define MAX_COPY_CHUNK 131072

namespace {

// Full write of len bytes; interrupted and would-block writes are retried.
bool write_all(int fd, const char *buf, size_t len) {
	while (len > 0) {
		ssize_t n = write(fd, buf, len);
		if (n < 0) {
			if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
				continue;
			return false;
		}
		buf += n;
		len -= (size_t)n;
	}
	return true;
}

}  // namespace

// The bytes go to dest_fd, which stays open for the caller; dest serves the messages and the
// removal of a partial target after a read or write error.
int my_fdcopy(const char *source, const char *dest, int dest_fd) {
	int src = open(source, O_RDONLY | O_CLOEXEC);
	if (src < 0) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Unable to open file '%s' for reading: %s\n", source,
		       strerror(errno));
		return ERROR;
	}
	struct stat st;
	if (fstat(src, &st) < 0) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Unable to stat source file '%s' for my_fcopy(): %s\n", source,
		       strerror(errno));
		close(src);
		return ERROR;
	}
	size_t total = (size_t)st.st_size;
	size_t chunk = total < MAX_COPY_CHUNK ? total : MAX_COPY_CHUNK;
	// An empty source makes chunk 0, so one byte is requested instead of a zero-size block; the
	// loop below then does not run.
	char *buf = static_cast<char *>(sl_malloc(chunk ? chunk : 1));
	size_t copied = 0;
	int result = OK;
	// Copies what the file held when it was opened; a file that shrinks meanwhile ends early.
	while (copied < total) {
		size_t want = total - copied < chunk ? total - copied : chunk;
		ssize_t n = read(src, buf, want);
		if (n < 0) {
			if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
				continue;
			sl_log(NSLOG_RUNTIME_ERROR, "Error: my_fcopy() failed to read from '%s': %s\n", source,
			       strerror(errno));
			result = ERROR;
			break;
		}
		if (n == 0)
			break;
		if (!write_all(dest_fd, buf, (size_t)n)) {
			sl_log(NSLOG_RUNTIME_ERROR, "Error: my_fcopy() failed to write to '%s': %s\n", dest,
			       strerror(errno));
			result = ERROR;
			break;
		}
		copied += (size_t)n;
	}
	free(buf);
	close(src);
	if (result != OK)
		unlink(dest);
	return result;
}

int my_fcopy(const char *source, const char *dest) {
	if (!source || !dest)
		return ERROR;
	// With the old name gone, open creates a new file, so a process that still has the old one
	// open keeps its contents.
	unlink(dest);
	int fd = open(dest, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (fd < 0) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Unable to open file '%s' for writing: %s\n", dest, strerror(errno));
		return ERROR;
	}
	int result = my_fdcopy(source, dest, fd);
	close(fd);
	return result;
}

namespace {

// Across file systems: copy into a temporary file beside the destination, then rename it into
// place, so readers never see a half-written destination and a failed copy leaves it intact.
int copy_into_place(const char *source, const char *dest) {
	std::string d(dest);
	size_t slash = d.rfind('/');
	// The temporary file shares the destination's folder so that the last rename stays on one file
	// system: "/var/x/a.dat" gives "/var/x/.a.dat.XXXXXX", and "a.dat" gives "./.a.dat.XXXXXX".
	std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : d.substr(0, slash));
	std::string base = slash == std::string::npos ? d : d.substr(slash + 1);
	std::string tmpl = dir + "/." + base + ".XXXXXX";
	int fd = mkostemp(&tmpl[0], O_CLOEXEC);
	if (fd < 0)
		return ERROR;
	struct stat st;
	// mkostemp creates the file with mode 0600, so the permission bits of the source are carried
	// over here.
	if (stat(source, &st) == 0)
		fchmod(fd, st.st_mode & 07777);
	int result = my_fdcopy(source, tmpl.c_str(), fd);
	// Some write errors show up only at close, so a failed close also prevents the rename.
	if (close(fd) != 0 && result == OK)
		result = ERROR;
	if (result == OK && rename(tmpl.c_str(), dest) != 0)
		result = ERROR;
	if (result != OK) {
		// unlink may change errno, which my_rename still prints.
		int saved = errno;
		unlink(tmpl.c_str());
		errno = saved;
	}
	return result;
}

}  // namespace

int my_rename(const char *source, const char *dest) {
	if (!source || !dest)
		return -1;
	if (rename(source, dest) == 0)
		return 0;
	// Only EXDEV leads to a copy; other errors are reported at once. The source is removed only
	// after the copy is in place.
	if (errno == EXDEV) {
		if (copy_into_place(source, dest) == OK) {
			unlink(source);
			return 0;
		}
	}
	sl_log(NSLOG_RUNTIME_ERROR, "Error: Unable to rename file '%s' to '%s': %s\n", source, dest, strerror(errno));
	return -1;
}

int dbuf_init(dbuf *db, int chunk_size) {
	if (!db)
		return ERROR;
	db->buf = NULL;
	db->used_size = 0;
	db->allocated_size = 0;
	// A size of zero or less is stored as 0, which dbuf_strcat treats as 1.
	db->chunk_size = chunk_size > 0 ? (unsigned long)chunk_size : 0;
	return OK;
}

int dbuf_free(dbuf *db) {
	if (!db)
		return ERROR;
	free(db->buf);
	db->buf = NULL;
	db->used_size = 0;
	db->allocated_size = 0;
	return OK;
}

int dbuf_strcat(dbuf *db, const char *buf) {
	if (!db || !buf)
		return ERROR;
	unsigned long len = strlen(buf);
	unsigned long needed = db->used_size + len + 1;
	if (needed > db->allocated_size) {
		unsigned long chunk = db->chunk_size ? db->chunk_size : 1;
		// With chunk 1024 and a needed size of 1025 this gives (1 + 1) * 1024 = 2048; an exact
		// multiple also moves up one more chunk.
		unsigned long new_size = (needed / chunk + 1) * chunk;
		bool fresh = db->buf == NULL;
		db->buf = static_cast<char *>(sl_realloc(db->buf, new_size));
		if (fresh)
			db->buf[0] = '\0';
		db->allocated_size = new_size;
	}
	// The NUL is copied too but not counted in used_size, so the next append overwrites it.
	memcpy(db->buf + db->used_size, buf, len + 1);
	db->used_size += len;
	return OK;
}
