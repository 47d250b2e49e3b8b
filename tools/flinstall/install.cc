#include "tools/flinstall/install.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <span>

#include "platform/base/atomic_file.h"
#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/win_error.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_error.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/registry/keys.h"

namespace fl::flinstall {
namespace {

namespace fs = std::filesystem;

// The product's files by the folder that receives them. Each deliverable adds
// its line when it is built (the forms-engine folder's Bin/QDDI/ and Bin/
// take the table converter plug-in and QLDither.dll).
const std::vector<ProductFile> kProductFiles = {
    // The sync agent, its class library, the sync control and the forms
    // engine's utility library.
    {Folder::kSystem, "FerrolinkExe.exe"},
    {Folder::kSystem, "FerrolinkCom.dll"},
    // The desktop's word sort, which libfl_base opens beside itself when the
    // agent first sorts (no file needs it, so none brings it along).
    {Folder::kSystem, "libfl_collation.so"},
    {Folder::kSystem, "Kestramil.dll"},
    {Folder::kSystem, "Veltrane.dll"},
    {Folder::kSystem, "QletUt40.dll"},
    // The forms engine's HotSync conduit, registered as a C conduit.
    {Folder::kSystem, "QletCn40.dll"},
    // The Sync Manager and HotSync log libraries C conduits bind from
    // HotSync Manager's folder, and HotSync's command libraries.
    {Folder::kHotSyncManager, "Sync20.dll"},
    {Folder::kHotSyncManager, "HsLog20.dll"},
    {Folder::kHotSyncManager, "Cmds21.dll"},
    {Folder::kHotSyncManager, "Cmds20.dll"},
    // The Access bridge control's class library.
    {Folder::kSystem, "Dralven.dll"},
    // The companion application on the handheld: the library an installed
    // Brissel's mark names.
    {Folder::kSystem, "Brissel.dll"},
    // The outside programs the sync product calls: the compression library,
    // the settings program and its settings conduit's class library.
    {Folder::kSystem, "BrisselX.dll"},
    {Folder::kSystem, "Brannoc.exe"},
    {Folder::kSystem, "FerrolinkPrefs.dll"},
    // The programs a user runs.
    {Folder::kSystem, "hotsync"},
    {Folder::kSystem, "palmdev"},
    {Folder::kSystem, "flreg"},
    {Folder::kSystem, "pdbtool"},
    {Folder::kSystem, "ferrohost"},
    {Folder::kSystem, "fltable"},
    {Folder::kSystem, "flconvert"},
    {Folder::kSystem, "qlqueue"},
    {Folder::kSystem, "qlapp"},
    {Folder::kSystem, "flpad"},
    // The desktop-database plug-ins, where the forms engine's conduit looks
    // for them: Bin/QLDDB/Tabrel + the table's extension + ".dll".
    {Folder::kFormsEngineQlddb, "TabrelDBF.dll"},
    {Folder::kFormsEngineQlddb, "TabrelMDB.dll"},
    // The device-data plug-in, where the conduit looks for it, and the
    // bitmap plug-in it binds from the forms engine's Bin/.
    {Folder::kFormsEngineQddi, "Qddi_PalmDB.dll"},
    {Folder::kFormsEngineBin, "QLDither.dll"},
};

fs::path FolderPath(Folder folder) {
  switch (folder) {
    case Folder::kSystem:
    case Folder::kHotSyncManager:
      return base::SystemFolder();
    case Folder::kFormsEngineQlddb:
      return FormsEngineFolder() / "Bin" / "QLDDB";
    case Folder::kFormsEngineQddi:
      return FormsEngineFolder() / "Bin" / "QDDI";
    case Folder::kFormsEngineBin:
      return FormsEngineFolder() / "Bin";
  }
  return base::SystemFolder();
}

[[noreturn]] void Fail(const fs::path& file, int errnum) {
  throw InstallError(file, std::strerror(errnum));
}

// Creates a folder and its missing parents, each private (0700) as every
// folder the project makes.
void MakeFolders(const fs::path& path) {
  fs::path at;
  for (const fs::path& part : path) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) Fail(at, errno);
  }
}

[[noreturn]] void FailRegistry(const std::string& key, const registry::Status& status) {
  throw InstallError(base::RegistryStorePath(), "HKEY_LOCAL_MACHINE\\" + key + ": " + status.text);
}

