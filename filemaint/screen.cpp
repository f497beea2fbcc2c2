/*
 * Drives the console through the dos layer: setup, the banner, phase headings, a row of progress
 * dots and notices below it. The module state `dotColumn` and `noticeRow` links these together.
 * Each notice goes on the next row down, and the cursor then returns to just after the last dot so
 * that progress carries on.
 */
#include "filemaint/screen.h"

#include "bbsdata/banner.h"
#include "dos/dos.h"

namespace filemaint {

uint16_t ProgressCounter = 0;

namespace {
int dotColumn = 0;           // dots written on the progress row since it was cleared
int noticeRow = kNoticeRow;  // where the next notice goes
constexpr int kLastRow = 24;
}  // namespace

void SetUpScreen() {
  dos::DisableBreak();
  dos::SetVideoMode();
  dos::HideCursor();
}

void WriteBannerLines() {
  dos::SetColour(kBannerColour);
  dos::WriteLine("");
  dos::WriteLine(bbs::kVlmfileTitle);
  dos::WriteLine("");
}

void ClearProgressRows() {
  dos::GotoXY(1, kProgressRow);
  dos::ClearToEndOfLine();
  dos::GotoXY(1, kHeadingRow);
  dos::ClearToEndOfLine();
  dotColumn = 0;
}

void WriteHeading(const std::string& text) {
  dos::SetColour(kHeadingColour);
  dos::WriteLine(text);
  dos::SetColour(kDetailColour);
}

// The counter is reset only once it exceeds `clearAbove`. With `clearAbove` 100 and `every` 4,
// dots fall at counts 0, 4, 8 and so on, and at 101 the row clears and a dot is written at 0.
void ProgressStep(uint16_t clearAbove, uint16_t every) {
  if (ProgressCounter > clearAbove) {
    dos::GotoXY(1, kProgressRow);
    dos::ClearToEndOfLine();
    dotColumn = 0;
    ProgressCounter = 0;
  }
  if (ProgressCounter % every == 0) {
    dos::Write(".");
    ++dotColumn;
  }
  ++ProgressCounter;
}

namespace {

void PlaceNotice(const std::string& text, void (*write)(const std::string&)) {
  dos::GotoXY(1, noticeRow);
  dos::ClearToEndOfLine();
  write(text);
  // From row 24 on, the row stops advancing, so each later notice overwrites the last row.
  if (noticeRow < kLastRow) ++noticeRow;
  dos::GotoXY(dotColumn + 1, kProgressRow);
}

}  // namespace

void WriteNotice(const std::string& text) { PlaceNotice(text, dos::Write); }

void WriteFailureNotice(const std::string& text) { PlaceNotice(text, dos::WriteFailure); }

}  // namespace filemaint
