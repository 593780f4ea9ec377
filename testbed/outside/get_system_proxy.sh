#!/bin/sh
# get_system_proxy.sh stand-in: prints the desktop's proxy as the tray application expects it.
# Told what to do by get_system_proxy.scenario beside it (shell assignments, all optional):
#   LINE="h:3128"     the line to print (default "no_proxy"; EMPTY=1 prints nothing)
#   NEWLINE=0         leave the line end off
#   WAIT_FOR=/path    first wait until this file exists
#   EXIT=N            exit status (default 0)
# Each run appends "LD_LIBRARY_PATH=<value>" to get_system_proxy.runs beside it.
here=$(dirname "$0")
LINE=no_proxy
EMPTY=0
NEWLINE=1
WAIT_FOR=
EXIT=0
if [ -f "$here/get_system_proxy.scenario" ]; then
    . "$here/get_system_proxy.scenario"
fi
echo "LD_LIBRARY_PATH=${LD_LIBRARY_PATH-unset}" >> "$here/get_system_proxy.runs"
if [ -n "$WAIT_FOR" ]; then
    while [ ! -e "$WAIT_FOR" ]; do
        sleep 0.05
    done
fi
if [ "$EMPTY" != 1 ]; then
    if [ "$NEWLINE" = 1 ]; then
        printf '%s\n' "$LINE"
    else
        printf '%s' "$LINE"
    fi
fi
exit "$EXIT"
