#include "nodelist/textfile.h"

#include "bbsdata/runerror.h"
#include "dos/dos.h"

namespace nodelist {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;

// The next byte without taking it, or -1 at the end of the file.
int PeekByte(TextFile* text) {
  if (text->position == text->length) {
    if (text->atEnd) return -1;
    text->length = bbs::CheckedRead(text->handle, text->buffer, kTextBufferSize);
    text->position = 0;
    if (text->length == 0) {
      text->atEnd = true;
      return -1;
    }
  }
  return text->buffer[text->position];
}

void TakeByte(TextFile* text) { ++text->position; }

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
  return dos::kOk;
}

bool ReadTextLine(TextFile* text, std::string* line) {
  line->clear();
  int c = PeekByte(text);
  if (c < 0) return false;
  for (;;) {
    if (c < 0) return true;  // last line without a line end
    TakeByte(text);
    if (c == kLf) return true;
    if (c == kCr) {
      if (PeekByte(text) == kLf) TakeByte(text);
      return true;
    }
    if (c == kCtrlZ && PeekByte(text) < 0) {
      // The end-of-file mark: ends the text, and a line it follows.
      return !line->empty();
    }
    if (line->size() < kReadWidth) line->push_back(static_cast<char>(c));
    c = PeekByte(text);
  }
}

void CloseText(TextFile* text) {
  bbs::CheckedClose(text->handle);
  text->handle = -1;
}

}  // namespace nodelist
