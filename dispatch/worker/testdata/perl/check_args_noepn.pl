#!/usr/bin/perl
# Test plugin: the same as check_args_epn.pl, but never run embedded.
# zurize: -epn
use strict;
use warnings;
my ($code, @words) = @ARGV;
print "STATUS $code - ", join(',', @words), "\n";
printf "second line | perf=%d;2;3\n", scalar(@words);
exit $code;
