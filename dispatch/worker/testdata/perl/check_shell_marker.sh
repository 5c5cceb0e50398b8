#!/bin/sh
# icinga: +epn
echo "shell $1"
exit 1
