// The bytes of a database file as the PDB readers of the converters take
// them: from memory (a whole image, as the fuzz targets and tests hand it
// in) or from a file read piece by piece, so that converting a large file
// holds a few of its pieces in memory, never the whole file.
//
// What it promises: a read never reaches outside the file; a range that
// runs past the end gives only the bytes that are there. A file's pieces
// come through one buffer that moves forward with the reads, so reading the
// records of a file front to back costs one system call per buffer, not one
// per record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace fl::converters {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // The bytes from `offset`, at most `size` of them (fewer at the end; none
  // past it). The span is valid until the next Read.
  virtual std::span<const uint8_t> Read(uint64_t offset, size_t size) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  std::span<const uint8_t> Read(uint64_t offset, size_t size) override;

 private:
  std::span<const uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  // Opens the file for reading; throws base::SystemError when it cannot be
  // read (the text names the cause, not the path).
  explicit FileSource(const std::filesystem::path& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t Size() const override { return size_; }
  // Throws base::SystemError when the file cannot be read.
  std::span<const uint8_t> Read(uint64_t offset, size_t size) override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<uint8_t> buffer_;
  uint64_t bufferStart_ = 0;
  size_t bufferSize_ = 0;
};

}  // namespace fl::converters
