// The console: the DOS text screen as ANSI sequences on a terminal, or plain
// lines when standard output is a pipe, a file or a dumb terminal.  Output goes through the C
// library's stdout, so it keeps its order with anything else written there
// and is flushed by exit().
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <string>

#include "dos/dos.h"
#include "dos/internal.h"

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

int terminalMode = -1;     // -1: not yet asked; 0 plain; 1 ANSI sequences
bool outputIsTty = false;  // standard output is a terminal (ANSI or dumb)
bool coloursWanted = true; // off with NO_COLOR
bool flushAtExit = false;
// Terminal state a program changed and did not put back: however the
// program ends (a run-time error or a signal included), the sysop's
// terminal gets its cursor and its own colours again.
bool cursorHidden = false;
bool coloursSet = false;
// The keyboard is in single-key mode (WaitKey); a signal puts it back.
volatile sig_atomic_t keyboardRaw = 0;
struct termios keyboardSaved;

// The plain form keeps the line being written until it is complete, so
// that a program that redraws a screen row (a counter, a row of progress
// dots) leaves one line in a log rather than one per redraw.  A carriage
// return ends a line: an overwrite on a terminal is a new line in a log.
struct PlainLine {
  std::string text;       // code page 437 bytes of the line so far
  size_t column = 0;      // where the next character goes in text
  size_t written = 0;     // bytes of text already out (flushed mid-line)
  int row = 0;            // screen row of the line; 0 when not known
  int base = 1;           // screen column of text[0]
  bool afterReturn = false;  // ended by a carriage return: a line feed now adds nothing
  // The program went back to the start of the row it is writing: what it
  // writes next either updates the same display (it begins as the line
  // does: a counter, a row of dots) and replaces the line, or is another
  // message, which gets a line of its own.
  bool redraw = false;
};
PlainLine plain;

const char kRestore[] = "\x1b[0m\x1b[?25h";

void RestoreOnSignal(int signalNumber) {
  if (terminalMode == 1 && (cursorHidden || coloursSet)) {
    const char* restore = coloursSet ? kRestore : kRestore + 4;
    ssize_t ignored = write(STDOUT_FILENO, restore, strlen(restore));
    (void)ignored;
  }
  if (keyboardRaw) tcsetattr(STDIN_FILENO, TCSANOW, &keyboardSaved);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// A terminal is put back however the program is ended: by the sysop's
// Ctrl-C (unless the program ignores it), kill, or a closed session.
void CatchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL) continue;  // ignored, or the program's own
    struct sigaction action = {};
    action.sa_handler = RestoreOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

void PlainFlushPartial();

void FlushAtExit() {
  if (terminalMode == 1 && (cursorHidden || coloursSet)) {
    fputs(coloursSet ? kRestore : kRestore + 4, stdout);
  }
  PlainFlushPartial();
  fflush(stdout);
}

// The form of the output follows standard output and the environment:
// ANSI on a terminal, plain on anything else and on a terminal that says
// it understands no sequences (TERM=dumb).  NO_COLOR, when set and not
// empty, keeps the colours off a terminal.
void DecideForm(bool tty) {
  outputIsTty = tty;
  const char* term = getenv("TERM");
  const bool dumb = term != nullptr && strcmp(term, "dumb") == 0;
  terminalMode = tty && !dumb ? 1 : 0;
  const char* noColour = getenv("NO_COLOR");
  coloursWanted = noColour == nullptr || noColour[0] == '\0';
  if (tty) CatchEndingSignals();
}

bool Terminal() {
  if (terminalMode < 0) DecideForm(isatty(STDOUT_FILENO) != 0);
  if (!flushAtExit) {
    atexit(FlushAtExit);
    flushAtExit = true;
  }
  return terminalMode == 1;
}

void Emit(const std::string& bytes) {
  fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::string Utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      out += kCp437High[c - 0x80];
    } else {
      out += ch;
    }
  }
  return out;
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

bool PlainHasText() { return !plain.text.empty(); }

void PlainFlushPartial() {
  if (plain.written < plain.text.size()) {
    Emit(Utf8(plain.text.substr(plain.written)));
    plain.written = plain.text.size();
  }
}

// Writes the rest of the line and its line end; the next line starts at
// the left margin of the next row.
void PlainEndLine(bool trimBlanks) {
  std::string rest = plain.text.substr(plain.written);
  if (trimBlanks) {
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  }
  Emit(Utf8(rest) + "\n");
  plain.text.clear();
  plain.column = 0;
  plain.written = 0;
  plain.base = 1;
  if (plain.row > 0) ++plain.row;
}

