#!/usr/bin/env bash
# Runs a test program as an ordinary user, for the tests of folders that
# cannot be listed or searched: permissions do not bind root, so under root
# those tests would prove nothing. Run by root, the program runs as nobody
# (uid and gid 65534, no supplementary groups) through setpriv, with a
# temporary folder and a home of its own that nobody owns, and from a copy
# when the build folder is closed to that user. Run by anyone else, the
# program runs as it is.
#
# usage: run_unprivileged.sh <program> [arguments...]
set -euo pipefail
program="$1"
shift
if [ "$(id -u)" != 0 ]; then
  exec "$program" "$@"
fi

nobody=65534
as_nobody=(setpriv --reuid="$nobody" --regid="$nobody" --clear-groups)
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp" "$scratch/home" "$scratch/bin"
chown -R "$nobody:$nobody" "$scratch"
chmod 700 "$scratch"
if ! "${as_nobody[@]}" test -x "$program"; then
  cp "$program" "$scratch/bin/"
  program="$scratch/bin/$(basename "$program")"
  chmod 755 "$program"
fi
rc=0
TMPDIR="$scratch/tmp" HOME="$scratch/home" "${as_nobody[@]}" "$program" "$@" || rc=$?
exit "$rc"
