// Our shared libraries in strict layers, read from the built files (the
// DT_NEEDED entries of their dynamic sections, as the loader reads them):
//
//   libfl_base
//     <- libfl_registry, libfl_pdb, libfl_desktop, libfl_gdi
//     <- libfl_com (registry)              libfl_handheld (pdb)
//     <- libfl_hotsync_admin (com)               |
//     <- libfl_syncsuite (hotsync_admin, handheld)   libfl_syncmgr (handheld)
//     <- libfl_hotsync (syncsuite, syncmgr, desktop)
//     <- libfl_dbf (base)                    the dBase codec
//     <- libfl_jet (com, dbf)                the database engine
//
// A library may need only what lies below it; nothing runs back up. The
// simulated handheld and everything drawn above it is the simulator side:
// the control and utility libraries a host loads reach none of it, so
// loading a control never loads the simulator.
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/paths.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBin = FL_BIN_DIR;

// The drawing above: each library with the libraries drawn right below it.
// A new library of ours gets its line here.
const std::map<std::string, std::vector<std::string>> kDrawing = {
    {"libfl_base.so", {}},
    {"libfl_collation.so", {}},
    {"libfl_registry.so", {"libfl_base.so"}},
    {"libfl_pdb.so", {"libfl_base.so"}},
    {"libfl_desktop.so", {"libfl_base.so"}},
    {"libfl_gdi.so", {"libfl_base.so"}},
    {"libfl_com.so", {"libfl_registry.so"}},
    {"libfl_handheld.so", {"libfl_pdb.so"}},
    {"libfl_hotsync_admin.so", {"libfl_com.so"}},
    {"libfl_syncsuite.so", {"libfl_hotsync_admin.so", "libfl_handheld.so"}},
    {"libfl_syncmgr.so", {"libfl_handheld.so"}},
    {"libfl_hotsync.so", {"libfl_syncsuite.so", "libfl_syncmgr.so", "libfl_desktop.so"}},
    {"libfl_dbf.so", {"libfl_base.so"}},
    {"libfl_jet.so", {"libfl_com.so", "libfl_dbf.so"}},
};
const std::string kSimulator = "libfl_handheld.so";

// The programs and libraries the product builds, from which the walk starts.
const std::vector<std::string> kProducts = {
    "Kestramil.dll", "QletUt40.dll", "FerrolinkCom.dll", "FerrolinkExe.exe", "hotsync",
    "ferrohost",     "palmdev",      "flreg",            "pdbtool",
    "BrisselX.dll",  "Brannoc.exe",  "FerrolinkPrefs.dll", "Dralven.dll", "fltable", "flconvert",
    "Brissel.dll", "Veltrane.dll", "QletCn40.dll", "Sync20.dll", "HsLog20.dll"};
// The control and utility libraries a host program or a conduit loads
// beside its own code (every control library gets its line here).
const std::vector<std::string> kDesktopLibraries = {"Kestramil.dll", "Veltrane.dll", "QletUt40.dll", "QletCn40.dll",
                                                    "Dralven.dll"};

bool IsOurs(const std::string& name) { return name.rfind("libfl_", 0) == 0; }

