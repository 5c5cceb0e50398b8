// Embedded Perl in a worker child (see embedded_perl.h).
//
// A plugin is compiled in the worker's own interpreter, so the compiled handler outlives the
// job; it runs in a fork, so nothing the plugin does at run time touches the worker.
#include "embedded_perl.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "execution.h"
#include <taskloom/logging.h>
#include <taskloom/options.h>
#include <taskloom/utils.h>

// perl.h defines many short macros: it comes after every other header.
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

EXTERN_C void boot_DynaLoader(pTHX_ CV *cv);

namespace {

PerlInterpreter *my_perl = nullptr;
int deinit_status = 0;

const int max_first_line = 80;
const int max_marker_line = 255;
const int marker_lines = 9;
const size_t max_plugin_path = 511;

void xs_init(pTHX) {
    newXS(const_cast<char *>("DynaLoader::boot_DynaLoader"), boot_DynaLoader,
          const_cast<char *>(__FILE__));
}

// Decides from one marker line: 1 embedded, 0 not, -1 no marker on this line.
int marker_decision(const char *line) {
    if (strstr(line, "# zurize:") == nullptr && strstr(line, "# icinga:") == nullptr)
        return -1;
    if (strlen(line) < 9)
        return -1;
    const char *epn = strstr(line + 8, "epn");
    if (epn == nullptr)
        return -1;
    return epn > line && epn[-1] == '+' ? 1 : 0;
}

const char *cache_flag() { return use_perl_cache ? "0" : "1"; }

void push_text(SV **&sp, const char *text) { XPUSHs(sv_2mortal(newSVpv(text, 0))); }

// The four arguments both helper subroutines take: file, cache flag, a third value, arguments.
void push_call(SV **&sp, const char *file, SV *third, const char *args) {
    PUSHMARK(sp);
    push_text(sp, file);
    push_text(sp, cache_flag());
    XPUSHs(third);
    push_text(sp, args);
    PUTBACK;
}

// eval_file in scalar context; the handler (a new reference) or null with the error text.
SV *compile_plugin(const char *file, const char *args, std::string &error) {
    dSP;
    ENTER;
    SAVETMPS;
    push_call(SP, file, sv_2mortal(newSVpv("", 0)), args);
    int count = call_pv("Embed::Persistent::eval_file", G_SCALAR | G_EVAL);
    SPAGAIN;
    SV *handler = nullptr;
    if (count > 0) {
        SV *result = POPs;
        handler = newSVsv(result);
    }
    PUTBACK;
    FREETMPS;
    LEAVE;
    if (SvTRUE(ERRSV)) {
        error = SvPV_nolen(ERRSV);
        if (handler != nullptr)
            SvREFCNT_dec(handler);
        return nullptr;
    }
    return handler;
}

// run_package in list context: the return code (first value) and output (last value).
int run_plugin(const char *file, SV *handler, const char *args, std::string &output) {
    dSP;
    ENTER;
    SAVETMPS;
    push_call(SP, file, handler, args);
    int count = call_pv("Embed::Persistent::run_package", G_LIST | G_EVAL);
    SPAGAIN;
    int rc = 3;
    if (count > 0) {
        output = SvPV_nolen(SP[0]);
        rc = static_cast<int>(SvIV(SP[1 - count]));
        SP -= count;
    }
    if (SvTRUE(ERRSV))
        output = SvPV_nolen(ERRSV);
    PUTBACK;
    FREETMPS;
    LEAVE;
    return rc;
}

void deinit_segv_handler(int) { _exit(deinit_status); }

void write_all(int fd, const std::string &text) {
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            tl_log(TL_LOG_ERROR, "write stdout: %s\n", strerror(errno));
            return;
        }
        off += static_cast<size_t>(n);
    }
}

[[noreturn]] void run_in_child(const char *file, SV *handler, const char *args, int out[2],
                               int err[2]) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    tl_log(TL_LOG_TRACE, "Embedded Perl Child\n");
    close(out[0]), close(err[0]);
    if (dup2(err[1], 2) < 0) {
        tl_log(TL_LOG_ERROR, "dup2 error\n");
        _exit(3);
    }
    current_child_pid = getpid();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        signal(sig, SIG_DFL);
    std::string output;
    int rc = run_plugin(file, handler, args, output);
    write_all(out[1], output);
    tlm_options *opt = tlm_opt;
    tlm_opt = nullptr;
    tlm_free_opt(opt);
    deinit_embedded_perl(rc);
    _exit(rc);
}

