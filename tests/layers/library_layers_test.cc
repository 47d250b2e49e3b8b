// Our programs and libraries in strict layers, read from the built files (the
// DT_NEEDED entries of their dynamic sections, as the loader reads them):
//
//   libfl_base                                   paths, text, clock, loader
//     <- libfl_registry (SQLite)  libfl_pdb  libfl_desktop  libfl_dbf
//        libfl_gdi  libfl_collation (ICU; opened, not linked)
//          <- libfl_gdi_codecs (giflib, libjpeg: loaded beside libfl_gdi
//             at the first GIF or JPEG, never needed at a program's start)
//     <- libfl_com (registry)              libfl_handheld (pdb)
//     <- libfl_hotsync_admin (com)               |
//     <- libfl_syncsuite (hotsync_admin, handheld)   libfl_syncmgr (handheld)
//     <- libfl_hotsync (syncsuite, syncmgr, desktop)
//     <- libfl_jet (com, dbf; SQLite, libmdb)
//
// Each library is built from the files of one folder (libfl_hotsync_admin
// from platform/hotsync_admin, libfl_hotsync from platform/hotsync), so the
// folders a maintainer reads are the layers drawn here;
// source_layers_test.cc reads the same cut from the includes.
//
// kAllowed below is that drawing as a table: every file of ours, library or
// product, with what it may need directly (a line holds what the file
// links; the normal build's linker drops a link nothing uses, the sanitizer
// build keeps it): files of ours (and with them all
// that is drawn below them) and outside libraries of its own. Nothing runs
// back up, an outside library is the need of the one file that wraps it
// (ICU of the collation, giflib and libjpeg of the GIF and JPEG decoders), and the
// simulated handheld and everything drawn above it stay out of the control
// and utility libraries a host loads. A file that gains a need its line does
// not allow fails here; widen the line only where the layering allows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/flinstall/install.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBin = FL_BIN_DIR;

struct Allowed {
  // Files of ours right below this one.
  std::vector<std::string> below = {};
  // Outside libraries it may need itself, by the start of their file names.
  std::vector<std::string> outside = {};
};

const std::map<std::string, Allowed> kAllowed = {
    // The libraries of the platform.
    {"libfl_base.so", {}},
    {"libfl_collation.so", {{}, {"libicui18n.", "libicuuc."}}},
    {"libfl_registry.so", {{"libfl_base.so"}, {"libsqlite3."}}},
    {"libfl_pdb.so", {{"libfl_base.so"}}},
    {"libfl_desktop.so", {{"libfl_base.so"}}},
    {"libfl_gdi.so", {{"libfl_base.so"}}},
    // The GIF and JPEG decoders, which libfl_gdi.so loads beside itself at
    // the first GIF or JPEG: no program needs them directly.
    {"libfl_gdi_codecs.so", {{"libfl_gdi.so"}, {"libgif.", "libjpeg."}}},
    {"libfl_dbf.so", {{"libfl_base.so"}}},
    {"libfl_com.so", {{"libfl_registry.so"}}},
    {"libfl_handheld.so", {{"libfl_pdb.so"}}},
    {"libfl_hotsync_admin.so", {{"libfl_com.so"}}},
    {"libfl_syncsuite.so", {{"libfl_hotsync_admin.so", "libfl_handheld.so"}}},
    {"libfl_syncmgr.so", {{"libfl_handheld.so"}}},
    {"libfl_hotsync.so", {{"libfl_syncsuite.so", "libfl_syncmgr.so", "libfl_desktop.so"}}},
    {"libfl_jet.so", {{"libfl_com.so", "libfl_dbf.so"}, {"libsqlite3.", "libmdb.", "libglib-2.0."}}},
    // The product's files. The agent alone orders texts as the desktop's
    // lists do (the handheld's directory): libfl_base opens the collation
    // for it at its first sort, so neither of its files needs it.
    {"FerrolinkExe.exe", {{"libfl_hotsync.so"}}},
    {"FerrolinkCom.dll", {{"libfl_hotsync.so"}}},
    {"Kestramil.dll", {{"libfl_jet.so", "libfl_hotsync_admin.so", "libfl_desktop.so", "libfl_gdi.so", "libfl_pdb.so"}}},
    {"Veltrane.dll", {{"libfl_jet.so", "libfl_hotsync_admin.so", "libfl_desktop.so", "libfl_gdi.so", "libfl_pdb.so"}}},
    {"QletUt40.dll", {{"libfl_hotsync_admin.so", "libfl_desktop.so"}}},
    // The forms engine's conduit measures its menus with the menu font's
    // table of libfl_base: no picture reader.
    {"QletCn40.dll", {{"QletUt40.dll", "libfl_desktop.so", "libfl_pdb.so"}}},
    {"Sync20.dll", {{"libfl_syncmgr.so"}}},
    {"HsLog20.dll", {{"libfl_syncmgr.so"}}},
    {"Cmds21.dll", {}},
    {"Cmds20.dll", {}},
    {"Dralven.dll", {{"libfl_jet.so"}}},
    // The companion runs in the simulated handheld: it calls only the
    // handheld's interface (the sanitizer build keeps the link to it).
    {"Brissel.dll", {{"libfl_handheld.so"}, {"libz."}}},
    {"BrisselX.dll", {{"libfl_pdb.so"}, {"libz."}}},
    {"Brannoc.exe", {{"libfl_com.so"}}},
    {"FerrolinkPrefs.dll", {{"libfl_com.so"}}},
    {"hotsync", {{"libfl_hotsync.so"}}},
    {"palmdev", {{"libfl_handheld.so"}}},
    {"flreg", {{"libfl_registry.so"}}},
    {"pdbtool", {{"libfl_pdb.so"}}},
    {"ferrohost", {{"libfl_com.so", "libfl_desktop.so"}}},
    {"fltable", {{"libfl_jet.so"}}},
    {"flconvert", {{"libfl_jet.so", "libfl_pdb.so"}}},
    {"qlqueue", {{"libfl_base.so"}}},
    {"qlapp", {{"libfl_pdb.so"}}},
    {"flpad",
     {{"libfl_jet.so", "libfl_hotsync_admin.so", "libfl_desktop.so", "libfl_gdi.so", "libfl_pdb.so"},
      {"libpng16.", "libcpp-httplib.", "libz."}}},
    {"TabrelDBF.dll", {{"libfl_dbf.so"}}},
    {"TabrelMDB.dll", {{"libfl_jet.so"}}},
    {"Qddi_PalmDB.dll", {{"libfl_pdb.so", "libfl_gdi.so", "libfl_registry.so"}}},
    {"QLDither.dll", {}},
};

