/*
 * Turns the store checker's findings into test outcomes. StoreIsSound collects every problem
 * CheckStore reports into one failure message. Each reader calls the matching check:: reader with
 * a local list, then passes that list to Hand and returns the reader's result unchanged.
 */
#include "tests/support/store_sound.h"

namespace testsupport {

namespace {

// Appends to the caller's list, keeping what it already holds, or raises one nonfatal failure per
// line so the test goes on.
void Hand(const std::vector<std::string>& found, std::vector<std::string>* problems) {
  if (problems) {
    problems->insert(problems->end(), found.begin(), found.end());
    return;
  }
  for (const std::string& line : found) ADD_FAILURE() << line;
}

}  // namespace

::testing::AssertionResult StoreIsSound(const std::string& base,
                                        const StoreCheckOptions& options) {
  std::vector<std::string> problems = CheckStore(base, options);
  if (problems.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  result << "store " << base << " has " << problems.size() << " problem(s):";
  // With two problems, the message reads "store X has 2 problem(s):" followed by two indented
  // lines.
  for (const std::string& line : problems) result << "\n  " << line;
  return result;
}

DataHeaderImage ReadDataHeader(const std::string& base, std::vector<std::string>* problems) {
  std::vector<std::string> found;
  // The header is returned as the checker built it, even when found is not empty.
  DataHeaderImage header = check::ReadDataHeader(base, &found);
  Hand(found, problems);
  return header;
}

KeyHeaderImage ReadKeyHeader(const std::string& base, int key,
                             std::vector<std::string>* problems) {
  std::vector<std::string> found;
  KeyHeaderImage header = check::ReadKeyHeader(base, key, &found);
  Hand(found, problems);
  return header;
}

std::vector<KeyEntry> ReadKeyEntries(const std::string& base, int key,
                                     std::vector<std::string>* problems) {
  std::vector<std::string> found;
  std::vector<KeyEntry> entries = check::ReadKeyEntries(base, key, &found);
  Hand(found, problems);
  return entries;
}

}  // namespace testsupport
