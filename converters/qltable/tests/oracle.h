// Running an independent reader from a test: a program from its argument
// vector, its standard output and error captured.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/testing/run_program.h"

namespace fl::converters::qltable::fixture {

struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

inline Output Run(const std::vector<std::string>& argv, const std::filesystem::path& /*scratch*/) {
  base::testing::ProgramOutput r = base::testing::RunProgram(argv);
  return {r.status, std::move(r.out), std::move(r.err)};
}

}  // namespace fl::converters::qltable::fixture
