// The clock, and starting a program in place of the running one.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

DateTime Now() {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  DateTime d;
  d.year = t.tm_year + 1900;
  d.month = t.tm_mon + 1;
  d.day = t.tm_mday;
  d.hour = t.tm_hour;
  d.minute = t.tm_min;
  d.second = t.tm_sec > 59 ? 59 : t.tm_sec;  // a leap second is not a DOS time
  d.dayOfWeek = t.tm_wday;
  return d;
}

int ExecReplace(const std::string& hostPath, const std::vector<std::string>& arguments) {
  // Whatever the program wrote must come before the output of its successor.
  Flush();
  fflush(stderr);
  if (int rc = EndWriteBehind()) return rc;
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  internal::HandOnRunLock();
  execv(hostPath.c_str(), argv.data());
  int error = errno;
  internal::KeepRunLock();
  return internal::ErrorFromErrno(error);
}

int RunFirstAndWait(const std::vector<std::string>& hostPaths,
                    const std::vector<std::string>& arguments) {
  Flush();
  fflush(stderr);
  // The child must not send this program's gathered bytes a second time.
  if (EndWriteBehind() != kOk) return 255;
  pid_t child = fork();
  if (child < 0) return 255;
  if (child == 0) {
    for (const std::string& path : hostPaths) ExecReplace(path, arguments);
    _exit(255);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 255;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

std::string ProgramPath() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace dos
