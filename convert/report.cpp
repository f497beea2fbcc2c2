// Messages the steps share.

#include <cstdlib>
#include <string>

#include "convert/convert.h"
#include "dos/dos.h"

namespace convert {

void ReportMissing(const std::string& name) {
  dos::Bell();
  dos::WriteLine("Can't find " + name + ".");
}

}  // namespace convert
