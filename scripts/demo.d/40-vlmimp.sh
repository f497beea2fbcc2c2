#!/bin/sh
# VLMIMP on the sample BBS: imports stored messages from the mail directory,
# exports a message written on the BBS, renumbers and links.  When no earlier
# step made them, a small CONFIG.BB#, SECTION.BB#, message base and user file
# are written here, byte for byte in their layouts.
set -eu
cd "$BBS"

zeros() { head -c "$1" /dev/zero; }
byte() { printf "\\$(printf %03o "$1")"; }
word() { byte $(($1 % 256)); byte $(($1 / 256)); }
long() { word $(($1 % 65536)); word $(($1 / 65536)); }
# counted TEXT CAPACITY: length byte, the text, zeros to the capacity
counted() { byte "${#1}"; printf %s "$1"; zeros $(($2 - ${#1})); }
# zero-terminated TEXT WIDTH
zterm() { printf %s "$1"; zeros $(($2 - ${#1})); }

if [ ! -e CONFIG.BB# ]; then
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
if [ ! -e SECTION.BB# ]; then
  # section NAME NUMBER EXTERNAL
  section() {
    byte 67; word "$2"; zeros 4; counted "$1" 12; counted "$1 area" 50; printf M; word "$3"
  }
  { section NETMAIL 1 0; section FIDOCHAT 2 100; section LOCAL 3 0; } > SECTION.BB#
  echo "Made a SECTION.BB# with NETMAIL, the echo area FIDOCHAT and a local area."
fi
mkdir -p MAIL/FIDOCHAT
[ -e origin ] || echo "The Velmora Demo BBS" > origin   # text of the origin lines
if [ ! -e summary.dat ]; then
  # summary NUMBER AREA FROM TO SUBJECT FLAGS OFFSET LENGTH
  summary() {
    zeros 4; word "$1"; byte "$2"; counted "$3" 35; counted "$4" 35
    byte 0; byte 30; byte 9; byte 2; byte 1; byte 90     # 2 Jan 1990 09:30
    counted "$5" 71; word "$6"; byte 3
    zeros 16; zeros 6; long "$7"; word "$8"
  }
  {
    printf '\377\377\377\377'; zeros 184                  # the store's header record
    summary 3 3 "DEMO SYSOP" "ALL" "Welcome" 8 1 9
    summary 8 2 "DEMO SYSOP" "ALL" "Lunch" 0 10 13       # written on the BBS, not sent
  } > summary.dat
  { byte 0; printf 'Welcome\r\n'; printf 'Who eats?\r\n\r\n'; } > message.bb#
  echo "Made a message base of two messages (3 and 8); 8 waits for export."
fi
if [ ! -e user.dat ]; then
  {
    printf '\377\377\377\377'; zeros 388
    zeros 4; counted "DEMO SYSOP" 35; zeros $((172 - 40)); word 0; word 0; word 8; word 3
    zeros $((392 - 180))
  } > user.dat
  echo "Made a user file: DEMO SYSOP has read message 3 of area 3 and 8 of area 2."
fi

# Two messages from the network in the echo area, one netmail.
# stored FROM TO SUBJECT DATE TEXT
stored() {
  zterm "$1" 36; zterm "$2" 36; zterm "$3" 72; zterm "$4" 20
  word 0; word 56; word 99; word 0; word 123; word 234; zeros 8; word 0; word 0; word 0
  printf "$5"
}
stored "Ann Lee" "All" "Re: Lunch" "3 Jan 90  12:00" \
  'Pizza!\r\n--- Tosser\r\n * Origin: Ann'"'"'s Place (1:123/99)\r\nSEEN-BY: 123/99\r\n' \
  > MAIL/FIDOCHAT/5.msg
stored "Bob Ray" "All" "RE: lunch" "Wed 3 Jan 90 12:30" \
  'Soup.\r\n * Origin: Bob'"'"'s (1:123/77.2)\r\n' > MAIL/FIDOCHAT/6.msg
stored "Carol Tee" "Demo Sysop" "Hello" "4 Jan 90  08:15" \
  '\001INTL 1:234/56 2:200/7\r\nHi there.\r\n\000' > MAIL/2.msg
echo "The mail software left MAIL/2.msg (netmail) and MAIL/FIDOCHAT/5.msg, 6.msg."

# keyfill is another program; the stand-in here only says that it ran.
if [ ! -e "$BIN/keyfill" ] && [ ! -e keyfill ]; then
  printf '#!/bin/sh\necho "(keyfill would now bring the SUMMARY index in line)"\n' > keyfill
  chmod +x keyfill
fi

# message list of summary.dat: number, area, replyTo, nextReply, flags, subject
messages() {
  n=$(($(wc -c < summary.dat) / 188)); i=1
  while [ "$i" -lt "$n" ]; do
    o=$((i * 188))
    u16() { od -An -tu2 -j $((o + $1)) -N2 summary.dat | tr -d ' '; }
    len=$(od -An -tu1 -j $((o + 85)) -N1 summary.dat | tr -d ' ')
    printf '    #%-3s area %s  reply %-3s next %-3s flags %-5s %s\n' "$(u16 4)" \
      "$(od -An -tu1 -j $((o + 6)) -N1 summary.dat | tr -d ' ')" "$(u16 178)" "$(u16 180)" \
      "$(u16 157)" "$(dd if=summary.dat bs=1 skip=$((o + 86)) count="$len" 2>/dev/null)"
    i=$((i + 1))
  done
}

echo "Messages before:"; messages
echo
echo "== VLMIMP -i -e   (import the three files, export message 8)"
"$BIN/VLMIMP" -i -e
echo "Messages now:"; messages
echo "Files in MAIL:"; ls MAIL MAIL/FIDOCHAT
echo "The exported file MAIL/FIDOCHAT/7.msg (numbered on after 6.msg) ends with:"
tail -c 80 MAIL/FIDOCHAT/7.msg | tr '\r' ' '; echo
echo
echo "== VLMIMP -r -lf   (renumber 1, 2, 3 ..., then link the Lunch thread)"
"$BIN/VLMIMP" -r -lf
echo "Messages now:"; messages
echo "DEMO SYSOP's last-read numbers for areas 2 and 3:" \
  "$(od -An -tu2 -j $((392 + 176)) -N4 user.dat)"
