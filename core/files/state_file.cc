/*
 * state_file.cc - the buffered writer and the commit of the status and retention files
 * (see state_file.h).
 */
#include "state_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <thread>

#include <sentrel/comments.h>
#include <sentrel/downtime.h>
#include <sentrel/process.h>

#include <sentrel/sl_alloc.h>

namespace state_file {

namespace {
// 262144 bytes. This is also the limit for a line built in one step: reserve refuses anything
// larger, and then only the piecewise put can write it.
constexpr size_t kBufSize = 1 << 18;
/* Written data is handed to the disk every this many bytes, so the final sync overlaps the
 * formatting instead of following it. */
constexpr off_t kWritebackStep = 8 << 20;
}

// The writer borrows fd and owns only buf_. Closing fd is left to finish, and the destructor drops
// whatever was not flushed, so finish must run before the writer goes.
writer::writer(int fd, std::string_view indent, std::string_view block_end)
    : fd_(fd), indent_(indent), block_end_(block_end), buf_(static_cast<char *>(sl_malloc(kBufSize))) {}

writer::~writer() { free(buf_); }

// Loops because write may take only part of the buffer. The first failure sticks in error_; from
// then on nothing is written, yet used_ still returns to 0, so later output is discarded and the
// caller can check once at the end.
bool writer::flush() {
	size_t off = 0;
	while (!error_ && off < used_) {
		ssize_t n = write(fd_, buf_ + off, used_ - off);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			error_ = errno;
		} else if (n == 0) {
			error_ = EIO;
		} else {
			off += (size_t)n;
		}
	}
	written_ += (off_t)off;
	used_ = 0;
	// The offsets assume fd began at the start of an empty file. With full buffers of 262144
	// bytes, the 32nd flush brings written_ to 8388608 and hands over that range.
	if (!error_ && written_ - handed_ >= kWritebackStep) {
		/* Advisory: where the file system cannot, the final sync does it all. */
		(void)sync_file_range(fd_, handed_, written_ - handed_, SYNC_FILE_RANGE_WRITE);
		handed_ = written_;
	}
	return !error_;
}

// Splits a text over as many buffers as it needs: 300000 bytes into an empty buffer copy 262144,
// flush, then copy the other 37856.
void writer::put(std::string_view text) {
	while (!text.empty()) {
		if (used_ == kBufSize && !flush())
			return;
		size_t room = kBufSize - used_;
		size_t n = text.size() < room ? text.size() : room;
		memcpy(buf_ + used_, text.data(), n);
		used_ += n;
		text.remove_prefix(n);
	}
}

void writer::put(char c) {
	if (used_ == kBufSize && !flush())
		return;
	buf_[used_++] = c;
}

void writer::raw(std::string_view text) { put(text); }

void writer::begin(std::string_view block) {
	put(block);
	put(" {\n");
}

void writer::end() { put(block_end_); }

void writer::key(std::string_view key) {
	put(indent_);
	put(key);
	put('=');
}

void writer::number(unsigned long value) {
	char tmp[24];
	auto r = std::to_chars(tmp, tmp + sizeof tmp, value);
	put(std::string_view(tmp, (size_t)(r.ptr - tmp)));
}

void writer::signed_number(long value) {
	char tmp[24];
	auto r = std::to_chars(tmp, tmp + sizeof tmp, value);
	put(std::string_view(tmp, (size_t)(r.ptr - tmp)));
}

// Does not advance used_: the caller writes at the returned pointer and then sets used_ from its
// end pointer, so a line counts only once complete. An n above the buffer size still flushes
// first, and if that works null comes back with error() at 0.
char *writer::reserve(size_t n) {
	if (error_)
		return nullptr;
	if (kBufSize - used_ < n && (!flush() || n > kBufSize))
		return nullptr;
	return buf_ + used_;
}

