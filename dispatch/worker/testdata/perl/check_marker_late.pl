#!/usr/bin/perl
#
#
#
#
#
#
#
#
#
# icinga: +epn   (line 11: too late to count)
print "late marker\n";
exit 0;
