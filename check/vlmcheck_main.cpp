// VLMCHECK: checks every file of the BBS installation in the current
// directory and names the repair for each problem; changes nothing.
#include <string>
#include <vector>

#include "check/vlmcheck.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return check::RunVlmcheck(arguments);
}
