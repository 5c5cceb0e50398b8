#!/usr/bin/perl
# icinga: +epn
# A small plugin of the usual shape: options, a measurement, thresholds, performance data.
use strict;
use warnings;
use Getopt::Long;

my ($warning, $critical) = (80, 90);
GetOptions('w=i' => \$warning, 'c=i' => \$critical) or exit 3;
my $value = 42;
my ($state, $code) = $value >= $critical ? ('CRITICAL', 2) : $value >= $warning ? ('WARNING', 1) : ('OK', 0);
print "USAGE $state - value is $value | value=$value;$warning;$critical;0;100\n";
exit $code;
