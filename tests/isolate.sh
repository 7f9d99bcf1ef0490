#!/bin/sh
# Runs one test program in fresh HOME, XDG and TMPDIR folders, headless.
set -eu
# VYN_TEST_FRESH_BOOT=1 (scripts/test-fresh-boot): as on a machine booted 20 s ago whose
# process ids pass 9999 while the program runs, in a PID and time namespace of its own.
if [ "${VYN_TEST_FRESH_BOOT:-}" = 1 ]; then
  offset=$((20 - $(cut -d. -f1 /proc/uptime)))
  export VYN_TEST_FRESH_BOOT=inside
  exec unshare --pid --fork --kill-child --mount-proc --time --monotonic "$offset" --boottime "$offset" "$0" "$@"
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/vyntest.XXXXXX")
trap 'chmod -R u+rwx "$root" 2>/dev/null; rm -rf "$root"' EXIT
mkdir -p "$root/home/Desktop" "$root/home/Documents" "$root/home/Pictures" \
         "$root/config" "$root/runtime" "$root/tmp" "$root/data" "$root/cache"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime" \
       XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" TMPDIR="$root/tmp"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
unset VYNALIS_VSCANNER_CONTROL VYNALIS_DATA_SOURCE || true
# SANE sees no scanner of this machine: the tests that want one configure their own.
mkdir -p "$root/sane"
export SANE_CONFIG_DIR="$root/sane"
if [ "${VYN_TEST_FRESH_BOOT:-}" = inside ]; then
  echo 9990 >/proc/sys/kernel/ns_last_pid
fi
"$@"
