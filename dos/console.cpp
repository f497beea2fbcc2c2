// The console: the DOS text screen as ANSI sequences on a terminal, or plain
// lines when standard output is a pipe or a file.  Output goes through the C
// library's stdout, so it keeps its order with anything else written there
// and is flushed by exit().
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"

namespace dos {

namespace {

// Code page 437 characters 0x80 to 0xFF in UTF-8.
const char* const kCp437High[128] = {
    "\xC3\x87", "\xC3\xBC", "\xC3\xA9", "\xC3\xA2", "\xC3\xA4", "\xC3\xA0", "\xC3\xA5", "\xC3\xA7",  // 80
    "\xC3\xAA", "\xC3\xAB", "\xC3\xA8", "\xC3\xAF", "\xC3\xAE", "\xC3\xAC", "\xC3\x84", "\xC3\x85",  // 88
    "\xC3\x89", "\xC3\xA6", "\xC3\x86", "\xC3\xB4", "\xC3\xB6", "\xC3\xB2", "\xC3\xBB", "\xC3\xB9",  // 90
    "\xC3\xBF", "\xC3\x96", "\xC3\x9C", "\xC2\xA2", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA7", "\xC6\x92",  // 98
    "\xC3\xA1", "\xC3\xAD", "\xC3\xB3", "\xC3\xBA", "\xC3\xB1", "\xC3\x91", "\xC2\xAA", "\xC2\xBA",  // A0
    "\xC2\xBF", "\xE2\x8C\x90", "\xC2\xAC", "\xC2\xBD", "\xC2\xBC", "\xC2\xA1", "\xC2\xAB", "\xC2\xBB",  // A8
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2", "\xE2\x95\x96",  // B0
    "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97", "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90",  // B8
    "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",  // C0
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90", "\xE2\x95\xAC", "\xE2\x95\xA7",  // C8
    "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99", "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB",  // D0
    "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",  // D8
    "\xCE\xB1", "\xC3\x9F", "\xCE\x93", "\xCF\x80", "\xCE\xA3", "\xCF\x83", "\xC2\xB5", "\xCF\x84",  // E0
    "\xCE\xA6", "\xCE\x98", "\xCE\xA9", "\xCE\xB4", "\xE2\x88\x9E", "\xCF\x86", "\xCE\xB5", "\xE2\x88\xA9",  // E8
    "\xE2\x89\xA1", "\xC2\xB1", "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7", "\xE2\x89\x88",  // F0
    "\xC2\xB0", "\xE2\x88\x99", "\xC2\xB7", "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2", "\xE2\x96\xA0", "\xC2\xA0",  // F8
};

int terminalMode = -1;     // -1: not yet asked; 0 plain; 1 terminal
bool lineHasText = false;  // plain mode: the current output line is not empty
bool flushAtExit = false;
// Terminal state a program changed and did not put back: however the
// program ends (a run-time error included), the sysop's terminal gets its
// cursor and its own colours again.
bool cursorHidden = false;
bool coloursSet = false;

void FlushAtExit() {
  if (terminalMode == 1 && (cursorHidden || coloursSet)) {
    fputs(coloursSet ? "\x1b[0m" : "", stdout);
    fputs(cursorHidden ? "\x1b[?25h" : "", stdout);
  }
  fflush(stdout);
}

bool Terminal() {
  if (terminalMode < 0) terminalMode = isatty(STDOUT_FILENO) ? 1 : 0;
  if (!flushAtExit) {
    atexit(FlushAtExit);
    flushAtExit = true;
  }
  return terminalMode == 1;
}

void Emit(const std::string& bytes) {
  fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// Escape sequences are written only to a terminal.
void Control(const std::string& sequence) {
  if (!Terminal()) return;
  Emit(sequence);
  fflush(stdout);
}

// DOS colour numbers to ANSI colour numbers (blue and red, cyan and brown
// swap places).
const int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

bool ConsoleIsTerminal() { return Terminal(); }

void SetConsoleTerminal(bool terminal) {
  terminalMode = terminal ? 1 : 0;
  lineHasText = false;
  cursorHidden = false;
  coloursSet = false;
}

namespace {

// Plain text has no screen: a positioned write begins a line of its own.
void StartPlainLine() {
  if (lineHasText) {
    Emit("\n");
    lineHasText = false;
    fflush(stdout);
  }
}

}  // namespace

void SetVideoMode() {
  if (!Terminal()) {
    StartPlainLine();  // the cursor goes home on a cleared screen
    return;
  }
  Control("\x1b[0m\x1b[2J\x1b[H");
}
void HideCursor() {
  Control("\x1b[?25l");
  cursorHidden = true;
}
void ShowCursor() {
  Control("\x1b[?25h");
  cursorHidden = false;
}

void GotoXY(int column, int row) {
  if (Terminal()) {
    Control("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    return;
  }
  StartPlainLine();
}

void SetColour(int foreground) {
  int c = foreground & 15;
  int code = (c < 8 ? 30 : 90) + kAnsiColour[c & 7];
  Control("\x1b[" + std::to_string(code) + "m");
  coloursSet = true;
}

void SetBackground(int background) {
  int c = background & 15;
  int code = (c < 8 ? 40 : 100) + kAnsiColour[c & 7];
  Control("\x1b[" + std::to_string(code) + "m");
  coloursSet = true;
}

void ClearToEndOfLine() { Control("\x1b[K"); }

void Write(const std::string& text) {
  if (Terminal()) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 0x80) {
        out += kCp437High[c - 0x80];
      } else {
        out += ch;
      }
    }
    Emit(out);
  } else {
    Emit(text);
    if (!text.empty()) lineHasText = text.back() != '\n';
  }
  // A line at a time: a program's output is many small pieces, and a
  // system call for each of them cost more than the work.  A terminal sees
  // every piece at once, as the sysop watches the progress there.
  if (terminalMode == 1 || text.find('\n') != std::string::npos) fflush(stdout);
}

void WriteLine(const std::string& text) { Write(text + "\n"); }

void Bell() { Control("\a"); }

void Flush() { fflush(stdout); }

std::string ReadLine() {
  fflush(stdout);
  std::string line;
  for (;;) {
    int c = getchar();
    if (c == EOF || c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void WaitKey() {
  fflush(stdout);
  if (!isatty(STDIN_FILENO)) return;
  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char key;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &key, 1);
  } while (n < 0 && errno == EINTR);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void DisableBreak() { signal(SIGINT, SIG_IGN); }

}  // namespace dos
