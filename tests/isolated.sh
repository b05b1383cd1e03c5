#!/bin/sh
# Runs one test program with settings and data folders of its own, removed afterwards.
dir=$(mktemp -d)
XDG_CONFIG_HOME="$dir" XDG_DATA_HOME="$dir/data" "$@"
rc=$?
rm -rf "$dir"
exit $rc
