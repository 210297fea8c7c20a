# SPDX-License-Identifier: MIT
# Turns CHANGELOG.md (Keep a Changelog) into a Debian changelog, newest entry
# first as in the source:
#   ## [0.1.1] - 2026-12-20   ->  vantrel (0.1.1) unstable; urgency=medium
#   ### Added                 ->    * Added:
#   - text / continuation     ->      - text / continuation
# and a trailer line per entry with the maintainer and the entry's date.
# Variables: package, maintainer. The date is formatted by date(1).
# CHANGELOG.md gives days only, but each Debian entry must be later than the
# one below it: entries stamped on one day are a minute apart, the newest at
# 12:00 UTC.
function finish() {
  if (!open) return
  same_day = (day == last_day) ? same_day + 1 : 0
  last_day = day
  cmd = sprintf("date -u -R -d '%s 12:00 UTC - %d minutes'", day, same_day)
  if ((cmd | getline stamp) <= 0) { print "bad date in CHANGELOG.md: " day > "/dev/stderr"; exit 1 }
  close(cmd)
  print ""
  print " -- " maintainer "  " stamp
  open = 0
}
/^## \[/ {
  finish()
  if (match($0, /^## \[[^]]+\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) == 0) {
    print "CHANGELOG.md: entry heading not of the form '## [X.Y.Z] - YYYY-MM-DD': " $0 > "/dev/stderr"
    exit 1
  }
  version = $0; sub(/^## \[/, "", version); sub(/\].*/, "", version)
  day = $0; sub(/.* - /, "", day)
  if (entries++) print ""
  print package " (" version ") unstable; urgency=medium"
  print ""
  open = 1
  next
}
!open { next }
/^### / { print "  * " substr($0, 5) ":"; next }
/^- / { print "    - " substr($0, 3); next }
/^  / { print "      " substr($0, 3); next }
END { finish() }
