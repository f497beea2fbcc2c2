// The screen of VLMFILE: the banner in green, one heading per phase on row
// 6 in bright white, progress dots on row 7 and details in yellow.  The dos
// console turns the positioning into lines of their own when the output is
// not a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace filemaint {

constexpr int kBannerColour = 2;
constexpr int kHeadingColour = 15;
constexpr int kDetailColour = 14;

constexpr int kHeadingRow = 6;
constexpr int kProgressRow = 7;
constexpr int kNoticeRow = 9;

// The progress counter shared by every loop of the run.
extern uint16_t ProgressCounter;

// Video mode, hidden cursor, Ctrl-Break off.
void SetUpScreen();
// The three banner lines in green.
void WriteBannerLines();
// Clears row 7, then row 6, leaving the cursor at the start of row 6.
void ClearProgressRows();
// Writes a phase heading as a line in bright white and switches to yellow.
void WriteHeading(const std::string& text);

// One progress step of a loop: when the counter has passed `clearAbove` the
// dot row is cleared and the counter starts again; then a dot is written
// when the counter is a multiple of `every`, and the counter goes up.
void ProgressStep(uint16_t clearAbove, uint16_t every);

// A line about something the run could not do, kept below the progress
// rows; the dots go on where they were.
void WriteNotice(const std::string& text);
// The same for something the run could not do: it reaches standard error
// too when the output is not a terminal.
void WriteFailureNotice(const std::string& text);

}  // namespace filemaint
