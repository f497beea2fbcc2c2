// The end of the program after a failure of the legacy layer: the report
// file LEGACY.ERR in the current directory and a framed box on the screen.

#include <cstdlib>
#include <string>

#include "convert/legacy.h"
#include "dos/dos.h"

namespace convert {

namespace {

const char kHint[] = ": Rebuild the 5.x index files for debugging info.";
const char kReportName[] = "LEGACY.ERR";
const char kTitle[] = " Legacy Access Error ";

// The frame and its text area on the 80 x 25 screen.
constexpr int kFrameLeft = 5;
constexpr int kFrameRight = 75;
constexpr int kFrameTop = 18;
constexpr int kFrameBottom = 23;
constexpr int kTextLeft = 7;
constexpr int kTextRight = 73;
constexpr int kTextTop = 19;

// Code page 437 double-line frame characters.
constexpr char kCornerTopLeft = '\xC9';
constexpr char kCornerTopRight = '\xBB';
constexpr char kCornerBottomLeft = '\xC8';
constexpr char kCornerBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xBA';

// Creates LEGACY.ERR; false when it cannot be created or written whole.
bool WriteReport(const std::string& text) {
  int handle = -1;
  if (dos::Create(kReportName, &handle) != dos::kOk) return false;
  size_t wrote = 0;
  int result = dos::Write(handle, text.data(), text.size(), &wrote);
  int closed = dos::Close(handle);
  return result == dos::kOk && wrote == text.size() && closed == dos::kOk;
}

void DrawBox(const std::string& errorLine, const std::string& note) {
  const int width = kFrameRight - kFrameLeft + 1;
  dos::SetColour(15);
  dos::SetBackground(0);
  std::string top(static_cast<size_t>(width), kHorizontal);
  top.front() = kCornerTopLeft;
  top.back() = kCornerTopRight;
  std::string title(kTitle);
  top.replace(static_cast<size_t>(1 + (width - 2 - static_cast<int>(title.size())) / 2),
              title.size(), title);
  std::string middle(static_cast<size_t>(width), ' ');
  middle.front() = kVertical;
  middle.back() = kVertical;
  std::string bottom(static_cast<size_t>(width), kHorizontal);
  bottom.front() = kCornerBottomLeft;
  bottom.back() = kCornerBottomRight;

  dos::GotoXY(kFrameLeft, kFrameTop);
  dos::Write(top);
  for (int row = kFrameTop + 1; row < kFrameBottom; ++row) {
    dos::GotoXY(kFrameLeft, row);
    dos::Write(middle);
  }
  dos::GotoXY(kFrameLeft, kFrameBottom);
  dos::Write(bottom);

  const int textWidth = kTextRight - kTextLeft + 1;
  dos::GotoXY(kTextLeft + 1, kTextTop + 1);
  dos::Write(errorLine.substr(0, static_cast<size_t>(textWidth - 1)));
  int noteColumn = kTextLeft + (textWidth - static_cast<int>(note.size())) / 2;
  dos::GotoXY(noteColumn < kTextLeft ? kTextLeft : noteColumn, kTextTop + 3);
  dos::Write(note);
}

}  // namespace

std::string LegacyErrorReport(uint16_t error, const std::string& fileName, int32_t recordNumber,
                              const dos::DateTime& when) {
  const std::string crlf = "\r\n";
  std::string text = "Legacy Access Fatal Error generated at  " + std::to_string(when.hour) +
                     ":" + std::to_string(when.minute) + ":" + std::to_string(when.second) +
                     " " + std::to_string(when.month) + "/" + std::to_string(when.day) + "/" +
                     std::to_string(when.year) + crlf;
  text += crlf;
  text += "Error " + std::to_string(error) + kHint + crlf;
  text += crlf;
  if (!fileName.empty()) {
    text += "File: " + fileName + crlf;
    text += "Record: " + std::to_string(recordNumber) + crlf;
  }
  return text;
}

void LegacyFatalError(const std::string& fileName, int32_t recordNumber) {
  const uint16_t error = legacyStatus.error;
  dos::Bell();  // the tone

  bool written = WriteReport(LegacyErrorReport(error, fileName, recordNumber, dos::Now()));
  const std::string note =
      written ? "See LEGACY.ERR for more information" : "Could not create error file LEGACY.ERR";
  const std::string errorLine = std::to_string(error) + kHint;

  if (dos::ConsoleIsTerminal()) {
    DrawBox(errorLine, note);
    dos::Flush();
    dos::WaitKey();
    // Back to the whole screen: cursor to row 24, plain colour, line cleared.
    dos::GotoXY(1, 24);
    dos::SetColour(15 & 0x07);
    dos::ClearToEndOfLine();
  } else {
    dos::WriteFailureLine("Legacy Access Error");
    dos::WriteFailureLine(errorLine);
    dos::WriteFailureLine(note);
    dos::WaitKey();  // returns at once without a terminal
  }
  dos::Flush();
  // The conversion did not finish: no 5.x file has been changed, and the
  // exit status tells a script so.
  std::exit(1);
}

}  // namespace convert
