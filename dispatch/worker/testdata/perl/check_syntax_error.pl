#!/usr/bin/perl
# icinga: +epn
use strict;
my $x = ;
print "never\n";
