// VLMCONV: converts a 5.x installation in the current directory to 6.0.
// No arguments; the sysop confirms with a typed YES.

#include "convert/convert.h"
#include "convert/legacy.h"
#include "dos/dos.h"
#include "store/store.h"

int main() {
  // The legacy layer takes its buffers before anything else; too little
  // memory ends the program here.
  convert::StartLegacyLayer();
  int code = convert::RunConversion();
  store::CloseAllStores();
  dos::Flush();
  return code;
}
