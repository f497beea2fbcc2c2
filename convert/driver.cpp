// The run of VLMCONV: the warning, the typed confirmation, the steps in
// their order (each later step relies on the earlier ones), and the removal
// of what 6.0 no longer uses.

#include <string>

#include "bbsdata/text.h"
#include "convert/convert.h"
#include "dos/dos.h"

namespace convert {

namespace {

// 5.x files and programs 6.0 does without, erased in this order.  A missing
// one is normal.
const char* const kOldFiles[] = {
    "USERDAT.BB#", "USERIDX.BB#", "NEWIN.BB#",   "NEWNIDX.BB#",  "LASTUSER",
    "ECHO.BB#",    "ECHO.LOG",    "RENUMBER.EXE", "VLM.OVR",     "VLMEDIT.OVR",
    "VLMEDIT.EXE", "VLMRENUM.EXE", "USERDAT.IDX"};

bool Confirmed() {
  dos::SetVideoMode();
  dos::WriteLine("");
  dos::WriteLine("Be absolutly sure to back up ALL of the files in this directory");
  dos::WriteLine("before continuing with this program. When it is done, it will");
  dos::WriteLine("erase ALL of the old files, including whatever old versions of");
  dos::WriteLine("the EXE files it can find. If it didn't convert properly, then");
  dos::WriteLine("you've lost all of your files if you don't have a backup set.");
  dos::WriteLine("");
  dos::WriteLine("Have you made a backup? (YES to continue, CR to abort)");
  std::string answer = dos::ReadLine();
  // Only the first three characters count.
  return bbs::UpperCase(answer.substr(0, 3)) == "YES";
}

}  // namespace

void RemoveOldFiles() {
  dos::Rename("STATS.BB#", "STATS1.BB#");  // missing or already done: fine
  for (const char* name : kOldFiles) dos::Delete(name);
}

int RunConversion() {
  if (!Confirmed()) return 0;
  dos::WriteLine("");
  dos::WriteLine("");
  dos::WriteLine("");
  ConvertConfig();
  dos::WriteLine("");
  dos::WriteLine("Config file converted to 6.0 format");
  ConvertLog();
  dos::WriteLine("Log file converted to 6.0 format");
  ConvertDescriptions();
  dos::WriteLine("Newin file converted to 6.0 format");
  ConvertAreas();
  dos::WriteLine("Section file converted to 6.0 format");
  ConvertMessages();
  dos::WriteLine("Message file converted to 6.0 format");
  ConvertUsers();
  dos::WriteLine("Users file converted to 6.0 format");
  dos::WriteLine("");
  RemoveOldFiles();
  dos::WriteLine("Files renamed to 6.0 names, old files erased");
  dos::WriteLine("");
  return 0;
}

}  // namespace convert