// The C and C++ runtime every file may need, and the sanitizers' in the
// sanitizer build.
const std::vector<std::string> kRuntime = {"libc.",    "libm.",    "libstdc++.", "libgcc_s.",
                                           "ld-linux-", "libasan.", "libubsan."};

// The simulated handheld: it and every file drawn above it are the
// simulator side.
const std::string kSimulator = "libfl_handheld.so";
// The control and utility libraries a host program or a conduit loads beside
// its own code, which must reach no simulator.
const std::vector<std::string> kDesktopLibraries = {"Kestramil.dll", "Veltrane.dll", "QletUt40.dll",
                                                    "QletCn40.dll", "Dralven.dll"};

bool StartsWithAny(const std::string& name, const std::vector<std::string>& starts) {
  for (const std::string& s : starts)
    if (name.rfind(s, 0) == 0) return true;
  return false;
}

// A file the build made: one of ours.
bool IsOurs(const std::string& name) { return kAllowed.count(name) != 0 || name.rfind("libfl_", 0) == 0; }

std::vector<std::string> NeedsOf(const std::string& file) {
  return fl::flinstall::NeededLibraries(kBin / file);
}

// Every file of ours that loading `file` loads, through any chain, itself
// included: what it needs, and what a library of ours loads beside itself
// when it first needs it (the install step lays both out).
std::set<std::string> OursReachedFrom(const std::string& file) {
  std::set<std::string> seen = {file};
  std::vector<std::string> todo = {file};
  while (!todo.empty()) {
    const std::string next = todo.back();
    todo.pop_back();
    if (!fs::exists(kBin / next)) {
      ADD_FAILURE() << next << " (needed on the way from " << file << ") is not in " << kBin;
      continue;
    }
    for (const std::string& name : NeedsOf(next))
      if (IsOurs(name) && seen.insert(name).second) todo.push_back(name);
    for (const std::string& name : fl::flinstall::LibrariesLoadedBeside(next))
      if (seen.insert(name).second) todo.push_back(name);
  }
  return seen;
}

// Every library a program or library needs at its start, of ours and from
// outside, through any chain of DT_NEEDED entries of our files: what a host
// loads with it before it calls anything.
std::set<std::string> LoadedAtStart(const std::string& file) {
  std::set<std::string> seen = {file};
  std::vector<std::string> todo = {file};
  while (!todo.empty()) {
    const std::string next = todo.back();
    todo.pop_back();
    if (!IsOurs(next)) continue;
    for (const std::string& name : NeedsOf(next))
      if (seen.insert(name).second) todo.push_back(name);
  }
  return seen;
}

