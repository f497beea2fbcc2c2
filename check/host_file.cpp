/*
 * Opens one regular file for reading without blocking, reads bytes at given offsets, and streams
 * fixed-size records through a single buffer. ReadSome underlies ReadAt and NextRecord, and it
 * records the first read failure in the HostFile. A RecordStream keeps a pointer to its HostFile,
 * so that file must stay open while the stream is read.
 */
#include "check/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace check {

namespace {
constexpr size_t kStreamBuffer = 64 * 1024;
}  // namespace

int OpenHostFile(const std::string& path, HostFile* file) {
  *file = HostFile{};
  // Non-blocking so that a FIFO in the BBS directory cannot hang the check.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    // A FIFO or device is closed again right away, so only regular files stay open.
    return S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  }
  file->fd = fd;
  file->size = static_cast<int64_t>(st.st_size);
  return 0;
}

void CloseHostFile(HostFile* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

size_t ReadSome(HostFile& file, int64_t offset, void* buffer, size_t count) {
  if (file.fd < 0 || offset < 0) return 0;
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // A short read is not the end of the file, so the loop keeps asking for the rest. Only a
    // zero-byte read ends it.
    ssize_t n = pread(file.fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only the first failure is kept, so later failures do not overwrite its cause.
      if (file.readError == 0) file.readError = errno;
      return 0;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool ReadAt(HostFile& file, int64_t offset, void* buffer, size_t count) {
  return ReadSome(file, offset, buffer, count) == count;
}

void StartRecordStream(HostFile& file, size_t recordSize, int64_t first, RecordStream* stream) {
  stream->file = &file;
  stream->recordSize = recordSize;
  stream->next = first;
  // The buffer holds a whole number of records. For example, 65536 / 188 gives 348 records, which
  // is 65424 bytes. A record of 64 KiB or more gets a buffer of exactly one record.
  size_t records = recordSize >= kStreamBuffer ? 1 : kStreamBuffer / recordSize;
  stream->buffer.assign(records * recordSize, 0);
  stream->have = 0;
  stream->used = 0;
  stream->bufferAt = first * static_cast<int64_t>(recordSize);
}

const uint8_t* NextRecord(RecordStream& stream, int64_t* number) {
  if (stream.recordSize == 0) return nullptr;
  if (stream.have - stream.used < stream.recordSize) {
    // bufferAt moves forward only past the bytes already given out. Any unconsumed tail is
    // therefore read again at the front of the new buffer.
    stream.bufferAt += static_cast<int64_t>(stream.used);
    stream.have = ReadSome(*stream.file, stream.bufferAt, stream.buffer.data(),
                           stream.buffer.size());
    stream.used = 0;
    // At the end of the file, or after a read failure (ReadSome returns 0), fewer bytes than one
    // record are left, and the stream ends.
    if (stream.have < stream.recordSize) return nullptr;
  }
  const uint8_t* record = stream.buffer.data() + stream.used;
  stream.used += stream.recordSize;
  *number = stream.next++;
  return record;
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace check
