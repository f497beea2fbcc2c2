#!/bin/sh
# VLMNCOMP: compiles a small sample nodelist into NODELIST.VLM and NETLIST.VLM.
set -eu
cd "$BBS"
echo
echo "== VLMNCOMP: compiling a sample NODELIST.BBS"
# Blank-separated fields, "_" for a blank inside a field, CR LF line ends and
# the Ctrl-Z end mark, as nodelist tools write them.
printf '%s\r\n' \
  ';A Sample nodelist for the Velmora demo' \
  'Zone 1 0 North_America Springfield Zone_Coordinator 1-555-0100 9600 CM XA' \
  'Region 17 0 Northwest Portland Region_Coordinator 1-555-0117 9600 CM' \
  'HOST 105 0 Portland_Net Portland Net_Host 1-555-0105 9600 XA' \
  'HUB 100 0 Portland_Hub Portland Hub_Sysop 1-555-0110 9600 CM' \
  '1 0 Rose_City_BBS Portland Ann_Sysop 1-555-0111 2400 XA' \
  '2 0 Bridge_BBS Vancouver Bob_Sysop 1-555-0112 9600 CM V32' \
  'Pvt 3 0 Private_Point Salem Pat_Sysop -Unpublished- 300' \
  'Down 4 0 Quiet_BBS Eugene Dan_Sysop 1-555-0114 2400' \
  'HOST 201 0 Seattle_Net Seattle Sea_Host 1-555-0201 9600 CM' \
  '1 0 Sound_BBS Seattle Sue_Sysop 1-555-0202 9600 CM XA' \
  > NODELIST.BBS
printf '\032' >> NODELIST.BBS
"$BIN/VLMNCOMP"
for f in NODELIST.VLM NETLIST.VLM; do
  echo "$f: $(( $(wc -c < "$f") / 67 )) records of 67 bytes"
done
