// A NEWIN store made through the record store library, as the converter
// leaves one: NEWIN.DAT with its header and the records in the order given,
// NEWIN.IX with every record keyed by its file name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace testsupport {

// Creates the store in directory `dir` (replacing one that is there) from
// 162-byte records; the records numbered in `deleted` (from 1) are then
// deleted, key and record, so their storeLink chains the free records.
// Runs the engine in a child process so that neither its global state nor
// the current directory of the test changes; fails the test when a store
// operation fails.
void MakeNewinStore(const std::string& dir, const std::vector<Bytes>& records,
                    const std::vector<int32_t>& deleted = {});

}  // namespace testsupport
