#!/bin/sh
# Runs a command where /proc is not mounted (an empty file system over it, in a mount namespace of its own),
# as in a chroot, container or build sandbox, with a temporary folder of its own that it must leave empty.
# Exits 77 (skipped) where no mount namespace can be made (it takes root).
#
#   without_proc.sh COMMAND [ARGUMENT...]
set -u
unshare -m true 2>/dev/null || { echo "no mount namespace here: skipped"; exit 77; }
TMPDIR=$(mktemp -d)
export TMPDIR
unshare -m sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@"
status=$?
left=$(ls -A "$TMPDIR")
rm -rf "$TMPDIR"
if [ -n "$left" ]; then
    echo "left in the temporary folder: $left"
    exit 1
fi
exit $status
