// Small helpers shared by the PDB tests: buffers of an exact size and a
// private root folder per test case.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "platform/base/testing/temp.h"


namespace fl::pdb::testing {

// A copy of some bytes in a heap block of exactly their size. A vector may
// hold spare capacity behind its last byte; here the byte one past the end
// lies outside the block, so the sanitizer build sees every read of it.
class ExactBlock {
 public:
  explicit ExactBlock(std::span<const uint8_t> bytes)
      : size_(bytes.size()), block_(std::make_unique<uint8_t[]>(bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), block_.get());
  }
  std::span<const uint8_t> Bytes() const { return {block_.get(), size_}; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> block_;
};

// Gives each test case its own FERROLINK_ROOT, removed afterwards.
class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.emplace(); }
  void TearDown() override { root_.reset(); }
  const std::filesystem::path& root() const { return root_->Path(); }

 private:
  std::optional<fl::base::ScopedRoot> root_;
};

}  // namespace fl::pdb::testing
