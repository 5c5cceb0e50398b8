#!/usr/bin/perl
# icinga: +epn
print "partial\n";
die "plugin gave up\n";
