// NODELIST.BBS as a text file, read one line at a time through a 4096-byte
// buffer.  Whatever the length of a line, only its first 181 characters are
// kept; the rest is skipped as it streams past.  One more than the 180 that
// count: a line in the distributed form loses its leading comma before it is
// cut, and must then keep as much as the same line in the blank form.
//
// A line ends at CR LF, LF or a lone CR.  The end-of-file mark Ctrl-Z (0x1A)
// that DOS editors and nodelist tools put after the last line is not a line;
// a Ctrl-Z anywhere else is an ordinary character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nodelist {

constexpr size_t kTextBufferSize = 4096;
constexpr size_t kReadWidth = 181;  // characters of a line kept

struct TextFile {
  int handle = -1;
  std::string name;                       // as opened, for error reports
  char buffer[kTextBufferSize];
  size_t length = 0;                      // bytes in buffer
  size_t position = 0;                    // next byte to hand out
  bool atEnd = false;                     // the file has no more bytes, and
                                          // its end-of-file mark is not in
                                          // the buffer
  bool lineFeedMayFollow = false;         // the last line ended at a CR that
                                          // was the last byte buffered
  char longLine[kReadWidth];              // the kept start of a line longer
                                          // than the buffer
};

// Opens the text for reading.  Returns the DOS error number (0 on success).
int OpenText(const std::string& path, TextFile* text);

// Reads the next line into *line (without its line end, cut to
// kReadWidth characters).  The line is a view into the text's buffer,
// good until the next read.  Returns false at the end of the text.  A
// failing read ends the program with a run-time error report.
bool ReadTextLine(TextFile* text, std::string_view* line);

// Closes the text; a failure ends the program with a run-time error report.
void CloseText(TextFile* text);

}  // namespace nodelist