// A file mapped read-only for as long as this lives.
class Mapped {
 public:
  explicit Mapped(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(file, errno);
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (!S_ISREG(st.st_mode)) {
      err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (st.st_size > 0) {
      const auto size = static_cast<std::size_t>(st.st_size);
      void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (at == MAP_FAILED) {
        err = errno;
      } else {
        bytes_ = std::span<const uint8_t>(static_cast<const uint8_t*>(at), size);
      }
    }
    ::close(fd);
    if (err != 0) Fail(file, err);
  }
  ~Mapped() {
    if (!bytes_.empty()) ::munmap(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  std::span<const uint8_t> Bytes() const { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
};

// A field of `T` at `offset` of the file, bounds-checked.
template <typename T>
T At(std::span<const uint8_t> bytes, uint64_t offset, const fs::path& file) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    throw InstallError(file, "not a whole ELF file");
  }
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Copies one file whole under a temporary name in the target's folder and
// renames it into place, keeping the source's permission bits.
void Copy(const fs::path& source, const fs::path& target) {
  try {
    base::AtomicFile out(target);
    std::error_code ec;
    // Bytes and permission bits, copied by the kernel into the temporary.
    fs::copy_file(source, out.TempPath(), fs::copy_options::overwrite_existing, ec);
    if (ec) Fail(ec.value() == ENOENT || ec.value() == EISDIR ? source : target, ec.value());
    out.Commit();
  } catch (const base::SystemError& e) {
    Fail(target, e.Errno());
  }
}

}  // namespace

const std::vector<ProductFile>& ProductFiles() { return kProductFiles; }

fs::path FormsEngineFolder() {
  using registry::Hive;
  using registry::Key;
  using registry::Value;
  auto version = Key::Create(Hive::kLocalMachine, kFormsEngineVersionKey);
  if (!version.ok()) FailRegistry(kFormsEngineVersionKey, version.status());
  auto keyName = version->QueryText("Keyname");
  std::string name = keyName.ok() ? *keyName : "";
  if (name.empty()) {
    name = kFormsEngineDefaultKeyName;
    if (auto s = version->SetValue("Keyname", Value::Text(name)); !s.ok()) FailRegistry(kFormsEngineVersionKey, s);
  }
  const std::string productPath = std::string(kFormsEngineProductKey) + "\\" + name;
  auto product = Key::Create(Hive::kLocalMachine, productPath);
  if (!product.ok()) FailRegistry(productPath, product.status());
  auto folderText = product->QueryText("Path");
  std::string folder = folderText.ok() ? *folderText : "";
  if (folder.empty()) {
    folder = (base::RootFolder() / "quillet").string() + "/";
    if (auto s = product->SetValue("Path", Value::Text(folder)); !s.ok()) FailRegistry(productPath, s);
  }
  const fs::path path(base::ToSlashes(folder));
  MakeFolders(path);
  return path;
}

std::vector<std::string> NeededLibraries(const fs::path& file) {
  const Mapped mapped(file);
  const std::span<const uint8_t> bytes = mapped.Bytes();
  if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return {};
  const auto header = At<Elf64_Ehdr>(bytes, 0, file);
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    throw InstallError(file, "not a 64-bit little-endian ELF file");
  }
  // Every table must lie inside the file.
  auto inside = [&](uint64_t offset, uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  };
  const uint64_t tableSize = uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
  if (header.e_shnum != 0 &&
      (header.e_shentsize != sizeof(Elf64_Shdr) || !inside(header.e_shoff, tableSize))) {
    throw InstallError(file, "not a whole ELF file");
  }
  auto section = [&](uint64_t index) {
    return At<Elf64_Shdr>(bytes, header.e_shoff + index * sizeof(Elf64_Shdr), file);
  };
  std::vector<std::string> needed;
  for (uint64_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr dynamic = section(i);
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    if (dynamic.sh_link >= header.e_shnum) throw InstallError(file, "not a whole ELF file");
    const Elf64_Shdr strings = section(dynamic.sh_link);
    if (!inside(dynamic.sh_offset, dynamic.sh_size) ||
        !inside(strings.sh_offset, strings.sh_size)) {
      throw InstallError(file, "not a whole ELF file");
    }
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
      const auto entry = At<Elf64_Dyn>(bytes, dynamic.sh_offset + at, file);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED) continue;
      const uint64_t start = entry.d_un.d_val;
      const auto* first = bytes.data() + strings.sh_offset;
      uint64_t end = start;
      while (end < strings.sh_size && first[end] != 0) ++end;
      if (end >= strings.sh_size) throw InstallError(file, "not a whole ELF file");
      needed.emplace_back(reinterpret_cast<const char*>(first + start), end - start);
    }
  }
  return needed;
}

