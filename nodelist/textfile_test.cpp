#include "nodelist/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dos/test_helpers.h"

namespace nodelist {
namespace {

class TextFileTest : public dos::testing::DosTest {
 protected:
  // Every line the reader hands out for a file of these bytes.
  std::vector<std::string> Read(const std::string& bytes) {
    Put("LIST.TXT", bytes);
    static TextFile text;
    text = TextFile();
    std::vector<std::string> lines;
    EXPECT_EQ(OpenText("LIST.TXT", &text), 0);
    std::string_view line;
    while (ReadTextLine(&text, &line)) lines.emplace_back(line);
    CloseText(&text);
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, SplitsAtEveryDosLineEndAndStopsAtTheEndOfFileMark) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\r\nb", {"a", "", "b"}},     // a lone CR, then CR LF: an empty line
      {"a\n\rb", {"a", "", "b"}},       // LF, then a lone CR
      {"", {}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"\x1A", {}},                     // the mark alone: no line at all
      {"a\x1A", {"a"}},                 // the mark ends the last line
      {"a\r\n\x1A", {"a"}},
      {"a\r\x1A", {"a"}},
      {"\n\x1A", {""}},
      {"x\x1Ay\r\n", {"x\x1Ay"}},       // inside a line it is a character
      {"a\n\x1A\x1A", {"a", "\x1A"}},   // only the file's last byte is the mark
      {"\x1A\n", {"\x1A"}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {std::string(200, 'x') + "\r\nb", {std::string(181, 'x'), "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.bytes), c.lines) << testing::PrintToString(c.bytes);
  }
}

// The buffer's edges: a line end, the first half of a CR LF, the mark or a
// long line's rest falling on or next to the end of what one read brings.
TEST_F(TextFileTest, ReadsLinesAcrossTheEdgesOfTheBuffer) {
  const size_t edges[] = {kTextBufferSize - 3, kTextBufferSize - 2, kTextBufferSize - 1,
                          kTextBufferSize,     kTextBufferSize + 1, 2 * kTextBufferSize - 1,
                          2 * kTextBufferSize, 3 * kTextBufferSize + 7, 16383,
                          16384,               16385};
  for (size_t length : edges) {
    const std::string first(length, 'p');
    const std::string kept = first.substr(0, kReadWidth);
    for (const char* end : {"\r\n", "\r", "\n"}) {
      EXPECT_EQ(Read(first + end + "next\r\n"), (Lines{kept, "next"})) << length << " " << end;
      EXPECT_EQ(Read(first + end + "\rnext"), (Lines{kept, "", "next"}))
          << length << " " << end;
      EXPECT_EQ(Read(first + end + "\x1A"), (Lines{kept})) << length << " " << end;
    }
    EXPECT_EQ(Read(first + "\x1A"), (Lines{kept})) << length;
    EXPECT_EQ(Read(first), (Lines{kept})) << length;
    // The line ahead moves the edge to fall inside the second line's end.
    EXPECT_EQ(Read("ab\r\n" + first + "\r\nz"), (Lines{"ab", kept, "z"})) << length;
  }
}

}  // namespace
}  // namespace nodelist
