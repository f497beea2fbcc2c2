/*
 * Runs the suite's built programs as child processes and gathers their exit codes and output: one
 * at a time through pipes, several at once behind a pipe barrier, or one frozen while it holds the
 * run lock as another runs. RunProgram drains stdout and stderr with poll, while the launch
 * helpers send output to temporary files that FinishLaunch reads after reaping the child. Every
 * path ends in WaitForExit. The file also makes and removes temporary directories and reads files
 * back.
 */
#include "tests/support/e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testsupport {

int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vlmtest.XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and directories made by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Errors go into ec rather than exceptions, so a failed step ends the loop quietly and the
    // destructor cannot throw.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string ProgramPath(const std::string& name) { return std::string(VLM_BIN_DIR) + "/" + name; }

RunResult RunProgram(const std::string& name, const std::vector<std::string>& arguments,
                     const std::string& dir, const std::map<std::string, std::string>& environment,
                     const std::string* input) {
  RunResult result;
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  std::string path = ProgramPath(name);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (input != nullptr) {
      dup2(in[0], 0);
    } else {
      // With fd 0 closed, any read of standard input by the program fails at once rather than
      // waiting.
      close(0);
    }
    close(out[0]); close(out[1]); close(err[0]); close(err[1]); close(in[0]); close(in[1]);
    // Exit code 126 marks a failed chdir and 127 a failed execv, so a test can tell them apart
    // from the program's own codes.
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [key, value] : environment) setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  // The parent drops its write ends so that its reads reach end of file once the child exits.
  close(out[1]);
  close(err[1]);
  close(in[0]);
  if (input != nullptr) {
    // Inputs are small; a pipe buffer holds them.
    signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored above, so if the child exits without reading, this write fails instead of
    // killing the test process.
    ssize_t w = write(in[1], input->data(), input->size());
    (void)w;
  }
  close(in[1]);
  // Drain both pipes; stderr is expected to stay (nearly) empty.
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Reading both pipes as data arrives keeps the child from blocking on a full stderr pipe while
  // stdout is read.
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (auto& f : fds) {
      // POLLHUP and POLLERR count too, so a closed writer yields a read of 0 and the descriptor
      // becomes -1, which poll then ignores.
      if (f.fd >= 0 && (f.revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        ssize_t n = read(f.fd, buf, sizeof buf);
        if (n > 0) {
          (f.fd == out[0] ? result.output : result.errors).append(buf, static_cast<size_t>(n));
        } else {
          close(f.fd);
          f.fd = -1;
          --open;
        }
      }
    }
  }
  result.exitCode = WaitForExit(pid);
  return result;
}

namespace {

std::string ReadAllOf(FILE* f) {
  std::string out;
  // The child wrote through a shared file offset and left it at the end, so reading has to start
  // with a rewind.
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

}  // namespace

namespace {

// Forks the program of `l` with its output and errors going to `out` and
// `err`.  The child waits until `barrier` reads end of file, if given.
pid_t StartLaunch(const Launch& l, FILE* out, FILE* err, const int* barrier, int niceness = 0) {
  FILE* in = nullptr;
  // Input goes through a temporary file, which is rewound so that the child's duplicated
  // descriptor reads from the start.
  if (l.input) {
    in = tmpfile();
    fwrite(l.input->data(), 1, l.input->size(), in);
    fflush(in);
    rewind(in);
  }
  std::string path = ProgramPath(l.name);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    if (in != nullptr) {
      dup2(fileno(in), 0);
    } else {
      close(0);
    }
    if (chdir(l.dir.c_str()) != 0) _exit(126);
    if (niceness != 0 && nice(niceness) == -1) _exit(126);
    for (const auto& [key, value] : l.environment) setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(l.name.c_str()));
    for (const auto& a : l.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (barrier != nullptr) {
      // The child must close its own write end, or it would hold the pipe open and its read would
      // never end.
      close(barrier[1]);
      // Everybody starts when the parent closes its end.
      char c;
      // read returns 0 only when no process keeps the write end open; that happens once the parent
      // closes its end after forking all the children, so every child is released together.
      while (read(barrier[0], &c, 1) < 0 && errno == EINTR) {
      }
      close(barrier[0]);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  if (in != nullptr) fclose(in);
  return pid;
}

// Waits for `pid` and collects what it wrote.
RunResult FinishLaunch(pid_t pid, FILE* out, FILE* err) {
  RunResult result;
  result.exitCode = WaitForExit(pid);
  result.output = ReadAllOf(out);
  result.errors = ReadAllOf(err);
  fclose(out);
  fclose(err);
  return result;
}

}  // namespace

std::vector<RunResult> RunTogether(const std::vector<Launch>& launches) {
  // If pipe fails, every result keeps its defaults: exit code -1 and empty output.
  std::vector<RunResult> results(launches.size());
  int barrier[2];
  if (pipe(barrier) != 0) {
    ADD_FAILURE() << "pipe failed";
    return results;
  }
  std::vector<pid_t> pids;
  std::vector<FILE*> outs, errs;
  for (const Launch& l : launches) {
    outs.push_back(tmpfile());
    errs.push_back(tmpfile());
    pids.push_back(StartLaunch(l, outs.back(), errs.back(), barrier));
  }
  close(barrier[0]);
  close(barrier[1]);
  for (size_t i = 0; i < pids.size(); ++i) results[i] = FinishLaunch(pids[i], outs[i], errs[i]);
  return results;
}

pid_t RunLockHolder(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; waiters have "->".
    std::istringstream fields(line);
    std::string id, kind, advisory, access, pid, where;
    // A waiter line carries "->" as its second field, so its kind is not FLOCK and only held locks
    // match.
    fields >> id >> kind >> advisory >> access >> pid >> where;
    if (kind != "FLOCK") continue;
    // Example: for 08:01:1234, the text after the last colon, 1234, is compared with the
    // directory's inode; the device part is not checked.
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos) continue;
    if (std::strtoull(where.c_str() + colon + 1, nullptr, 10) == st.st_ino) {
      return static_cast<pid_t>(std::atoi(pid.c_str()));
    }
  }
  return 0;
}

std::pair<RunResult, RunResult> RunDuringFirst(const Launch& first, const Launch& second,
                                               bool* caught) {
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  // The first run works at the lowest priority, so that on a loaded
  // machine this process still looks often enough to catch it at work.
  const pid_t pid = StartLaunch(first, out, err, nullptr, 19);
  *caught = false;
  while (!*caught) {
    *caught = RunLockHolder(first.dir) == pid;
    if (*caught) break;
    // Ended already?  Look without reaping it.
    siginfo_t info = {};
    // WNOWAIT leaves an exited child unreaped, so FinishLaunch can still collect its status;
    // si_pid stays 0 while the child runs.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0) {
      break;
    }
    usleep(200);
  }
  const std::string* input = second.input ? &*second.input : nullptr;
  if (*caught) {
    // Stopped by SIGSTOP, the first program keeps the lock while the second runs; SIGCONT then
    // lets it finish before it is reaped.
    kill(pid, SIGSTOP);
    RunResult during =
        RunProgram(second.name, second.arguments, second.dir, second.environment, input);
    kill(pid, SIGCONT);
    return {FinishLaunch(pid, out, err), during};
  }
  // Ended before it was seen at work: the second runs after it.
  RunResult firstResult = FinishLaunch(pid, out, err);
  return {firstResult,
          RunProgram(second.name, second.arguments, second.dir, second.environment, input)};
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  Bytes b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted, because the iterator's order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
