#!/bin/sh
# tour: VLMIMP brings in echomail and sends a message out; keyfill indexes the messages again
# VLMIMP on the sample BBS: the mail software has left stored messages in
# the mail directory and a user has written a message on the BBS; VLMIMP
# imports the one and exports the other, then renumbers the base and links
# the reply threads.  Each run that imports or renumbers ends with keyfill.
#
# The mail directory and the echo area come from the installation (VLMCONV
# made it in the tour).  When no earlier step made them, a small CONFIG.BB#,
# SECTION.BB#, message base and user file are written here, byte for byte in
# their layouts.
set -eu
cd "$BBS"
demo=$(dirname "$BBS")
VLM_DRIVE_C=${VLM_DRIVE_C:-$demo}
export VLM_DRIVE_C

zeros() { head -c "$1" /dev/zero; }
byte() { printf "\\$(printf %03o "$1")"; }
word() { byte $(($1 % 256)); byte $(($1 / 256)); }
long() { word $(($1 % 65536)); word $(($1 / 65536)); }
# counted TEXT CAPACITY: length byte, the text, zeros to the capacity
counted() { byte "${#1}"; printf %s "$1"; zeros $(($2 - ${#1})); }
# zero-terminated TEXT WIDTH
zterm() { printf %s "$1"; zeros $(($2 - ${#1})); }
# field NAME: the quoted value of NAME="..." in a VLMDUMP line on stdin
field() { sed -n "s/.* $1=\"\\([^\"]*\\)\".*/\\1/p" | sed 's/\\x5C/\\/g'; }
# has NAME: the BBS directory holds NAME, in any letter case
has() { ls | grep -qix -- "$1"; }
# host NAME: the name as the host spells it
host() { ls | grep -ix -- "$1" | head -n 1; }
# number NAME: the value of NAME=123 in a VLMDUMP line on stdin
number() { sed -n "s/.* $1=\\([0-9]*\\).*/\\1/p"; }

if ! has CONFIG.BB#; then
  {
    zeros 4; word 0                      # settings 0, 1; minFreeSpace 0
    zeros 46; word 56; word 234          # node 56, net 234
    zeros 19; word 1; zeros 5; word 0    # zone 1 (at 75), point 0 (at 82)
    zeros 10; byte 1; zeros 2            # SEEN-BY switch on (at 94)
    counted "P;A;S;NEWIN;G" 80
    counted "DEMO SYSOP" 35
    counted "MAIL" 80                    # mail directory, relative to the BBS
    zeros $((1226 - 295))
  } > CONFIG.BB#
  echo "Made a CONFIG.BB# for 1:234/56 with the mail directory MAIL."
fi
if ! has SECTION.BB# || ! "$BIN/VLMDUMP" SECTION.BB# | grep 'kind="M"' | grep -qv ' external=0 '; then
  # section NAME NUMBER EXTERNAL
  section() {
    byte 67; word "$2"; zeros 4; counted "$1" 12; counted "$1 area" 50; printf M; word "$3"
  }
  { section NETMAIL 1 0; section FIDOCHAT 2 100; section LOCAL 3 0; } >> SECTION.BB#
  echo "Added NETMAIL, the echo area FIDOCHAT and a local area to SECTION.BB#."
fi
if ! has summary.dat; then
  {
    printf '\377\377\377\377'; zeros 184                  # the store's header record
    zeros 4; word 1; byte 3; counted "DEMO SYSOP" 35; counted "ALL" 35
    byte 0; byte 30; byte 9; byte 2; byte 1; byte 90     # 2 Jan 1990 09:30
    counted "Welcome" 71; word 8; byte 3; zeros 22; long 1; word 9
  } > summary.dat
  { byte 0; printf 'Welcome\r\n'; } > message.bb#
  echo "Made a message base with one message."
fi
if ! has user.dat; then
  {
    printf '\377\377\377\377'; zeros 388
    zeros 4; counted "DEMO SYSOP" 35; zeros $((172 - 40)); word 0; word 0; word 0; word 1
    zeros $((392 - 180))
  } > user.dat
  echo "Made a user file: DEMO SYSOP has read message 1 of area 3."
fi

# Where the mail software puts its files: the mail directory of CONFIG.BB#
# (a DOS path; drive C is the demo directory), netmail in it, echomail in the
# directory named after the echo area.
config=$("$BIN/VLMDUMP" CONFIG.BB#)
mail=$(printf '%s\n' "$config" | field mail)
sysop=$(printf '%s\n' "$config" | field sysop | tr 'a-z' 'A-Z')
case "$mail" in
  [A-Za-z]:*)
    drive=$(printf '%s\n' "$mail" | cut -c1 | tr 'a-z' 'A-Z')
    eval "root=\${VLM_DRIVE_$drive:-}"
    maildir="$root$(printf '%s\n' "$mail" | cut -c3- | tr '\\' /)" ;;
  *) maildir="$BBS/$(printf '%s\n' "$mail" | tr '\\' /)" ;;
esac
echoline=$("$BIN/VLMDUMP" SECTION.BB# | grep 'kind="M"' | grep -v ' external=0 ' | head -n 1)
echoarea=$(printf '%s\n' "$echoline" | field name)
echonumber=$(printf '%s\n' "$echoline" | number number)
mkdir -p "$maildir/$echoarea"
sep='\'   # between the parts of a DOS path (printed with printf, not echo)
has origin || echo "The Velmora Demo BBS" > origin   # text of the origin lines

summaries=$(host summary.dat)
texts=$(host message.bb#)

# A reader deletes message 2 on the BBS: its record is put on the store's
# free chain (its first four bytes are no longer 0) until the next purge.
if [ "$(wc -c < "$summaries")" -ge $((3 * 188)) ]; then
  printf '\377\377\377\377' | dd of="$summaries" bs=1 seek=$((2 * 188)) conv=notrunc 2>/dev/null
  echo "A reader deleted message 2 on the BBS."
fi

# A user writes a message in the echo area: the BBS appends its text to
# message.bb# and its summary, not yet sent, to summary.dat.
last=$("$BIN/VLMDUMP" summary.dat | tail -n 1 | number number)
next=$((${last:-0} + 1))
offset=$(wc -c < "$texts")
printf 'Who eats?\r\n\r\n' >> "$texts"
{
  zeros 4; word "$next"; byte "$echonumber"; counted "$sysop" 35; counted "ALL" 35
  byte 0; byte 30; byte 9; byte 5; byte 4; byte 90      # 5 Apr 1990 09:30
  counted "Lunch" 71; word 0; byte 3; zeros 22; long "$offset"; word 13
} >> "$summaries"
echo "$sysop wrote message $next, \"Lunch\", in the echo area $echoarea on the BBS."

# The mail software brings two replies from the network, and a netmail when
# the BBS has a NETMAIL area.
# stored FROM TO SUBJECT DATE TEXT
stored() {
  zterm "$1" 36; zterm "$2" 36; zterm "$3" 72; zterm "$4" 20
  word 0; word 56; word 99; word 0; word 123; word 234; zeros 8; word 0; word 0; word 0
  printf "$5"
}
stored "Ann Lee" "All" "Re: Lunch" "6 Apr 90  12:00" \
  'Pizza!\r\n--- Tosser\r\n * Origin: Ann'"'"'s Place (1:123/99)\r\nSEEN-BY: 123/99\r\n' \
  > "$maildir/$echoarea/5.msg"
stored "Bob Ray" "All" "RE: lunch" "Fri  6 Apr 90 12:30" \
  'Soup.\r\n * Origin: Bob'"'"'s (1:123/77.2)\r\n' > "$maildir/$echoarea/6.msg"
printf '%s\n' "The mail software left $mail$sep$echoarea${sep}5.msg and 6.msg, two replies from the network."
if "$BIN/VLMDUMP" SECTION.BB# | grep -q 'kind="M" name="NETMAIL"'; then
  stored "Carol Tee" "$sysop" "Hello" "7 Apr 90  08:15" \
    '\001INTL 1:234/56 2:200/7\r\nHi there.\r\n\000' > "$maildir/2.msg"
  printf '%s\n' "It also left $mail${sep}2.msg, a netmail."
fi

# keyfill is another program; the stand-in here only says that it ran.
if [ ! -e "$BIN/keyfill" ] && [ ! -e keyfill ]; then
  printf '#!/bin/sh\necho "(keyfill would now bring the SUMMARY index in line)"\n' > keyfill
  chmod +x keyfill
fi
"$SHOW" "The message base before VLMIMP"

echo
echo "== VLMIMP -i -e   (import the stored messages, export message $next)"
"$BIN/VLMIMP" -i -e
"$SHOW" "What VLMIMP -i -e and keyfill changed"
exported=$(ls "$maildir/$echoarea" | grep -i '^[0-9]*\.msg$' | sort -n | tail -n 1)
echo
printf '%s\n' "The exported file $mail$sep$echoarea$sep$exported, its header left out:"
tail -c +191 "$maildir/$echoarea/$exported" | tr -d '\r' | sed 's/^/    /'
echo
echo
echo "== VLMIMP -r -lf   (renumber 1, 2, 3 ..., then link the Lunch thread)"
"$BIN/VLMIMP" -r -lf
