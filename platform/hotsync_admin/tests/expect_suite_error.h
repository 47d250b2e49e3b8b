// The check the Sync Suite tests make of a call that must fail: it raises
// the Suite error of the expected number, with a description.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/hotsync_admin/suite_error.h"

namespace fl::syncsuite {

// `what` names the call in a failure.
template <class F>
void ExpectSuiteError(int32_t number, F&& f, const char* what) {
  try {
    f();
    ADD_FAILURE() << what << ": no error";
  } catch (const SuiteError& e) {
    EXPECT_EQ(e.Number(), number) << what << ": " << e.Description();
    EXPECT_NE(e.Number(), 0);
    EXPECT_FALSE(e.Description().empty());
  }
}

}  // namespace fl::syncsuite
