// VLMDUMP: the records of the BBS's files in readable form, one line per
// record, so that a sysop can see what the maintenance programs did.
//
// Every line starts with the file's name and the record number, so the
// output can be searched with grep; texts are shown in double quotes with
// control bytes, quotes and backslashes written as \xNN.
#pragma once

#include <string>
#include <vector>

namespace dump {

// The layouts VLMDUMP knows, chosen by the file's name.
enum class Layout {
  kUnknown,
  kNewin,      // NEWIN.DAT and its work files
  kSummary,    // summary.dat
  kUser,       // user.dat
  kSection,    // SECTION.BB#
  kConfig,     // CONFIG.BB#
  kNodelist,   // NODELIST.VLM
  kNetlist,    // NETLIST.VLM
  kIndex,      // a store's index file, *.IX
  kCallers,    // LCALR#
};

// The layout of a file from its name (the last component of a path, in any
// letter case).
Layout LayoutOf(const std::string& path);

struct DumpOptions {
  bool withTexts = false;  // summary.dat: each message's text from message.bb#
};

// Writes the lines for one file through the console.  Returns 0, or 1 when
// the file cannot be read or its layout is unknown (a line says so).
int DumpFile(const std::string& path, const DumpOptions& options);

// A text as it is shown: in double quotes, with bytes below 0x20, 0x7F,
// '"' and '\' as \xNN.  Bytes from 0x80 up are code page 437 characters
// and pass through.
std::string Quote(const std::string& text);

}  // namespace dump