// Copies without a bounds check: the caller must have reserved room for indent, key and '='.
char *writer::start_line(char *p, std::string_view k) {
	memcpy(p, indent_.data(), indent_.size());
	p += indent_.size();
	memcpy(p, k.data(), k.size());
	p += k.size();
	*p++ = '=';
	return p;
}

/* Numbers take at most 21 characters; the key line is built in place in one step. */
void writer::ul(std::string_view k, unsigned long value) {
	char *p = reserve(indent_.size() + k.size() + 24);
	if (!p)
		return;
	p = start_line(p, k);
	p = std::to_chars(p, p + 21, value).ptr;
	*p++ = '\n';
	used_ = (size_t)(p - buf_);
}

void writer::i(std::string_view k, long value) {
	char *p = reserve(indent_.size() + k.size() + 24);
	if (!p)
		return;
	p = start_line(p, k);
	// The narrowing to int gives %d output: with a 64-bit long, 4294967297 comes out as 1.
	p = std::to_chars(p, p + 21, (int)value).ptr;
	*p++ = '\n';
	used_ = (size_t)(p - buf_);
}

void writer::f(std::string_view k, double value, int decimals) {
	const size_t most = 330; /* the longest fixed form of a double with up to six decimals */
	char *p = reserve(indent_.size() + k.size() + most + 2);
	if (!p)
		return;
	p = start_line(p, k);
	// If the number does not fit in most, p stays after the '=' and the line has an empty value.
	auto r = std::to_chars(p, p + most, value, std::chars_format::fixed, decimals);
	if (r.ec == std::errc())
		p = r.ptr;
	*p++ = '\n';
	used_ = (size_t)(p - buf_);
}

/* A text without any of the special bytes goes in one step; others byte run by byte run. */
void writer::text_line(std::string_view k, const char *value, const char *special) {
	size_t n = value ? strlen(value) : 0;
	// strcspn stops at the first special byte or at the terminator, so a '\0' there means nothing
	// needs escaping.
	if (!value || value[strcspn(value, special)] == '\0') {
		char *p = reserve(indent_.size() + k.size() + n + 2);
		if (p) {
			p = start_line(p, k);
			memcpy(p, value ? value : "", n);
			p += n;
			*p++ = '\n';
			used_ = (size_t)(p - buf_);
			return;
		}
		// Null without an error means the line is larger than the buffer; it falls through to put,
		// which can split it.
		if (error_)
			return;
	}
	key(k);
	// The second byte of special tells the two callers apart: a line feed from longtext, the
	// terminator from s.
	line_safe(value, special[1] == '\n');
	put('\n');
}

void writer::line_safe(const char *value, bool escape_backslashes) {
	if (!value)
		return;
	const char *p = value;
	for (;;) {
		// With escaping on, a, backslash, b, line feed comes out as a, two backslashes, b,
		// backslash, n. With it off, the single backslash passes unchanged.
		size_t n = escape_backslashes ? strcspn(p, "\\\n") : strcspn(p, "\n");
		put(std::string_view(p, n));
		p += n;
		if (!*p)
			return;
		put(*p == '\n' ? std::string_view("\\n") : std::string_view("\\\\"));
		p++;
	}
}

void writer::s(std::string_view k, const char *value) { text_line(k, value, "\n"); }

void writer::longtext(std::string_view k, const char *value) { text_line(k, value, "\\\n"); }

void writer::stats3(std::string_view k, const int counts[3]) {
	key(k);
	signed_number(counts[0]);
	put(',');
	signed_number(counts[1]);
	put(',');
	signed_number(counts[2]);
	put('\n');
}

// Name FOO, flag 1 and value bar give _FOO=1;bar after the indent.
void writer::custom(const char *name, int modified, const char *value) {
	put(indent_);
	put('_');
	put(name);
	put('=');
	signed_number(modified);
	put(';');
	line_safe(value, false);
	put('\n');
}

