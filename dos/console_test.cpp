#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pty.h>
#include <stdlib.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

// The terminal forms below are those of a terminal that understands ANSI
// sequences and colours, whatever the environment the tests run in.
class AnsiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
  }
};
const auto* const kAnsiEnvironment = ::testing::AddGlobalTestEnvironment(new AnsiEnvironment);

// Sets an environment variable for one scope (nullptr: unset).
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedVariable() {
    if (hadOld_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool hadOld_ = false;
  std::string old_;
};

// Runs `body` with standard output going to a file and returns what it
// wrote there.
template <typename Body>
std::string Captured(bool terminal, Body body) {
  fflush(stdout);
  char path[] = "/tmp/vlmcon.XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  int saved = dup(1);
  dup2(fd, 1);
  SetConsoleTerminal(terminal);
  body();
  Flush();
  dup2(saved, 1);
  close(saved);
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  unlink(path);
  return out;
}

// What VLMFILE-like programs do: clear, banner, progress rows.
void Screen() {
  SetVideoMode();
  HideCursor();
  SetColour(2);
  WriteLine("Banner");
  GotoXY(1, 6);
  SetColour(15);
  Write("Checking");
  SetColour(14);
  Write(".");
  Write(".");
  GotoXY(1, 7);
  ClearToEndOfLine();
  GotoXY(1, 7);
  Write("Done \x84\xDB");
  Bell();
  ShowCursor();
  GotoXY(1, 9);
  WriteLine("End");
}

TEST(ConsoleTest, PlainTextHasNoEscapesAndALinePerPosition) {
  std::string out = Captured(false, Screen);
  EXPECT_EQ(out, "Banner\nChecking..\nDone \xC3\xA4\xE2\x96\x88\nEnd\n");
  // A cleared screen also starts a line; nothing is added to an empty one.
  out = Captured(false, [] {
    SetVideoMode();
    Write("abc");
    SetVideoMode();
    GotoXY(1, 1);
    Write("def");
  });
  EXPECT_EQ(out, "abc\ndef");
}

TEST(ConsoleTest, TerminalGetsAnsiAndUtf8) {
  std::string out = Captured(true, Screen);
  EXPECT_EQ(out,
            "\x1b[0m\x1b[2J\x1b[H"  // clear screen
            "\x1b[?25l"             // hide cursor
            "\x1b[32m"              // green
            "Banner\n"
            "\x1b[6;1H"
            "\x1b[97m"              // bright white
            "Checking"
            "\x1b[93m"              // bright yellow
            ".."
            "\x1b[7;1H\x1b[K\x1b[7;1H"
            "Done \xC3\xA4\xE2\x96\x88"  // a-umlaut, full block
            "\a"
            "\x1b[?25h"
            "\x1b[9;1H"
            "End\n");
}

TEST(ConsoleTest, DosColoursMapToAnsi) {
  const int expected[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(Captured(true, [c] { SetColour(c); }), "\x1b[" + std::to_string(expected[c]) + "m");
    EXPECT_EQ(Captured(true, [c] { SetBackground(c); }),
              "\x1b[" + std::to_string(expected[c] + 10) + "m");
  }
}

TEST(ConsoleTest, OutputKeepsItsOrderWithTheCLibrary) {
  // The plain form keeps an unfinished line until Flush puts it out.
  std::string out = Captured(false, [] {
    Write("one ");
    Flush();
    printf("two ");
    WriteLine("three");
  });
  EXPECT_EQ(out, "one two three\n");
}

// Runs `body` in a child with standard input from `input` (nullptr: closed)
// and returns the child's standard output.
template <typename Body>
std::string InChild(const char* input, Body body) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(in[1]);
    close(out[0]);
    if (input == nullptr) {
      close(0);
    } else {
      dup2(in[0], 0);
    }
    dup2(out[1], 1);
    SetConsoleTerminal(false);
    body();
    exit(0);  // the console's output leaves with exit()
  }
  close(in[0]);
  close(out[1]);
  if (input != nullptr) {
    ssize_t ignored = write(in[1], input, strlen(input));
    (void)ignored;
  }
  close(in[1]);
  std::string result;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return result;
}

TEST(ConsoleTest, LineInputAndKeyWaitWithoutATerminal) {
  auto dialogue = [] {
    Write("Type YES: ");
    std::string a = ReadLine();
    std::string b = ReadLine();
    std::string c = ReadLine();
    std::string d = ReadLine();
    WaitKey();  // not a terminal: returns at once
    WriteLine("[" + a + "][" + b + "][" + c + "][" + d + "]");
  };
  EXPECT_EQ(InChild("YES\r\nno\nlast", dialogue), "Type YES: [YES][no][last][]\n");
  EXPECT_EQ(InChild(nullptr, dialogue), "Type YES: [][][][]\n");
}

