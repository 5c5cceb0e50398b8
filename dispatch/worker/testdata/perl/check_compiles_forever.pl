#!/usr/bin/perl
# icinga: +epn
# Never finishes compiling: only the check alarm ends it.
BEGIN { 1 while 1; }
print "never\n";
