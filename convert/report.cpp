// Messages the steps share.

#include <cstdlib>
#include <string>

#include "convert/convert.h"
#include "bbsdata/runerror.h"
#include "dos/dos.h"

namespace convert {

void ReportMissing(const std::string& name) {
  dos::Bell();
  dos::WriteFailureLine("Can't find " + name + ".");
}

bool OpenOrReportMissing(const std::string& name, uint8_t mode, int* handle) {
  int error = dos::Open(name, mode, handle);
  if (error == dos::kOk) {
    bbs::NameHandle(*handle, name);
    return true;
  }
  // Only a file that is not there is a file the step can do without; one
  // that cannot be read must not pass for missing.
  if (error != dos::kFileNotFound && error != dos::kPathNotFound) {
    bbs::RuntimeError(error, "open", name);
  }
  ReportMissing(name);
  return false;
}

}  // namespace convert