// The first line as fgets would read it (at most max_first_line - 1 characters, up to and with
// its newline), with plain reads: for most commands, programs rather than Perl scripts, it
// settles the question, and a stream would cost a buffer, a status call and a larger read.
bool first_line_names_perl(const char *plugin_file) {
    int fd = open(plugin_file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char line[max_first_line];
    size_t n = 0;
    while (n < max_first_line - 1) {
        ssize_t got = read(fd, line + n, max_first_line - 1 - n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const char *newline = static_cast<const char *>(memchr(line + n, '\n', got));
        n = newline != nullptr ? static_cast<size_t>(newline - line) + 1 : n + got;
        if (newline != nullptr)
            break;
    }
    close(fd);
    line[n] = '\0';
    return strstr(line, "/bin/perl") != nullptr;
}

}  // namespace

bool use_embedded_perl_for(const char *plugin_file) {
    if (!enable_embedded_perl || !first_line_names_perl(plugin_file))
        return false;
    FILE *f = fopen(plugin_file, "r");
    if (f == nullptr)
        return false;
    char line[max_marker_line];
    bool perl = fgets(line, max_first_line, f) != nullptr;  // read again, to reach line 2
    int decision = -1;
    for (int i = 0; perl && decision < 0 && i < marker_lines; i++) {
        if (fgets(line, sizeof line, f) == nullptr)
            break;
        decision = marker_decision(line);
    }
    fclose(f);
    if (!perl)
        return false;
    return decision < 0 ? use_embedded_perl_implicitly != 0 : decision == 1;
}

int init_embedded_perl(char **env) {
    if (p1_file == nullptr || !file_exists(p1_file)) {
        tl_log(TL_LOG_ERROR, "Error: p1.pl file (%s) required for embedded Perl interpreter is missing!\n",
               p1_file != nullptr ? p1_file : "(null)");
        tl_log(TL_LOG_ERROR, "Bailing out due to errors encountered while initializing the embedded Perl interpreter.\n");
        return 1;
    }
    static char empty[] = "";
    char *embedding[] = {empty, p1_file, nullptr};
    int argc = 2;
    char **argv = embedding;
    PERL_SYS_INIT3(&argc, &argv, &env);
    my_perl = perl_alloc();
    if (my_perl == nullptr) {
        tl_log(TL_LOG_ERROR, "Error: Could not allocate memory for embedded Perl interpreter!\n");
        tl_log(TL_LOG_ERROR, "Bailing out due to errors encountered while initializing the embedded Perl interpreter.\n");
        return 1;
    }
    perl_construct(my_perl);
    PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
    if (perl_parse(my_perl, xs_init, 2, embedding, env) == 0)
        perl_run(my_perl);
    return 0;
}

int run_embedded_perl(const char *command, std::string &output, std::string &error_output) {
    if (my_perl == nullptr) {
        tl_log(TL_LOG_ERROR, "Embedded Perl has to be initialized before running the first check\n");
        exit(3);
    }
    size_t len = strcspn(command, " ");
    std::string file(command, len < max_plugin_path ? len : max_plugin_path);
    if (!use_embedded_perl_for(file.c_str()))
        return -1;
    const char *args = command + len;

    tl_log(TL_LOG_DEBUG, "Using Embedded Perl interpreter for: %s\n", file.c_str());
    std::string error;
    // The plugin's compile-time code runs here, in the worker, where no wait looks at the alarm.
    sigjmp_buf escape;
    if (sigsetjmp(escape, 1) != 0) {
        service_escaped_timeout();
        output = "(Embedded Perl failed to compile)";
        error_output.clear();
        return 3 << 8;
    }
    set_timeout_escape(&escape);
    SV *handler = compile_plugin(file.c_str(), args, error);
    set_timeout_escape(nullptr);
    if (handler == nullptr) {
        output = error.empty() ? "(Embedded Perl failed to compile)" : escape_output(error, 1);
        error_output.clear();
        tl_log(TL_LOG_TRACE, "Embedded Perl failed to compile %s, compile error %s - skipping plugin\n",
               file.c_str(), error.c_str());
        return 3 << 8;
    }
    tl_log(TL_LOG_TRACE, "Embedded Perl successfully compiled %s and returned code ref to plugin handler\n",
           file.c_str());

    int out[2], err[2];
    if (pipe(out) < 0 || pipe(err) < 0) {
        tl_log(TL_LOG_ERROR, "error creating pipe: %s\n", strerror(errno));
        exit(3);
    }
    pid_t pid = fork();
    if (pid < 0) {
        tl_log(TL_LOG_ERROR, "fork error\n");
        exit(3);
    }
    if (pid == 0)
        run_in_child(file.c_str(), handler, args, out, err);
    SvREFCNT_dec(handler);
    close(out[1]), close(err[1]);
    std::string raw_out, raw_err;
    drain_pipes(out[0], err[0], raw_out, raw_err);
    close(out[0]), close(err[0]);
    output = escape_output(raw_out, 0);
    error_output = escape_output(raw_err, 1);
    int status = 0;
    if (wait_for_child(pid, &status) != pid)
        status = 3 << 8;
    return status;
}

void deinit_embedded_perl(int status) {
    if (my_perl == nullptr)
        return;
    deinit_status = status;
    signal(SIGSEGV, deinit_segv_handler);
    PL_perl_destruct_level = 0;
    perl_destruct(my_perl);
    perl_free(my_perl);
    my_perl = nullptr;
    PERL_SYS_TERM();
    free(p1_file);
    p1_file = nullptr;
    signal(SIGSEGV, SIG_DFL);
}
