// Helpers of the engine's tests: running an outside reader (sqlite3,
// mdb-export) from an argument vector and catching Jet's error numbers.
#pragma once

#include <string>
#include <vector>

#include "platform/base/testing/run_program.h"
#include "platform/com/com_error.h"

namespace fl::jet::testing {

// Runs a program found on PATH; stdout and stderr captured.
using Outcome = base::testing::ProgramOutput;
using base::testing::RunProgram;

// The Jet error number a call raises; 0 when it raises nothing.
template <class F>
int32_t ErrorOf(F&& f) {
  try {
    f();
  } catch (const fl::com::ComError& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace fl::jet::testing
