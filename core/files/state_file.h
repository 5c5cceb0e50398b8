/*
 * state_file.h - what the status and retention writers share: a buffered writer that
 * formats the files' values itself (stdio is several times slower on a large site) and
 * remembers its first failure, and the commit that forces a temporary file to disk and
 * moves it into place. A reader of the final name sees the old file or the new one whole.
 *
 * Line feeds: the long output keeps real line feeds in memory; it is written with
 * backslashes doubled and each line feed as "\n", and read back through unescape_text.
 * Other texts never hold line feeds by right; one that does has it written as "\n" so it
 * cannot start a line of its own.
 */
#ifndef SENTREL_FILES_STATE_FILE_H
#define SENTREL_FILES_STATE_FILE_H

#include <sys/types.h>

#include <string>
#include <string_view>

namespace state_file {

class writer {
public:
	/* indent precedes every key line; block_end closes a block ("\t}\n\n" or "}\n"). Both
	 * are kept as views: pass texts that outlive the writer (literals). */
	writer(int fd, std::string_view indent, std::string_view block_end);
	~writer();
	writer(const writer &) = delete;
	writer &operator=(const writer &) = delete;

	void raw(std::string_view text);
	void begin(std::string_view block); /* "block {\n" */
	void end();

	void ul(std::string_view key, unsigned long value); /* %lu */
	void i(std::string_view key, long value);           /* %d */
	void f(std::string_view key, double value, int decimals);
	void s(std::string_view key, const char *value); /* a text; null is empty */
	void longtext(std::string_view key, const char *value);
	void stats3(std::string_view key, const int counts[3]);
	/* one custom-variable line: indent "_" name "=" flag ";" value */
	void custom(const char *name, int modified, const char *value);

	/* Writes what is buffered; false (and errno kept in error()) on the first failure. */
	bool flush();
	int error() const { return error_; }
	bool failed() const { return error_ != 0; }

private:
	void put(std::string_view text);
	void put(char c);
	void key(std::string_view key);
	void number(unsigned long value);
	void signed_number(long value);
	void line_safe(const char *value, bool escape_backslashes);
	/* Room for n more bytes at the end of the buffer, flushing first when needed; null when
	 * writing has failed or n is larger than the buffer. */
	char *reserve(size_t n);
	char *start_line(char *p, std::string_view key);
	void text_line(std::string_view key, const char *value, const char *special);

	int fd_;
	std::string_view indent_, block_end_;
	char *buf_;
	size_t used_ = 0;
	int error_ = 0;
	off_t written_ = 0, handed_ = 0; /* bytes written; bytes handed to the disk so far */
};

/* The comment and downtime blocks both files end with, in list order. The two files order a
 * downtime's ids differently. */
enum class ids { downtime_first, comment_first };
void comments_and_downtimes(writer &w, ids order);

/* Creates a unique temporary file prefix + "XXXXXX"; the descriptor, or -1 with errno set.
 * name receives the file's name in every case. */
int create_temp(const char *prefix, std::string &name);

/* Flushes the writer, sets the mode (when mode is not 0), forces the file to disk and
 * closes fd. 0 or the errno of the first failure; fd is closed either way. */
int finish(writer &w, int fd, mode_t mode);

/* Moves the finished temporary file onto dest (my_rename). The file it replaces is let go
 * on another thread: the kernel frees a large file's pages and blocks at its last close,
 * which would otherwise hold the core's thread. 0, or -1 with errno set. */
int commit(const char *temp, const char *dest);

/* Turns "\\" and "\n" back into a backslash and a line feed, in place. */
void unescape_text(char *text);

}  // namespace state_file

#endif /* SENTREL_FILES_STATE_FILE_H */
