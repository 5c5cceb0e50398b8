#!/usr/bin/perl
# icinga: +epn
# Appends a line to $ENV{COMPILE_COUNT_FILE} each time it is compiled.
BEGIN {
    if (open(my $f, '>>', $ENV{COMPILE_COUNT_FILE})) { print $f "compiled\n"; close($f); }
}
print "counted\n";
exit 0;
