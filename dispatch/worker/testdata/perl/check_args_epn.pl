#!/usr/bin/perl
# icinga: +epn
# Test plugin: prints its arguments and exits with the first one.
use strict;
use warnings;
my ($code, @words) = @ARGV;
print "STATUS $code - ", join(',', @words), "\n";
printf "second line | perf=%d;2;3\n", scalar(@words);
exit $code;
