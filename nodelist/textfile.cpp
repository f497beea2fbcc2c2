#include "nodelist/textfile.h"

#include <cstring>

#include "bbsdata/runerror.h"
#include "dos/dos.h"

namespace nodelist {
namespace {

constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
constexpr char kCtrlZ = 0x1A;

// Moves the bytes not yet handed out to the front of the buffer and fills
// the rest from the file.  When the file has no more, a Ctrl-Z that is its
// last byte goes: it is the end-of-file mark, not a character.
// REQUIRES: the buffer is not full of bytes not yet handed out.
void Refill(TextFile* text) {
  size_t kept = text->length - text->position;
  if (kept > 0 && text->position > 0) {
    std::memmove(text->buffer, text->buffer + text->position, kept);
  }
  text->position = 0;
  text->length = kept;
  size_t got = bbs::CheckedRead(text->handle, text->buffer + kept, kTextBufferSize - kept);
  text->length += got;
  if (got == 0) {
    text->atEnd = true;
    if (text->length > 0 && text->buffer[text->length - 1] == kCtrlZ) --text->length;
  }
}

// The first CR or LF from `begin` on, or `end` when there is none.  Found a
// buffer at a time rather than tested byte by byte: the lines are short and
// many.
const char* FindLineEnd(const char* begin, const char* end) {
  const void* lf = std::memchr(begin, kLf, static_cast<size_t>(end - begin));
  const char* stop = lf != nullptr ? static_cast<const char*>(lf) : end;
  const void* cr = std::memchr(begin, kCr, static_cast<size_t>(stop - begin));
  return cr != nullptr ? static_cast<const char*>(cr) : stop;
}

std::string_view Kept(const char* begin, const char* stop) {
  size_t size = static_cast<size_t>(stop - begin);
  return std::string_view(begin, size < kReadWidth ? size : kReadWidth);
}

// Hands out everything up to the line end at `stop` (a CR or LF in the
// buffer) and takes the line end.  A CR that is the last byte buffered may
// be the first half of a CR LF: the next read looks.
void TakeLineEnd(TextFile* text, const char* stop) {
  const char* end = text->buffer + text->length;
  text->position = static_cast<size_t>(stop + 1 - text->buffer);
  if (*stop != kCr) return;
  if (stop + 1 == end) {
    text->lineFeedMayFollow = true;
  } else if (stop[1] == kLf) {
    ++text->position;
  }
}

// A line longer than the buffer: its first kReadWidth characters are kept
// aside, the rest is read past up to the line end or the end of the file.
// REQUIRES: the buffer is full of bytes not yet handed out, no line end
// among them.
bool ReadLongLine(TextFile* text, std::string_view* line) {
  std::memcpy(text->longLine, text->buffer + text->position, kReadWidth);
  *line = std::string_view(text->longLine, kReadWidth);
  text->position = text->length;
  while (!text->atEnd) {
    Refill(text);
    const char* begin = text->buffer;
    const char* end = begin + text->length;
    const char* stop = FindLineEnd(begin, end);
    if (stop != end) {
      TakeLineEnd(text, stop);
      return true;
    }
    text->position = text->length;
  }
  return true;
}

}  // namespace

int OpenText(const std::string& path, TextFile* text) {
  int handle = -1;
  int error = dos::Open(path, 0, &handle);
  if (error != dos::kOk) return error;
  bbs::NameHandle(handle, path);
  text->handle = handle;
  text->name = path;
  text->length = 0;
  text->position = 0;
  text->atEnd = false;
  text->lineFeedMayFollow = false;
  return dos::kOk;
}

bool ReadTextLine(TextFile* text, std::string_view* line) {
  if (text->lineFeedMayFollow) {
    text->lineFeedMayFollow = false;
    if (text->position == text->length && !text->atEnd) Refill(text);
    if (text->position < text->length && text->buffer[text->position] == kLf) ++text->position;
  }
  for (;;) {
    const char* begin = text->buffer + text->position;
    const char* end = text->buffer + text->length;
    const char* stop = FindLineEnd(begin, end);
    if (stop != end) {
      *line = Kept(begin, stop);
      TakeLineEnd(text, stop);
      return true;
    }
    if (text->atEnd) {
      // The last line, without a line end.
      if (begin == end) return false;
      *line = Kept(begin, end);
      text->position = text->length;
      return true;
    }
    if (text->length - text->position == kTextBufferSize) return ReadLongLine(text, line);
    Refill(text);
  }
}

void CloseText(TextFile* text) {
  bbs::CheckedClose(text->handle);
  text->handle = -1;
}

}  // namespace nodelist
