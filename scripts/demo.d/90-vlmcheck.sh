#!/bin/sh
# tour: VLMCHECK checks the whole installation, and a damaged copy of it
# VLMCHECK at the end of the day.  The editors have left NEWIN.DAT out of
# step with its index (EXT-SWAP changes file names, the store's keys) and
# descriptions in an area SECTION.BB# does not have (AREA-TAG): VLMCHECK
# names both with their repair, VLMFILE is run as it says, and the check
# comes out clean.  Then a copy of the BBS is damaged the way a power cut
# might leave it (VLMFILE stopped before it replaced NEWIN.DAT, a message
# text cut off), and VLMCHECK names each problem with its repair.  The copy
# is removed again.
set -eu
cd "$BBS"
demo=$(dirname "$BBS")
VLM_DRIVE_C=$demo
export VLM_DRIVE_C
for d in "$demo"/drive-?; do
  [ -d "$d" ] || continue
  letter=$(basename "$d" | cut -c7 | tr 'a-z' 'A-Z')
  eval "VLM_DRIVE_$letter=\$d; export VLM_DRIVE_$letter"
done

echo
echo "== VLMCHECK: is the BBS sound after the editors' work?"
status=0
"$BIN/VLMCHECK" || status=$?
echo "VLMCHECK exit status: $status"
if [ "$status" -eq 1 ]; then
  echo
  echo "== VLMFILE, the repair VLMCHECK names"
  "$BIN/VLMFILE" > /dev/null
  echo "(VLMFILE ran: the index is rebuilt, descriptions of a missing area are marked missing)"
fi
echo
echo "== VLMCHECK again"
"$BIN/VLMCHECK"

echo
echo "== VLMCHECK on a damaged copy (BBS-DAMAGED beside the BBS)"
copy="$demo/BBS-DAMAGED"
rm -rf "$copy"
cp -a "$BBS" "$copy"
cd "$copy"
cp NEWIN.DAT OLD.BB#                      # VLMFILE stopped half-way
texts=$(ls | grep -i '^message\.bb#$')
size=$(wc -c < "$texts")
head -c $((size - 10)) "$texts" > texts.tmp && mv texts.tmp "$texts"   # the disk ran full
echo "(OLD.BB# left behind, the last 10 bytes of $texts cut off)"
status=0
"$BIN/VLMCHECK" || status=$?
echo "VLMCHECK exit status: $status"
cd "$BBS"
rm -rf "$copy"