TEST(ConsoleTest, TerminalGetsItsCursorAndColoursBackAtTheEnd) {
  // A run that ends early (a run-time error's exit) leaves the sysop's
  // terminal as it found it.
  EXPECT_EQ(InChild(nullptr,
                    [] {
                      SetConsoleTerminal(true);
                      HideCursor();
                      SetColour(14);
                      Write("x");
                    }),
            "\x1b[?25l\x1b[93mx\x1b[0m\x1b[?25h");
  // A program that put them back itself gets nothing more.
  EXPECT_EQ(InChild(nullptr,
                    [] {
                      SetConsoleTerminal(true);
                      HideCursor();
                      ShowCursor();
                    }),
            "\x1b[?25l\x1b[?25h");
}

TEST(ConsoleTest, PlainLogTakesRedrawsAndCarriageReturnsAsLines) {
  struct Case {
    const char* what;
    std::function<void()> body;
    const char* log;
  } cases[] = {
      {"an overwrite by carriage return is a line of its own, blanks dropped",
       [] {
         Write("Echo 1.MSG -> msgfile 5     \r");
         Write("Echo 2.MSG -> msgfile 6     \r");
         Write("\n");
         WriteLine("done");
       },
       "Echo 1.MSG -> msgfile 5\nEcho 2.MSG -> msgfile 6\ndone\n"},
      {"CR LF and a lone CR on an empty line",
       [] {
         Write("a\r\n");
         Write("\r\n");
         Write("b\n");
       },
       "a\n\nb\n"},
      {"a display redrawn from its start is replaced, a longer old text included",
       [] {
         GotoXY(1, 8);
         Write("Zone: 2   Net: 2400");
         GotoXY(1, 8);
         Write("Zone: 3   Net: 3");
         GotoXY(1, 9);
         WriteLine("Process completed.");
       },
       "Zone: 3   Net: 3\nProcess completed.\n"},
      {"another message on the same row keeps a line of its own",
       [] {
         GotoXY(1, 10);
         Write("Creating index file...");
         GotoXY(1, 10);
         ClearToEndOfLine();
         Write("Process completed.");
         GotoXY(1, 10);
         WriteLine("");
       },
       "Creating index file...\nProcess completed.\n"},
      {"a row redrawn in part keeps the rest",
       [] {
         GotoXY(1, 8);
         Write("Zone: 1   Net: 1");
         GotoXY(16, 8);
         Write("7");
         GotoXY(20, 8);
         Write("!");
         WriteLine("");
       },
       "Zone: 1   Net: 7   !\n"},
      {"progress dots that start again leave the last row of them",
       [] {
         GotoXY(1, 6);
         WriteLine("Checking.");
         for (int i = 0; i < 3; ++i) Write(".");
         GotoXY(1, 7);
         ClearToEndOfLine();
         Write(".");
         GotoXY(1, 6);
         Write("Next.");
         WriteLine("");
       },
       "Checking.\n.\nNext.\n"},
      {"what is out already is not taken back: a redraw after a flush is a new line",
       [] {
         GotoXY(1, 5);
         Write("abc");
         Flush();
         GotoXY(1, 5);
         Write("x\n");
       },
       "abc\nx\n"},
      {"code page 437 becomes UTF-8",
       [] { WriteLine("K\x84se \xE1 \xC9\xCD\xBB"); },
       "K\xC3\xA4se \xC3\x9F \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Captured(false, c.body), c.log) << c.what;
  }
}

TEST(ConsoleTest, NoColorAndDumbTerminal) {
  {
    // NO_COLOR: positions and the cursor as before, no colour.
    ScopedVariable noColour("NO_COLOR", "1");
    std::string out = Captured(true, Screen);
    EXPECT_EQ(out,
              "\x1b[2J\x1b[H\x1b[?25lBanner\n\x1b[6;1HChecking..\x1b[7;1H\x1b[K\x1b[7;1H"
              "Done \xC3\xA4\xE2\x96\x88\a\x1b[?25h\x1b[9;1HEnd\n");
  }
  {
    // An empty NO_COLOR is no request.
    ScopedVariable noColour("NO_COLOR", "");
    EXPECT_EQ(Captured(true, [] { SetColour(14); }), "\x1b[93m");
  }
  {
    // TERM=dumb: no escape sequence at all, the plain log's lines; the bell
    // still rings on the terminal.
    ScopedVariable term("TERM", "dumb");
    std::string out = Captured(true, Screen);
    EXPECT_EQ(out, "Banner\nChecking..\nDone \xC3\xA4\xE2\x96\x88\a\nEnd\n");
    EXPECT_FALSE(ConsoleIsTerminal());
  }
}

// Runs `body` in a child with standard output and standard error each
// going to a file; returns both.
std::pair<std::string, std::string> OutputAndErrors(bool terminal, const std::function<void()>& body) {
  char outPath[] = "/tmp/vlmout.XXXXXX";
  char errPath[] = "/tmp/vlmerr.XXXXXX";
  int out = mkstemp(outPath);
  int err = mkstemp(errPath);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    SetConsoleTerminal(terminal);
    body();
    exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto slurp = [](int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  std::pair<std::string, std::string> result{slurp(out), slurp(err)};
  unlink(outPath);
  unlink(errPath);
  return result;
}

TEST(ConsoleTest, FailuresReachStandardErrorWhenOutputIsNoTerminal) {
  auto body = [] {
    WriteLine("Working");
    WriteFailure("\nError reading CONFIG.BB# - aborting!\n\n");
    WriteFailure("Newin file not found.  Aborting...");
    WriteFailureLine("K\x84se missing");
    WriteFailure("\n\n");  // nothing to report: standard error stays silent
  };
  auto [out, err] = OutputAndErrors(false, body);
  EXPECT_EQ(out,
            "Working\n\nError reading CONFIG.BB# - aborting!\n\n"
            "Newin file not found.  Aborting...K\xC3\xA4se missing\n\n\n");
  EXPECT_EQ(err,
            "Error reading CONFIG.BB# - aborting!\n"
            "Newin file not found.  Aborting...\n"
            "K\xC3\xA4se missing\n");
  // On a terminal the sysop reads them there: standard error stays silent.
  auto [termOut, termErr] = OutputAndErrors(true, body);
  EXPECT_NE(termOut.find("Error reading CONFIG.BB#"), std::string::npos);
  EXPECT_EQ(termErr, "");
}

// Runs `body` in a child whose output is a pseudo-terminal, sends it
// `signalNumber` once it has written `ready`, and returns what reached the
// terminal.  *killedBy is the signal that ended the child (0: none).
std::string KilledOnTerminal(const std::function<void()>& body, const std::string& ready,
                             int signalNumber, int* killedBy, bool* keyboardBack) {
  int master = -1;
  fflush(stdout);
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return "no pseudo-terminal";
  if (pid == 0) {
    SetConsoleTerminal(true);
    body();
    for (;;) pause();
  }
  std::string output;
  char buffer[256];
  ssize_t n;
  bool sent = false;
  while ((n = read(master, buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<size_t>(n));
    if (!sent && output.find(ready) != std::string::npos) {
      usleep(50000);  // the child is in its wait
      kill(pid, signalNumber);
      sent = true;
    }
  }
  struct termios after;
  *keyboardBack = tcgetattr(master, &after) == 0 && (after.c_lflag & ICANON) != 0 &&
                  (after.c_lflag & ECHO) != 0;
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  *killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return output;
}

TEST(ConsoleTest, TerminalGetsItsCursorColoursAndKeyboardBackOnASignal) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
    int killedBy = 0;
    bool keyboardBack = false;
    std::string out = KilledOnTerminal(
        [] {
          HideCursor();
          SetColour(14);
          Write("waiting");
          WaitKey();  // the keyboard is in single-key mode when the signal comes
        },
        "waiting", signalNumber, &killedBy, &keyboardBack);
    EXPECT_EQ(out, "\x1b[?25l\x1b[93mwaiting\x1b[0m\x1b[?25h") << strsignal(signalNumber);
    EXPECT_EQ(killedBy, signalNumber) << "the signal still ends the program";
    EXPECT_TRUE(keyboardBack) << strsignal(signalNumber);
  }
  // A program that ignores Ctrl-C keeps ignoring it.
  int killedBy = 0;
  bool keyboardBack = false;
  std::string out = KilledOnTerminal(
      [] {
        DisableBreak();
        HideCursor();
        Write("on");
        signal(SIGALRM, SIG_DFL);
        alarm(1);
      },
      "on", SIGINT, &killedBy, &keyboardBack);
  EXPECT_EQ(killedBy, SIGALRM);
  EXPECT_EQ(out, "\x1b[?25lon");
}

TEST(ConsoleTest, DisableBreakIgnoresInterrupt) {
  std::string out = InChild(nullptr, [] {
    DisableBreak();
    raise(SIGINT);
    Write("still here");
  });
  EXPECT_EQ(out, "still here");
}

}  // namespace
}  // namespace dos
