// Notes: the small text files in the BBS directory through which a job
// that changes several files reaches the next run when it is cut short
// (VLMIMP.JNL of the import, VLMREN.JNL of the renumber).  Lines end in
// CR LF; a last line without its CR LF was cut off by the stop and does
// not count.
#pragma once

#include <cstddef>
#include <string>

namespace echomail {

// No line of ours is longer: a file without line ends is no note of ours.
constexpr size_t kLongestNoteLine = 4096;

// Writes `text` at the handle's position; a write cut short is
// bbs::kBaseShortWrite.
int WriteNoteText(int handle, const std::string& text);

// A note read line by line, a piece at a time.
struct NoteReader {
  int handle = -1;
  std::string pending;  // read from the file, not yet taken
  size_t start = 0;     // of pending, the next line's first byte
  bool end = false;     // the file is read to its end
  bool bad = false;     // a read failed, or a line too long to be ours
};

// The next whole line, without its CR LF.  False at the end of the note or
// when it cannot be read (reader->bad).
bool NextNoteLine(NoteReader* r, std::string* line);

}  // namespace echomail
