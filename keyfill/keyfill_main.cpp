// keyfill: brings the SUMMARY store's header and index in line with
// summary.dat after VLMIMP has appended to it or renumbered it.
#include <string>
#include <vector>

#include "keyfill/keyfill.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return keyfill::RunKeyfill(arguments);
}
