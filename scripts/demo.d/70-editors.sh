#!/bin/sh
# tour: AREA-TAG and EXT-SWAP tidy the descriptions
# AREA-TAG and EXT-SWAP on the sample BBS.  When no earlier step made a
# NEWIN.DAT, a small one is written here: the store's header record and
# four descriptions of 162 bytes each.
set -eu
cd "$BBS"

zeros() { head -c "$1" /dev/zero; }
byte() { printf "\\$(printf %03o "$1")"; }
# counted TEXT CAPACITY: length byte, the text, zeros to the capacity
counted() { byte "${#1}"; printf %s "$1"; zeros $(($2 - ${#1})); }
# record STATE FILENAME AREA DESCRIPTION
record() {
  zeros 4                                   # in use
  byte 0; byte 30; byte 12; byte 22; byte 10; byte 89   # made 22/10/1989 12:30:00
  byte "$1"
  counted "$2" 12
  counted "Sysop" 35
  counted "$3" 12
  counted "$4" 78
  zeros 10
}

if [ ! -e NEWIN.DAT ]; then
  {
    printf '\377\377\377\377'; zeros 4        # no free records
    byte 4; zeros 3                           # four records handed out
    byte 162; zeros 3                         # record length
    byte 1; zeros 3                           # one key
    zeros $((162 - 20))                       # closed cleanly, rest unused
    record 3 GAME.ARC GAMES "A game, packed the old way"
    record 3 TOOLS.ARC UTILS "Handy tools"
    record 2 FRESH.ARC UTILS "Just uploaded"
    record 3 EDITOR.ZIP UTILS "A text editor"
  } > NEWIN.DAT
  echo "Made a NEWIN.DAT with four descriptions."
fi

"$SHOW"
echo
echo "== AREA-TAG utils tools   (every UTILS description moves to area TOOLS)"
"$BIN/AREA-TAG" utils tools
"$SHOW" "What AREA-TAG changed"
echo
echo "== EXT-SWAP arc zip all   (every .ARC description becomes .ZIP, except new uploads in state 2)"
"$BIN/EXT-SWAP" arc zip all
"$SHOW" "What EXT-SWAP changed"
echo
echo "== AREA-TAG with one argument names what is missing, shows its usage and exits 2"
status=0
"$BIN/AREA-TAG" utils || status=$?
echo "(exit status $status)"
