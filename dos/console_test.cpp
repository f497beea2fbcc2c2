#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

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
  fflush(stdout);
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
  EXPECT_EQ(out, "Banner\nChecking..\nDone \x84\xDB\nEnd\n");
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
  std::string out = Captured(false, [] {
    Write("one ");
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
