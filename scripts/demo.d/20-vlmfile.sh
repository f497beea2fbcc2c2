#!/bin/sh
# tour: VLMFILE describes the files of the file areas
# VLMFILE on the sample BBS.  An earlier step may have made SECTION.BB#, the
# NEWIN store and area directories; whatever is missing is made here: an
# area file with a message area and five file areas (one on drive D), an
# empty NEWIN store, the files the descriptions name, and a few files in
# every file area that no description names yet.
# Drive C is the demo directory, so the BBS directory is C:\BBS; any other
# drive an area names is a directory drive-x beside it.
set -eu
cd "$BBS"
demo=$(dirname "$BBS")
VLM_DRIVE_C=$demo
export VLM_DRIVE_C

zeros() { head -c "$1" /dev/zero; }
byte() { printf "\\$(printf %03o "$1")"; }
# counted TEXT CAPACITY: length byte, the text, zeros to the capacity
counted() { byte "${#1}"; printf %s "$1"; zeros $(($2 - ${#1})); }
# area KIND DRIVE NAME NUMBER NEWFILESETTING: one 74-byte area record
area() {
  printf %s "$2"; byte "$4"; zeros 1; zeros 2; byte "$5"; zeros 1
  counted "$3" 12
  counted "Sample area $3" 50
  printf %s "$1"; zeros 2
}
# byte value at OFFSET of FILE
at() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
# counted text at OFFSET of FILE
text_at() { dd if="$1" bs=1 skip=$(($2 + 1)) count="$(at "$1" "$2")" 2>/dev/null; }

if [ ! -e SECTION.BB# ]; then
  {
    area M C GENERAL 1 0
    area F C UTILS 0 1       # new files there get file state 2
    area F C GAMES 0 0
    area F C NEWIN 0 0
    area F C SYSTEM 0 0
    area F D DOCS 0 0
  } > SECTION.BB#
  echo "Made a SECTION.BB# with one message area and five file areas."
fi

# The file areas: drive letter and name of each, one per line.
areas=$(
  n=$(($(wc -c < SECTION.BB#) / 74)); i=0
  while [ "$i" -lt "$n" ]; do
    o=$((i * 74))
    if [ "$(dd if=SECTION.BB# bs=1 skip=$((o + 71)) count=1 2>/dev/null)" = F ]; then
      echo "$(dd if=SECTION.BB# bs=1 skip="$o" count=1 2>/dev/null) $(text_at SECTION.BB# $((o + 7)))"
    fi
    i=$((i + 1))
  done
)

echo "$areas" | while read -r drive name; do
  [ -n "$name" ] || continue
  case "$drive" in
    C|c) dir="$BBS/$name" ;;
    *) dir="$demo/drive-$(echo "$drive" | tr 'A-Z' 'a-z')/$name" ;;
  esac
  [ "$drive$name" = CSYSTEM ] && continue   # the BBS's own area is not scanned
  mkdir -p "$dir"
  # The files the descriptions name are there (VLMCONV brought the
  # descriptions in the tour) ...
  if [ -e NEWIN.DAT ]; then
    "$BIN/VLMDUMP" NEWIN.DAT | grep " area=\"$name\" " | sed -n 's/.* file="\([^"]*\)".*/\1/p' |
      while read -r file; do
        [ -e "$dir/$file" ] || echo "Described file $file" > "$dir/$file"
      done
  fi
  # ... and a few that no description names yet.  File names are the
  # store's key: each area gets names of its own.
  short=$(echo "$name" | cut -c1-7)
  [ -e "$dir/${short}.TXT" ] || echo "Sample file of the $name area" > "$dir/${short}.TXT"
  [ -e "$dir/${short}1.ZIP" ] || echo "Another sample file" > "$dir/${short}1.ZIP"
  [ -e "$dir/${short}2.ZIP" ] || echo "A third one" > "$dir/${short}2.ZIP"
done
# Map the other drives the areas name.
for drive in $(echo "$areas" | cut -c1 | sort -u); do
  case "$drive" in C|c) continue ;; esac
  lower=$(echo "$drive" | tr 'A-Z' 'a-z')
  mkdir -p "$demo/drive-$lower"
  eval "VLM_DRIVE_$drive=\$demo/drive-\$lower; export VLM_DRIVE_$drive"
done

if [ ! -e NEWIN.DAT ]; then
  # An empty store: the data file's header record, and row 0 of the index
  # with the header of key 1 (12 characters, pages of 1308 bytes).
  {
    printf '\377\377\377\377'; zeros 8         # no free records, none handed out
    byte 162; zeros 3                          # record length
    byte 1; zeros 3                            # one key
    zeros $((162 - 20))                        # closed cleanly, rest unused
  } > NEWIN.DAT
  {
    printf '\377\377\377\377'; zeros 8         # no free pages, none handed out
    byte 28; byte 5; zeros 2                   # page size 1308
    zeros 4                                    # no root: the index is empty
    zeros $((1308 - 20))                       # no duplicates, no entries
  } > NEWIN.IX
  echo "Made an empty NEWIN store."
fi

echo
echo "== VLMFILE: describing the files of every file area"
"$BIN/VLMFILE"
"$SHOW" "What VLMFILE changed"

echo
echo "== VLMFILE again, after a file went away and a new one came"
# The first area of the BBS drive with files of its own.
first=$(echo "$areas" | awk '$1 == "C" && $2 != "SYSTEM" && $2 != "NEWIN" { print $2; exit }')
if [ -n "$first" ]; then
  gone=$(ls "$BBS/$first" | head -n 1)
  [ -z "$gone" ] || rm "$BBS/$first/$gone"
  echo "Uploaded since the last run" > "$BBS/$first/FRESH.ZIP"
  echo "${gone:+$first/$gone was deleted; }$first/FRESH.ZIP was uploaded."
fi
"$BIN/VLMFILE"
if [ -e MISSING.FIL ]; then
  echo "MISSING.FIL:"
  sed 's/\r$//; s/^/    /' MISSING.FIL
fi
