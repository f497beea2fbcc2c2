// VLMFILE: keeps the file descriptions of the NEWIN store in step with the
// files of the file areas.  Takes no arguments; run from the BBS directory.
#include "filemaint/driver.h"

int main() { return filemaint::RunVlmfile(); }