void PlainPut(char c) {
  if (plain.redraw) {
    plain.redraw = false;
    if (c != '\n' && c != '\r') {
      if (plain.text[0] == c) {
        plain.text.clear();
      } else {
        const int row = plain.row, base = plain.base;
        PlainEndLine(false);
        plain.row = row;
        plain.base = base;
      }
    }
  }
  if (c == '\n') {
    if (plain.afterReturn) {
      plain.afterReturn = false;
      return;
    }
    PlainEndLine(false);
    return;
  }
  if (c == '\r') {
    plain.afterReturn = false;
    if (PlainHasText()) {
      PlainEndLine(true);
      plain.afterReturn = true;
    }
    plain.column = 0;
    return;
  }
  plain.afterReturn = false;
  // What is out already cannot be overwritten: the new text takes a line.
  if (plain.column < plain.written) PlainEndLine(false);
  if (plain.column < plain.text.size()) {
    plain.text[plain.column] = c;
  } else {
    plain.text.append(plain.column - plain.text.size(), ' ');
    plain.text += c;
  }
  ++plain.column;
}

void PlainGoto(int column, int row) {
  plain.afterReturn = false;
  plain.redraw = false;
  if (PlainHasText() && row == plain.row) {
    // The same row again: the program redraws it, from its start or in
    // part (overwriting).
    plain.column = column > plain.base ? static_cast<size_t>(column - plain.base) : 0;
    plain.redraw = plain.column == 0 && plain.written == 0;
    return;
  }
  if (PlainHasText()) PlainEndLine(false);
  plain.row = row;
  plain.base = column;
  plain.column = 0;
}

}  // namespace

bool ConsoleIsTerminal() { return Terminal(); }

void SetConsoleTerminal(bool terminal) {
  Terminal();
  DecideForm(terminal);
  plain = PlainLine();
  cursorHidden = false;
  coloursSet = false;
}

void SetVideoMode() {
  if (!Terminal()) {
    // The cursor goes home on a cleared screen.
    if (PlainHasText()) PlainEndLine(false);
    plain.row = 1;
    plain.base = 1;
    plain.afterReturn = false;
    plain.redraw = false;
    return;
  }
  Control(coloursWanted ? "\x1b[0m\x1b[2J\x1b[H" : "\x1b[2J\x1b[H");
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
  PlainGoto(column, row);
}

void SetColour(int foreground) {
  if (!Terminal() || !coloursWanted) return;
  int c = foreground & 15;
  int code = (c < 8 ? 30 : 90) + kAnsiColour[c & 7];
  Control("\x1b[" + std::to_string(code) + "m");
  coloursSet = true;
}

void SetBackground(int background) {
  if (!Terminal() || !coloursWanted) return;
  int c = background & 15;
  int code = (c < 8 ? 40 : 100) + kAnsiColour[c & 7];
  Control("\x1b[" + std::to_string(code) + "m");
  coloursSet = true;
}

void ClearToEndOfLine() {
  if (Terminal()) {
    Control("\x1b[K");
    return;
  }
  if (plain.redraw) return;  // the line is kept or replaced by what comes next
  size_t keep = std::max(plain.column, plain.written);
  if (keep < plain.text.size()) plain.text.resize(keep);
}

void Write(const std::string& text) {
  if (Terminal()) {
    Emit(Utf8(text));
  } else {
    for (char c : text) PlainPut(c);
  }
  // A line at a time: a program's output is many small pieces, and a
  // system call for each of them cost more than the work.  A terminal sees
  // every piece at once, as the sysop watches the progress there.
  if (terminalMode == 1 || text.find('\n') != std::string::npos) fflush(stdout);
}

void WriteLine(const std::string& text) { Write(text + "\n"); }

void WriteFailure(const std::string& text) {
  Write(text);
  if (outputIsTty) return;
  // Standard error gets the failure itself, without the blank lines that
  // set it apart on the console.
  size_t first = text.find_first_not_of("\r\n");
  if (first == std::string::npos) return;
  size_t last = text.find_last_not_of("\r\n");
  std::string line = Utf8(text.substr(first, last - first + 1));
  fflush(stdout);
  fputs((line + "\n").c_str(), stderr);
  fflush(stderr);
}

void WriteFailureLine(const std::string& text) { WriteFailure(text + "\n"); }

void Bell() {
  if (!Terminal() && !outputIsTty) return;
  // A dumb terminal rings too: BEL is no escape sequence.  It rings after
  // the text written before it.
  PlainFlushPartial();
  Emit("\a");
  fflush(stdout);
}

void Flush() {
  Terminal();
  PlainFlushPartial();
  fflush(stdout);
}

std::string ReadLine() {
  Flush();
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
  Flush();
  if (!isatty(STDIN_FILENO)) return;
  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  CatchEndingSignals();
  keyboardSaved = saved;
  keyboardRaw = 1;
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
  keyboardRaw = 0;
}

void DisableBreak() { signal(SIGINT, SIG_IGN); }

namespace internal {

void PutConsoleBack() {
  FlushAtExit();
  if (keyboardRaw) tcsetattr(STDIN_FILENO, TCSANOW, &keyboardSaved);
  fflush(stderr);
}

}  // namespace internal

}  // namespace dos
