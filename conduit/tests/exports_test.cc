// The conduit library's entry points, loaded by path as HotSync loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/base/loader.h"

namespace {

// The library is opened by path from the build's bin folder, as HotSync opens it. Each test opens
// its own Library, so no state carries over between tests.
const std::filesystem::path kConduit = std::filesystem::path(FL_BIN_DIR) / "QletCn40.dll";

// Missing name, version or info functions fail the test through RequireFunction. The other four
// entry points only have to resolve as symbols.
TEST(ConduitExportsTest, NameVersionAndInfoAnswerAsHotSyncExpects) {
  fl::base::Library lib(kConduit);
  auto* name = lib.RequireFunction<int32_t(char*, uint16_t)>("GetConduitName");
  auto* version = lib.RequireFunction<uint32_t()>("GetConduitVersion");
  auto* info = lib.RequireFunction<int32_t(int32_t, void*, void*, uint32_t*)>("GetConduitInfo");
  for (const char* e : {"OpenConduit", "ConfigureConduit", "PdbFileWriteDocument", "PdbFileWriteTable"}) {
    EXPECT_NE(lib.Symbol(e), nullptr) << e;
  }
  EXPECT_EQ(version(), 0x101u);

  char buf[32];
  std::memset(buf, 'x', sizeof buf);
  // With size 5 the name is cut to "Quil" and ended with a terminator inside those 5 bytes. buf[5]
  // stays 'x', which shows that nothing is written past the given size. Size 0 still returns 0.
  EXPECT_EQ(name(buf, 5), 0);
  EXPECT_EQ(std::string(buf, 5), std::string("Quil\0", 5));
  EXPECT_EQ(buf[5], 'x');  // nothing past the size
  EXPECT_EQ(name(buf, 0), 0);

  struct Case {
    int32_t kind;
    uint32_t size;
    bool withInput;
    int32_t result;
    std::string text;  // kind 0: the name written
  };
  // Kind 0 succeeds only with size 19 and an input pointer; 18, 5 or no input give 0x1073. Kind 1
  // needs 4 bytes and writes 0x600, while 3 bytes give 0x1073. Kind 2 gives 0x1070 even with 4
  // bytes and input.
  const std::vector<Case> cases = {
      {0, 18, true, 0x1073, ""},        {0, 19, true, 0, "Quillet EE"}, {0, 5, true, 0x1073, ""},
      {0, 19, false, 0x1073, ""},       {1, 4, true, 0, ""},            {1, 3, true, 0x1073, ""},
      {2, 4, true, 0x1070, ""},
  };
  for (const auto& c : cases) {
    char out[64] = {};
    uint8_t in[8] = {};
    uint32_t size = c.size;
    EXPECT_EQ(info(c.kind, c.withInput ? in : nullptr, out, &size), c.result) << c.kind << " " << c.size;
    if (c.kind == 0 && c.result == 0) {
      EXPECT_STREQ(out, c.text.c_str());
    }
    if (c.kind == 1 && c.result == 0) {
      uint32_t v = 0;
      std::memcpy(&v, out, sizeof v);
      EXPECT_EQ(v, 0x600u);
    }
  }
}

TEST(ConduitExportsTest, ConfigureFillsThePreferenceRecordWithoutADialog) {
  fl::base::Library lib(kConduit);
  auto* configure = lib.RequireFunction<int32_t(uint8_t*)>("ConfigureConduit");
  // The record is filled with 0xEE, and b starts at -1, so any field ConfigureConduit leaves
  // unwritten would not read as 1 and 0.
  std::vector<uint8_t> pref(1024, 0xEE);
  EXPECT_EQ(configure(pref.data()), 0);
  int32_t a = 0, b = -1;
  std::memcpy(&a, pref.data() + 516, 4);
  std::memcpy(&b, pref.data() + 520, 4);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
}

}  // namespace
