// The store checker (check/store_checker.h) for tests: its names in the
// tests' namespace, an assertion that lists a store's problems, and readers
// that fail the running test when the store they read is damaged.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/store_checker.h"

namespace testsupport {

using check::CheckKeyText;
using check::CheckStore;
using check::CheckStoreFiles;
using check::DataHeaderImage;
using check::KeyEntry;
using check::KeyHeaderImage;
using check::ReadStoreRecord;
using check::ShowKeyText;
using check::StoreCheckOptions;
using check::StoreDataPath;
using check::StoreIndexPath;

// For EXPECT_TRUE(StoreIsSound(dir / "NEWIN", options)): lists the problems
// when there are any.
::testing::AssertionResult StoreIsSound(const std::string& base,
                                        const StoreCheckOptions& options = {});

// The checker's readers; problems go to `problems`, or fail the running
// test when it is null.
DataHeaderImage ReadDataHeader(const std::string& base,
                               std::vector<std::string>* problems = nullptr);
KeyHeaderImage ReadKeyHeader(const std::string& base, int key,
                             std::vector<std::string>* problems = nullptr);
std::vector<KeyEntry> ReadKeyEntries(const std::string& base, int key,
                                     std::vector<std::string>* problems = nullptr);

}  // namespace testsupport