void comments_and_downtimes(writer &w, ids order) {
	for (const comment *c = comment_list; c && !w.failed(); c = c->next) {
		bool host_comment = c->comment_type == HOST_COMMENT;
		w.begin(host_comment ? "hostcomment" : "servicecomment");
		w.s("host_name", c->host_name);
		if (!host_comment)
			w.s("service_description", c->service_description);
		w.i("entry_type", c->entry_type);
		w.ul("comment_id", c->comment_id);
		w.i("source", c->source);
		w.i("persistent", c->persistent);
		w.ul("entry_time", (unsigned long)c->entry_time);
		w.i("expires", c->expires);
		w.ul("expire_time", (unsigned long)c->expire_time);
		w.s("author", c->author);
		w.s("comment_data", c->comment_data);
		w.end();
	}
	for (const scheduled_downtime *d = scheduled_downtime_list; d && !w.failed(); d = d->next) {
		bool host_downtime = d->type == HOST_DOWNTIME;
		w.begin(host_downtime ? "hostdowntime" : "servicedowntime");
		w.s("host_name", d->host_name);
		if (!host_downtime)
			w.s("service_description", d->service_description);
		if (order == ids::comment_first)
			w.ul("comment_id", d->comment_id);
		w.ul("downtime_id", d->downtime_id);
		if (order == ids::downtime_first)
			w.ul("comment_id", d->comment_id);
		w.ul("entry_time", (unsigned long)d->entry_time);
		w.ul("start_time", (unsigned long)d->start_time);
		w.ul("flex_downtime_start", (unsigned long)d->flex_downtime_start);
		w.ul("end_time", (unsigned long)d->end_time);
		w.ul("triggered_by", d->triggered_by);
		w.i("fixed", d->fixed);
		w.ul("duration", d->duration);
		w.i("is_in_effect", d->is_in_effect);
		w.i("start_notification_sent", d->start_notification_sent);
		w.s("author", d->author);
		w.s("comment", d->comment);
		w.end();
	}
}

// mkstemp replaces the X's inside name, so the caller gets the real path to rename or unlink.
int create_temp(const char *prefix, std::string &name) {
	name = std::string(prefix ? prefix : "") + "XXXXXX";
	int fd = mkstemp(name.data());
	return fd;
}

// Each step runs only if those before it succeeded, except close, whose error counts only when
// there is no earlier one. Syncing here, before the caller's commit, keeps the final name from
// pointing at data not yet on disk.
int finish(writer &w, int fd, mode_t mode) {
	int err = 0;
	if (!w.flush())
		err = w.error();
	if (!err && mode && fchmod(fd, mode) < 0)
		err = errno;
	if (!err && fsync(fd) < 0)
		err = errno;
	if (close(fd) < 0 && !err)
		err = errno;
	return err;
}

int commit(const char *temp, const char *dest) {
	/* O_PATH pins the replaced inode (or link) without opening it for reading: no side effect
	 * on a FIFO or device, and no read access needed. */
	int old = open(dest, O_PATH | O_NOFOLLOW | O_CLOEXEC);
	int result = my_rename(temp, dest);
	// When dest did not exist, old is -1 and there is nothing to let go.
	if (old >= 0) {
		// Starting the thread or closing may change errno, which the caller reads after a failed
		// rename.
		int saved = errno;
		try {
			std::thread([old] { close(old); }).detach();
		} catch (const std::system_error &) {
			// No thread could be started, so the close happens here and may block.
			close(old);
		}
		errno = saved;
	}
	return result;
}

void unescape_text(char *text) {
	if (!text)
		return;
	char *w = text;
	// Pairs are consumed from left to right, so two backslashes and an n become one backslash and
	// an n, not a line feed. A backslash before another character, or at the end, is kept. w never
	// passes r, which is what allows writing in place.
	for (const char *r = text; *r; r++) {
		if (*r == '\\' && r[1] == 'n') {
			*w++ = '\n';
			r++;
		} else if (*r == '\\' && r[1] == '\\') {
			*w++ = '\\';
			r++;
		} else {
			*w++ = *r;
		}
	}
	*w = '\0';
}

}  // namespace state_file