// The DT_NEEDED entries of a 64-bit ELF file of this machine, bounds-checked.
std::vector<std::string> NeededOf(const fs::path& file) {
  std::vector<std::string> out;
  const std::vector<uint8_t> b = fl::base::ReadWholeFile(file);
  auto in = [&](uint64_t off, uint64_t len) { return off <= b.size() && len <= b.size() - off; };
  Elf64_Ehdr eh;
  if (!in(0, sizeof eh)) {
    ADD_FAILURE() << file << ": too short for an ELF file";
    return out;
  }
  std::memcpy(&eh, b.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr)) {
    ADD_FAILURE() << file << ": not a 64-bit ELF file";
    return out;
  }
  auto section = [&](uint64_t i, Elf64_Shdr& sh) {
    if (i >= eh.e_shnum || !in(eh.e_shoff + i * sizeof sh, sizeof sh)) return false;
    std::memcpy(&sh, b.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
    return true;
  };
  for (uint64_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr dyn, str;
    if (!section(i, dyn) || dyn.sh_type != SHT_DYNAMIC) continue;
    if (!section(dyn.sh_link, str) || !in(dyn.sh_offset, dyn.sh_size) || !in(str.sh_offset, str.sh_size)) {
      ADD_FAILURE() << file << ": a dynamic section outside the file";
      return out;
    }
    for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= dyn.sh_size; off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, b.data() + dyn.sh_offset + off, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag != DT_NEEDED) continue;
      const char* s = reinterpret_cast<const char*>(b.data() + str.sh_offset);
      const size_t len = d.d_un.d_val < str.sh_size ? strnlen(s + d.d_un.d_val, str.sh_size - d.d_un.d_val)
                                                     : str.sh_size;
      if (d.d_un.d_val >= str.sh_size || d.d_un.d_val + len == str.sh_size) {
        ADD_FAILURE() << file << ": a needed name outside its string table";
        continue;
      }
      out.emplace_back(s + d.d_un.d_val, len);
    }
  }
  return out;
}

// Every library of ours that loading `file` loads, through any chain.
std::set<std::string> OursReachedFrom(const std::string& file) {
  std::set<std::string> seen;
  std::vector<std::string> todo = {file};
  while (!todo.empty()) {
    const std::string next = todo.back();
    todo.pop_back();
    if (!fs::exists(kBin / next)) {
      ADD_FAILURE() << next << " (needed on the way from " << file << ") is not in " << kBin;
      continue;
    }
    for (const std::string& name : NeededOf(kBin / next))
      if (IsOurs(name) && seen.insert(name).second) todo.push_back(name);
  }
  return seen;
}

// The libraries drawn below a library, at any depth.
std::set<std::string> Below(const std::string& lib) {
  std::set<std::string> out;
  std::vector<std::string> todo = {lib};
  while (!todo.empty()) {
    const auto it = kDrawing.find(todo.back());
    todo.pop_back();
    if (it == kDrawing.end()) continue;
    for (const std::string& under : it->second)
      if (out.insert(under).second) todo.push_back(under);
  }
  return out;
}

TEST(LibraryLayersTest, NoLibraryNeedsOneThatIsNotDrawnBelowIt) {
  std::set<std::string> ours;
  for (const std::string& product : kProducts) {
    const auto reached = OursReachedFrom(product);
    ours.insert(reached.begin(), reached.end());
  }
  ASSERT_TRUE(ours.count("libfl_base.so")) << "the walk found none of our libraries";
  for (const std::string& lib : ours) {
    ASSERT_TRUE(kDrawing.count(lib)) << lib << " is not drawn: give it its line in kDrawing";
    const auto below = Below(lib);
    for (const std::string& name : NeededOf(kBin / lib)) {
      if (!IsOurs(name)) continue;
      EXPECT_TRUE(below.count(name)) << lib << " needs " << name << ", not drawn below it";
    }
  }
}

TEST(LibraryLayersTest, DesktopLibrariesReachNoSimulator) {
  // The simulator side: the handheld and every library drawn above it.
  std::set<std::string> simulator = {kSimulator};
  for (const auto& [lib, under] : kDrawing)
    if (Below(lib).count(kSimulator)) simulator.insert(lib);
  ASSERT_TRUE(simulator.count("libfl_syncsuite.so") && simulator.count("libfl_hotsync.so"));

  for (const std::string& dll : kDesktopLibraries) {
    const auto reached = OursReachedFrom(dll);
    EXPECT_TRUE(reached.count("libfl_base.so")) << dll << ": the walk found none of our libraries";
    for (const std::string& lib : reached)
      EXPECT_FALSE(simulator.count(lib) || lib.rfind("libfl_handheld", 0) == 0) << dll << " loads " << lib;
  }
  // The HotSync runner does reach it: the walk sees what it looks for.
  EXPECT_TRUE(OursReachedFrom("hotsync").count(kSimulator));
}

}  // namespace
