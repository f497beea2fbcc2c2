#include "bbsdata/runerror.h"

#include <cstdlib>
#include <map>

#include "dos/dos.h"

namespace bbs {
namespace {

// File names of the handles the program has open, for the reports.
std::map<int, std::string> handleNames;

}  // namespace

std::string RuntimeErrorLine(int code, const std::string& operation, const std::string& file) {
  std::string line = "Runtime error " + std::to_string(code) + " at " + operation;
  if (!file.empty()) line += " " + file;
  return line + ".";
}

void RuntimeError(int code, const std::string& operation, const std::string& file) {
  dos::WriteLine(RuntimeErrorLine(code, operation, file));
  dos::Flush();
  std::exit(code);
}

void NameHandle(int handle, const std::string& name) { handleNames[handle] = name; }

std::string HandleName(int handle) {
  auto it = handleNames.find(handle);
  return it == handleNames.end() ? std::string() : it->second;
}

int CheckedOpen(const std::string& path, uint8_t mode) {
  int handle = -1;
  int error = dos::Open(path, mode, &handle);
  if (error != dos::kOk) RuntimeError(error, "open", path);
  NameHandle(handle, path);
  return handle;
}

int CheckedCreate(const std::string& path) {
  int handle = -1;
  int error = dos::Create(path, &handle);
  if (error != dos::kOk) RuntimeError(error, "create", path);
  NameHandle(handle, path);
  return handle;
}

int CheckedCreateFresh(const std::string& path) {
  int handle = -1;
  int error = dos::CreateFresh(path, &handle);
  if (error != dos::kOk) RuntimeError(error, "create", path);
  NameHandle(handle, path);
  return handle;
}

size_t CheckedRead(int handle, void* buffer, size_t count) {
  size_t got = 0;
  int error = dos::Read(handle, buffer, count, &got);
  if (error != dos::kOk) RuntimeError(error, "read", HandleName(handle));
  return got;
}

void CheckedReadExact(int handle, void* buffer, size_t count) {
  if (CheckedRead(handle, buffer, count) != count) {
    RuntimeError(kShortRead, "read", HandleName(handle));
  }
}

void CheckedWrite(int handle, const void* buffer, size_t count) {
  size_t wrote = 0;
  int error = dos::Write(handle, buffer, count, &wrote);
  if (error != dos::kOk) RuntimeError(error, "write", HandleName(handle));
  if (wrote != count) RuntimeError(kShortWrite, "write", HandleName(handle));
}

int64_t CheckedSeek(int handle, int64_t offset, int origin) {
  int64_t position = 0;
  int error = dos::Seek(handle, offset, origin, &position);
  if (error != dos::kOk) RuntimeError(error, "seek", HandleName(handle));
  return position;
}

int64_t CheckedFileSize(int handle) {
  int64_t size = 0;
  int error = dos::FileSize(handle, &size);
  if (error != dos::kOk) RuntimeError(error, "size", HandleName(handle));
  return size;
}

void CheckedClose(int handle) {
  std::string name = HandleName(handle);
  handleNames.erase(handle);
  int error = dos::Close(handle);
  if (error != dos::kOk) RuntimeError(error, "close", name);
}

void CheckedRename(const std::string& from, const std::string& to) {
  int error = dos::Rename(from, to);
  if (error != dos::kOk) RuntimeError(error, "rename", from + " to " + to);
}

void CheckedDelete(const std::string& path) {
  int error = dos::Delete(path);
  if (error != dos::kOk) RuntimeError(error, "erase", path);
}

void CheckedMakeDirectory(const std::string& path) {
  int error = dos::MakeDirectory(path);
  if (error != dos::kOk) RuntimeError(error, "mkdir", path);
}

void CheckedChangeDirectory(const std::string& path) {
  int error = dos::ChangeDirectory(path);
  if (error != dos::kOk) RuntimeError(error, "chdir", path);
}

}  // namespace bbs
