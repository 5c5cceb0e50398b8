// perlprobe: runs a Perl plugin through the bootstrap script the worker's embedded interpreter
// uses, in this process, and prints its return code and output; with no plugin given it asks
// for plugin lines until input ends. How plugins are compiled and run is the script's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

// perl.h defines many short macros: it comes after every other header.
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

EXTERN_C void boot_DynaLoader(pTHX_ CV *cv);

namespace {

PerlInterpreter *my_perl = nullptr;

const size_t max_line = 1023;

void xs_init(pTHX) {
    newXS(const_cast<char *>("DynaLoader::boot_DynaLoader"), boot_DynaLoader,
          const_cast<char *>(__FILE__));
}

const char *choose_p1_file() {
    static const char *const candidates[] = {PERLPROBE_P1_INSTALLED, "worker/taskloom_p1.pl"};
    for (const char *path : candidates)
        if (access(path, F_OK) == 0)
            return path;
    return candidates[0];
}

void push_text(SV **&sp, const char *text) { XPUSHs(sv_2mortal(newSVpv(text, 0))); }

// One plugin line: the file up to the first blank, its arguments after it. 0 after a run, 1
// when the plugin does not compile.
int run_plugin_line(std::string line) {
    if (!line.empty())
        line.pop_back();  // the newline of an input line, or the blank after the last argument
    size_t blank = line.find(' ');
    std::string file = line.substr(0, blank);
    std::string args = blank == std::string::npos ? "" : line.substr(blank + 1);

    dSP;
    ENTER;
    SAVETMPS;
    PUSHMARK(SP);
    push_text(SP, file.c_str());
    push_text(SP, "0");
    push_text(SP, "");
    push_text(SP, args.c_str());
    PUTBACK;
    int count = call_pv("Embed::Persistent::eval_file", G_SCALAR | G_EVAL);
    SPAGAIN;
    SV *handler = count > 0 ? newSVsv(POPs) : newSV(0);
    PUTBACK;
    if (SvTRUE(ERRSV)) {
        printf("embedded perl ran %s with error %s\n", file.c_str(), SvPV_nolen(ERRSV));
        SvREFCNT_dec(handler);
        FREETMPS;
        LEAVE;
        return 1;
    }

    PUSHMARK(SP);
    push_text(SP, file.c_str());
    push_text(SP, "0");
    XPUSHs(sv_2mortal(handler));
    push_text(SP, args.c_str());
    PUTBACK;
    count = call_pv("Embed::Persistent::run_package", G_LIST | G_EVAL);
    SPAGAIN;
    int rc = 0;
    std::string output;
    if (count > 0) {
        output = SvPV_nolen(SP[0]);
        rc = static_cast<int>(SvIV(SP[1 - count]));
        SP -= count;
    }
    PUTBACK;
    printf("plugin return code: %d\n", rc);
    printf("perl plugin output: '%s'\n", output.c_str());
    FREETMPS;
    LEAVE;
    return 0;
}

std::string joined_arguments(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; i++)
        line += std::string(argv[i]) + " ";
    if (line.size() > max_line)
        line.resize(max_line);
    return line;
}

}  // namespace

int main(int argc, char **argv, char **env) {
    const char *p1 = choose_p1_file();
    if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        printf("Taskloom perlprobe:\n\nUsage: %s [perl_plugin [arguments]]\n\n"
               "test perl plugins as if they were run by ePN.\n", argv[0]);
        return 3;
    }

    // perl would say why it cannot read the script, but a failed parse ends with status 0.
    if (FILE *script = fopen(p1, "r")) {
        fclose(script);
    } else {
        printf("Error: Could not open bootstrap script %s: %s\n", p1, strerror(errno));
        return 1;
    }

    static char empty[] = "";
    char *embedding[] = {empty, const_cast<char *>(p1), nullptr};
    int perl_argc = 2;
    char **perl_argv = embedding;
    PERL_SYS_INIT3(&perl_argc, &perl_argv, &env);
    my_perl = perl_alloc();
    if (my_perl == nullptr) {
        printf("Error: Could not allocate memory for embedded Perl interpreter!\n");
        return 1;
    }
    perl_construct(my_perl);
    PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
    if (perl_parse(my_perl, xs_init, 2, embedding, env) != 0)
        return 0;  // perl has said why
    int status = perl_run(my_perl);

    if (argc > 1) {
        status = run_plugin_line(joined_arguments(argc, argv));
    } else {
        char line[max_line];
        for (;;) {
            printf("Enter file name: ");
            fflush(stdout);
            if (fgets(line, sizeof line, stdin) == nullptr)
                break;
            status = run_plugin_line(line);
        }
    }

    PL_perl_destruct_level = 0;
    perl_destruct(my_perl);
    perl_free(my_perl);
    PERL_SYS_TERM();
    return status;
}
