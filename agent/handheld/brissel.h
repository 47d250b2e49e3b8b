// Brissel, the companion application on the handheld, written against the
// simulated handheld's system calls (platform/handheld/os.h).
//
// It answers the agent's requests in the parameter database (launch 18),
// sets an alarm for itself after a HotSync (3), and on that alarm (7), a
// normal launch (0) or launch 52 runs the install run: every transfer
// database the agent left is rebuilt into the database it carries, then
// any stream an interrupted unpack left behind, and the handheld switches
// to the configured start application.
//
// The data side (database file images for quick reads, joining, inflating
// and rebuilding transfer databases) is in brissel_images.h and
// brissel_unpack.h. Brissel keeps nothing between launches.
//
// Promises beyond the handheld's own habits: no loop runs forever (every
// database or stream the install run has tried once is skipped after), and
// a rebuild that fails half-way leaves no database behind it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/handheld/app_registry.h"
#include "platform/handheld/os.h"

namespace fl::agent::brissel {

inline constexpr uint32_t kCreator = handheld::FourCC("TAVZ");
inline constexpr uint16_t kVersion = 12;
// The file name of the library the installed application's mark names.
inline constexpr char kLibraryFile[] = "Brissel.dll";

// The parameter database: found by type and creator.
inline constexpr uint32_t kParamType = handheld::FourCC("DATA");
inline constexpr uint32_t kParamCreator = handheld::FourCC("RU18");
// The logo database of the agent ("FsetLogo").
inline constexpr uint32_t kLogoType = handheld::FourCC("Fset");
// Transfer databases and the streams of an interrupted unpack.
inline constexpr uint32_t kTransferType = handheld::FourCC("DATY");
inline constexpr uint32_t kLeftOverType = handheld::FourCC("DATA");

// 1904-01-01 to 1980-01-01 in seconds.
inline constexpr uint32_t kSeconds1904To1980 = 2398377600u;

class Brissel final : public handheld::Application {
 public:
  // 0, or 1 when the install run stopped on a left-over stream.
  uint32_t PilotMain(handheld::Os& os, uint16_t cmd, void* cmdPBP, uint16_t launchFlags) override;
};

std::unique_ptr<handheld::Application> MakeBrissel();

}  // namespace fl::agent::brissel
