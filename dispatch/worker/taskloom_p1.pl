# Bootstrap of the worker's embedded Perl interpreter: compiles Perl plugins into code
# references (kept per file and change time unless the caller says not to) and runs them with
# their arguments, returning the exit code and what they printed. The worker and perlprobe call
# the two subroutines below by name; nothing else here is an interface.
package Embed::Persistent;

use strict;
use warnings;
use Symbol ();
use Text::ParseWords ();

# A plugin's "exit N" must end the plugin, not the interpreter that the worker keeps.
BEGIN {
    *CORE::GLOBAL::exit = sub {
        die bless { code => (@_ ? $_[0] : 0) }, 'Embed::Persistent::Exit';
    };
}

my %compiled;   # plugin file => { mtime, package, handler }
my $serial = 0;

sub _source {
    my ($file) = @_;
    open(my $fh, '<', $file) or die "cannot open $file: $!\n";
    local $/;
    my $text = <$fh>;
    close($fh);
    $text = '' unless defined $text;
    # Code after these markers is data to a plugin of its own; inside a handler it is an error.
    $text =~ s/^__(?:END|DATA)__\b.*//ms;
    return $text;
}

# eval_file(file, no_cache, unused, arguments): the plugin's handler; dies with the compile error.
sub eval_file {
    my ($file, $no_cache) = @_;
    my $mtime = (stat $file)[9];
    die "cannot stat $file: $!\n" unless defined $mtime;
    my $entry = $compiled{$file};
    return $entry->{handler}
        if !$no_cache && $entry && $entry->{mtime} == $mtime;

    Symbol::delete_package($entry->{package}) if $entry;
    delete $compiled{$file};

    my $package = 'Embed::Persistent::Plugin' . ++$serial;
    my $source = _source($file);
    my $handler = eval "package $package;\nsub {\n#line 1 \"$file\"\n$source\n}";
    if (!$handler) {
        my $error = $@ || "compilation of $file failed\n";
        Symbol::delete_package($package);
        die $error;
    }
    $compiled{$file} = { mtime => $mtime, package => $package, handler => $handler };
    return $handler;
}

package Embed::Persistent::Capture;

sub TIEHANDLE { my ($class, $buffer) = @_; return bless { buffer => $buffer }, $class; }
sub PRINT {
    my $self = shift;
    my $sep = defined $, ? $, : '';
    my $end = defined $\ ? $\ : '';
    ${ $self->{buffer} } .= join($sep, map { defined $_ ? $_ : '' } @_) . $end;
    return 1;
}
sub PRINTF { my $self = shift; my $format = shift; ${ $self->{buffer} } .= sprintf($format, @_); return 1; }
sub WRITE {
    my ($self, $data, $length, $offset) = @_;
    $offset = 0 unless defined $offset;
    $length = length($data) - $offset unless defined $length;
    ${ $self->{buffer} } .= substr($data, $offset, $length);
    return $length;
}
sub BINMODE { return 1; }
sub FILENO { return undef; }
sub CLOSE { return 1; }

package Embed::Persistent;

# run_package(file, no_cache, handler, arguments): (return code, output). The arguments are
# split like a command line, quotes honoured, without a shell.
sub run_package {
    my ($file, $no_cache, $handler, $arguments) = @_;
    $arguments = '' unless defined $arguments;
    my @args = Text::ParseWords::shellwords($arguments);
    my $output = '';
    my $code = 0;
    {
        local @ARGV = @args;
        local $0 = $file;
        local *STDOUT;
        tie *STDOUT, 'Embed::Persistent::Capture', \$output;
        my $previous = select(STDOUT);
        my $ok = eval { $handler->(@ARGV); 1 };
        my $error = $@;
        select($previous);
        untie *STDOUT;
        if (!$ok) {
            if (ref($error) eq 'Embed::Persistent::Exit') {
                $code = $error->{code};
                $code = 0 unless defined $code && $code =~ /^-?\d+$/;
            } else {
                $code = 3;
                chomp($error);
                $output .= $error;
            }
        }
    }
    if ($no_cache && $compiled{$file}) {
        Symbol::delete_package($compiled{$file}{package});
        delete $compiled{$file};
    }
    return ($code & 0xff, $output);
}

1;
