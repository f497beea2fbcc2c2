#include <string>
#include <vector>

#include "dos/dos.h"
#include "editors/ext_swap.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int code = editors::RunExtSwap(arguments);
  dos::Flush();
  return code;
}
