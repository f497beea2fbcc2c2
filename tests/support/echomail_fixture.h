// Fixtures for the echomail bridge, built by hand from the record formats
// and independently of the suite's own record code.
//
// CONFIG.BB#, 1226 bytes: minFreeSpace (16-bit signed) at 4, node at 52,
// net at 54, zone at 75, point at 82, SEEN-BY switch (byte) at 94,
// mailDirectory (counted, 80) at 214.
// SECTION.BB# record, 74 bytes: areaNumber (16-bit) at 1, areaName
// (counted, 12) at 7, areaTitle (counted, 50) at 20, areaKind at 71,
// externalMark (16-bit) at 72.
// Summary record, 188 bytes: number (16) at 4, area (8) at 6, fromName
// (counted, 35) at 7, toName (counted, 35) at 43, DateStamp at 79, subject
// (counted, 71) at 85, flags (16) at 157, visibility (8) at 159, then the
// 16-bit words origZone, origNode, origNet, origPoint, destZone, destNode,
// destNet, destPoint, cost, replyTo, nextReply from 160 on, textOffset (32)
// at 182, textLength (16) at 186.
// User record, 392 bytes: userName (counted, 35) at 4, lastRead (100 x 16)
// at 172.
// Stored message: 190-byte header (from 36, to 36, subject 72, date 20,
// zero-terminated; then the words timesRead, destNode, origNode, cost,
// origNet, destNet from 164, eight zero bytes at 176, replyTo at 184,
// attribute at 186, nextReply at 188) and the text.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tests/support/e2e.h"

namespace testsupport {

struct ConfigFields {
  int16_t minFreeSpace = 0;
  int16_t zone = 1, net = 234, node = 56, point = 0;
  uint8_t seenBy = 0;
  std::string mailDirectory = "MAIL";
};
Bytes ConfigBytes(const ConfigFields& f);

// A message area record (kind "M"); externalMark 100 for an echo area.
Bytes SectionBytes(const std::string& name, int16_t number, int16_t externalMark,
                   char kind = 'M');

struct SummaryFields {
  uint16_t number = 0;
  uint8_t area = 0;
  std::string fromName = "SYSOP";
  std::string toName = "ALL";
  uint8_t stamp[6] = {30, 7, 14, 5, 1, 90};  // 14:07:30 on 5 Jan 1990
  std::string subject = "Hello";
  uint16_t flags = 0;
  uint8_t visibility = 3;
  int16_t origZone = 0, origNode = 0, origNet = 0, origPoint = 0;
  int16_t destZone = 0, destNode = 0, destNet = 0, destPoint = 0;
  uint16_t cost = 0, replyTo = 0, nextReply = 0;
  uint32_t textOffset = 0;
  uint16_t textLength = 0;
};
Bytes SummaryBytes(const SummaryFields& f);

// Record 0 of summary.dat as a store writes it, with `lastNumberWord` in
// bytes 4-5 (what the importer reads as the last number of an empty base)
// and a filler in the bytes a program must not touch.
Bytes SummaryHeaderBytes(uint16_t lastNumberWord = 0);

Bytes UserBytes(const std::string& name, const std::map<int, uint16_t>& lastRead);
// Record 0 of user.dat.
Bytes UserHeaderBytes();

struct StoredMessage {
  std::string from = "John Public";
  std::string to = "All";
  std::string subject = "Hello";
  std::string date = "12 Dec 89  10:30:00";
  uint16_t timesRead = 0;
  int16_t destNode = 56, origNode = 9, destNet = 234, origNet = 123;
  uint16_t cost = 0, replyTo = 0, attribute = 0, nextReply = 0;
  std::string text = "Hello there\r\n";
};
Bytes StoredMessageHeaderBytes(const StoredMessage& m);
Bytes StoredMessageBytes(const StoredMessage& m);

}  // namespace testsupport
