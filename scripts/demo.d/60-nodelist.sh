#!/bin/sh
# tour: VLMNCOMP compiles a nodelist, VLMNODE looks addresses up in it
# VLMNCOMP: compiles a small sample of the weekly nodelist, as the network
# distributes it, into NODELIST.VLM and NETLIST.VLM; VLMNODE then looks a few
# addresses up in them.
set -eu
cd "$BBS"
echo
echo "== VLMNCOMP: compiling the weekly nodelist NODELIST.123"
# The distributed form: commas between the fields (keyword, number, system,
# place, sysop, phone, speed, flags), "_" for a blank inside a field,
# ordinary lines starting with a comma, CR LF line ends and the Ctrl-Z end
# mark.
printf '%s\r\n' \
  ';A Sample nodelist for the Velmora demo -- Day number 123' \
  'Zone,1,North_America,Springfield,Zone_Coordinator,1-555-0100,9600,CM,XA' \
  'Region,17,Northwest,Portland,Region_Coordinator,1-555-0117,9600,CM' \
  'Host,105,Portland_Net,Portland,Net_Host,1-555-0105,9600,XA' \
  'Hub,100,Portland_Hub,Portland,Hub_Sysop,1-555-0110,9600,CM' \
  ',1,Rose_City_BBS,Portland,Ann_Sysop,1-555-0111,2400,XA' \
  ',2,Bridge_BBS,Vancouver,Bob_Sysop,1-555-0112,9600,CM,V32' \
  'Pvt,3,Private_Point,Salem,Pat_Sysop,-Unpublished-,300' \
  'Hold,4,Quiet_BBS,Eugene,Dan_Sysop,1-555-0114,2400' \
  'Host,201,Seattle_Net,Seattle,Sea_Host,1-555-0201,9600,CM' \
  ',1,Sound_BBS,Seattle,Sue_Sysop,1-555-0202,9600,CM,XA' \
  > NODELIST.123
printf '\032' >> NODELIST.123
"$BIN/VLMNCOMP" NODELIST.123
for f in NODELIST.VLM NETLIST.VLM; do
  echo "$f: $(( $(wc -c < "$f") / 67 )) records of 67 bytes"
done
echo
echo "== VLMNODE: looking addresses up as the BBS does (1:105/9 is not listed)"
echo "\$ VLMNODE 1:105/1 1:105/4 1:201/1 1:105/9"
"$BIN/VLMNODE" 1:105/1 1:105/4 1:201/1 1:105/9 || echo "(exit status $?: an address was not found)"
echo "\$ VLMNODE -n 1:105"
"$BIN/VLMNODE" -n 1:105
