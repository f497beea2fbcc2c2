#!/bin/sh
# tour: VLMCONV upgrades the BBS of release 5.x to 6.0
# VLMCONV: writes a small 5.x installation into the sample BBS directory and
# converts it to 6.0, answering YES to the backup question.
set -eu
cd "$BBS"
echo
echo "== VLMCONV: converting a sample 5.x installation"
"$BIN/make-sample-5x" "$BBS"
echo "5.x files:" $(ls)
echo YES | "$BIN/VLMCONV"
echo "6.0 files:" $(ls)
echo "LCALR# holds the caller counter: $(cat LCALR#)"
n=$(($(wc -c < SECTION.BB#) / 74))
echo "SECTION.BB#: $n areas of 74 bytes"
