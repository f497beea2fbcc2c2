#include <string>
#include <vector>

#include "dos/dos.h"
#include "echomail/vlmimp.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int code = echomail::RunVlmimp(arguments);
  dos::Flush();
  return code;
}
