#include <string>
#include <vector>

#include "dos/dos.h"
#include "editors/area_tag.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int code = editors::RunAreaTag(arguments);
  dos::Flush();
  return code;
}
