/*
 * Writes note text and reads it back a line at a time. NextNoteLine keeps unread bytes in the
 * reader's pending buffer, hands out each CR LF-ended line, and refills 4096 bytes at a time.
 */
#include "echomail/note.h"

#include "bbsdata/msgbase.h"
#include "dos/dos.h"

namespace echomail {

int WriteNoteText(int handle, const std::string& text) {
  size_t wrote = 0;
  int error = dos::Write(handle, text.data(), text.size(), &wrote);
  if (error == dos::kOk && wrote != text.size()) error = bbs::kBaseShortWrite;
  return error;
}

bool NextNoteLine(NoteReader* r, std::string* line) {
  for (;;) {
    size_t lineEnd = r->pending.find("\r\n", r->start);
    if (lineEnd != std::string::npos) {
      line->assign(r->pending, r->start, lineEnd - r->start);
      r->start = lineEnd + 2;
      return true;
    }
    // Bytes after the last CR LF are never returned: a cut-off last line is dropped.
    if (r->end || r->bad) return false;
    r->pending.erase(0, r->start);
    r->start = 0;
    // Pending text with no CR LF beyond the limit marks the note bad.
    if (r->pending.size() > kLongestNoteLine) {
      r->bad = true;
      return false;
    }
    char chunk[4096];
    size_t got = 0;
    if (dos::Read(r->handle, chunk, sizeof chunk, &got) != dos::kOk) {
      r->bad = true;
      return false;
    }
    if (got == 0) r->end = true;
    r->pending.append(chunk, got);
  }
}

}  // namespace echomail
