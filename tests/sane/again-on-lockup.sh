#!/bin/sh
# Runs a test on SANE's test backend again when it locks up. That backend ends its reader
# threads with an asynchronous cancel; now and then one is cut off inside the C library's
# allocator and the whole process waits for good (scanimage does the same). A test that
# fails, or locks up three times running, still fails.
for try in 1 2 3; do
  timeout 120 "$@"
  rc=$?
  [ "$rc" -ne 124 ] && exit "$rc"
  echo "again-on-lockup: the test backend locked up (try $try)" >&2
done
exit 124
