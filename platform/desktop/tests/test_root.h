// Every test case runs in a root folder of its own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/testing/temp.h"


namespace fl::desktop::testing {

// Every test case runs in a root folder of its own.
using TempRoot = fl::base::ScopedRoot;

}  // namespace fl::desktop::testing