// The files of ours drawn below a file, at any depth.
std::set<std::string> Below(const std::string& file) {
  std::set<std::string> out;
  std::vector<std::string> todo = {file};
  while (!todo.empty()) {
    const auto it = kAllowed.find(todo.back());
    todo.pop_back();
    if (it == kAllowed.end()) continue;
    for (const std::string& under : it->second.below)
      if (out.insert(under).second) todo.push_back(under);
  }
  return out;
}

// Every file of the product (as the install step lays it out) and all it
// loads of ours.
std::set<std::string> EveryFileOfOurs() {
  std::set<std::string> ours;
  for (const auto& product : fl::flinstall::ProductFiles()) {
    const auto reached = OursReachedFrom(product.name);
    ours.insert(reached.begin(), reached.end());
  }
  return ours;
}

TEST(LibraryLayersTest, EveryFileNeedsOnlyWhatItsLayerAllows) {
  const std::set<std::string> ours = EveryFileOfOurs();
  ASSERT_TRUE(ours.count("libfl_base.so")) << "the walk found none of our libraries";
  for (const std::string& file : ours) {
    const auto line = kAllowed.find(file);
    ASSERT_NE(line, kAllowed.end()) << file << " has no line in kAllowed: give it one";
    const auto below = Below(file);
    for (const std::string& name : NeedsOf(file)) {
      if (IsOurs(name)) {
        EXPECT_TRUE(below.count(name)) << file << " needs " << name << ", which is not drawn below it";
      } else {
        EXPECT_TRUE(StartsWithAny(name, line->second.outside) || StartsWithAny(name, kRuntime))
            << file << " needs the outside library " << name << ", which its line does not allow";
      }
    }
  }
  // A line no file of the product reaches any more is stale.
  for (const auto& [file, allowed] : kAllowed) EXPECT_TRUE(ours.count(file)) << file << ": no such file of ours";
}

TEST(LibraryLayersTest, DesktopLibrariesReachNoSimulator) {
  std::set<std::string> simulator = {kSimulator};
  for (const auto& [file, allowed] : kAllowed)
    if (Below(file).count(kSimulator)) simulator.insert(file);
  ASSERT_TRUE(simulator.count("libfl_syncsuite.so") && simulator.count("libfl_hotsync.so"));

  for (const std::string& dll : kDesktopLibraries) {
    const auto reached = OursReachedFrom(dll);
    EXPECT_TRUE(reached.count("libfl_base.so")) << dll << ": the walk found none of our libraries";
    for (const std::string& lib : reached) EXPECT_FALSE(simulator.count(lib)) << dll << " loads " << lib;
  }
  // The HotSync runner does reach it: the walk sees what it looks for.
  EXPECT_TRUE(OursReachedFrom("hotsync").count(kSimulator));
}

TEST(LibraryLayersTest, ControlLibrariesLoadNoPictureDecoderAtStart) {
  // A host that places only a sync control reads no GIF or JPEG: giflib and
  // libjpeg come with libfl_gdi_codecs.so, at the first picture of the kind.
  for (const std::string dll : {"Kestramil.dll", "Veltrane.dll", "Qddi_PalmDB.dll"}) {
    const std::set<std::string> loaded = LoadedAtStart(dll);
    EXPECT_TRUE(loaded.count("libfl_gdi.so")) << dll << ": the walk found no picture reader";
    for (const std::string& name : loaded) {
      EXPECT_FALSE(StartsWithAny(name, {"libgif.", "libjpeg.", "libfl_gdi_codecs."})) << dll << " loads " << name;
    }
  }
}

TEST(LibraryLayersTest, NoProgramLoadsICUAtItsStart) {
  // ICU costs a program's start several milliseconds (twenty on a loaded
  // machine): only the collation library needs it, and no file of the
  // product loads that library at its start (libfl_base opens it at the
  // first sort).
  for (const auto& product : fl::flinstall::ProductFiles()) {
    bool icu = false;
    const std::set<std::string> reached = OursReachedFrom(product.name);
    for (const std::string& file : reached)
      for (const std::string& name : NeedsOf(file)) icu = icu || name.rfind("libicu", 0) == 0;
    const std::string name = product.name;
    EXPECT_EQ(icu, name == "libfl_collation.so") << name;
    if (name != "libfl_collation.so") {
      EXPECT_FALSE(reached.count("libfl_collation.so")) << name;
    }
  }
}

}  // namespace
