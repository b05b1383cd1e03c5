#!/bin/sh
# Runs one test program with a settings folder of its own, removed afterwards.
dir=$(mktemp -d)
XDG_CONFIG_HOME="$dir" "$@"
rc=$?
rm -rf "$dir"
exit $rc