std::vector<std::string> LibrariesLoadedBeside(const std::string& library) {
  if (library == "libfl_gdi.so") return {"libfl_gdi_codecs.so"};
  return {};
}

std::vector<fs::path> Install(const fs::path& from) {
  // Everything to copy, found before anything is copied: the listed files,
  // then the libraries of the build that they need.
  struct Planned {
    fs::path source;
    Folder folder;
  };
  std::vector<Planned> plan;
  std::set<std::pair<Folder, std::string>> planned;
  for (const ProductFile& f : kProductFiles) {
    const fs::path source = from / f.name;
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) Fail(source, errno);
    if (!S_ISREG(st.st_mode)) Fail(source, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    plan.push_back({source, f.folder});
    planned.insert({f.folder, f.name});
  }
  // A library goes into the folder of the file that needs it.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Folder folder = plan[i].folder == Folder::kHotSyncManager ? Folder::kSystem : plan[i].folder;
    std::vector<std::string> libraries = NeededLibraries(plan[i].source);
    for (std::string& beside : LibrariesLoadedBeside(plan[i].source.filename().string())) {
      libraries.push_back(std::move(beside));
    }
    for (const std::string& library : libraries) {
      if (!base::IsPlainFileName(library) || planned.count({folder, library}) != 0) continue;
      std::error_code ec;
      const fs::path source = from / library;
      if (!fs::is_regular_file(source, ec)) continue;  // a library of the system
      plan.push_back({source, folder});
      planned.insert({folder, library});
    }
  }
  // Libraries before the files that need them, so that a program started
  // while the install runs finds the libraries it was built with.
  std::vector<fs::path> installed;
  std::map<Folder, fs::path> folders;
  for (const Planned& p : plan) {
    if (folders.count(p.folder) == 0) folders[p.folder] = FolderPath(p.folder);
  }
  for (const auto& entry : folders) MakeFolders(entry.second);
  for (auto p = plan.rbegin(); p != plan.rend(); ++p) {
    const fs::path target = folders[p->folder] / p->source.filename();
    Copy(p->source, target);
    installed.push_back(target);
  }
  RegisterFormsEngineConduit();
  RegisterClassLibraries();
  return installed;
}

void RegisterClassLibraries() {
  // Dralven.dll has no registration function of its own: its one class is
  // entered here with the library's path.
  const fs::path bridge = FolderPath(Folder::kSystem) / "Dralven.dll";
  try {
    com::RegisterClass(kBridgeProgId, bridge);
  } catch (const com::ComError& e) {
    throw InstallError(bridge, std::string("cannot register its class: ") + e.what());
  }
  for (const char* name : {"Kestramil.dll", "Veltrane.dll"}) {
    const fs::path library = FolderPath(Folder::kSystem) / name;
    std::string error;
    const base::Library loaded = base::Library::TryOpen(library, &error);
    if (!loaded.IsOpen()) throw InstallError(library, "cannot be loaded to register its classes: " + error);
    auto* registerServer = loaded.Function<int32_t()>("DllRegisterServer");
    if (registerServer == nullptr) throw InstallError(library, "has no DllRegisterServer");
    if (const int32_t result = registerServer(); result != 0) {
      throw InstallError(library, "cannot register its classes (error " + std::to_string(result) + ")");
    }
  }
  for (const ProductClass& c : kProductClasses) {
    const fs::path library = FolderPath(Folder::kSystem) / c.library;
    const std::optional<com::ClassRegistration> reg = com::FindClass(c.progId);
    if (!reg || reg->library != library) {
      throw InstallError(library, std::string("did not register the class \"") + c.progId + "\"");
    }
  }
}

void RegisterFormsEngineConduit() {
  hotsync::ConduitInfo info;
  info.creator = hotsync::CreatorValue(kFormsEngineConduitCreator);
  info.libraryFile = (FolderPath(Folder::kSystem) / "QletCn40.dll").string();
  info.displayName = kFormsEngineConduitName;
  try {
    if (auto old = hotsync::FindConduit(info.creator); old && *old == info) return;
    hotsync::RegisterConduit(info);
  } catch (const std::exception& e) {
    throw InstallError(info.libraryFile, std::string("cannot be registered as a conduit: ") + e.what());
  }
}

}  // namespace fl::flinstall
