// How a host program places a sync control: it loads a control library
// ("Kestramil.dll") by absolute path, from the system folder as every host
// does, and makes and destroys controls through the library's two plain
// exports. The library fixes the build of the controls it makes. A host calls
// a control only through its virtual members; every control keeps its
// library loaded until the control is destroyed.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/base/loader.h"
#include "synccontrol/ferrolink.h"

namespace fl::synccontrol {

// The exports of a control library. FerrolinkCreate gives nullptr when it
// cannot make the control; FerrolinkDestroy takes what FerrolinkCreate gave.
inline constexpr char kCreateExport[] = "FerrolinkCreate";
inline constexpr char kDestroyExport[] = "FerrolinkDestroy";
using CreateFunction = Ferrolink*(const FerrolinkOptions*);
using DestroyFunction = void(Ferrolink*);

// The file name of the library that makes controls of `build`.
inline const char* ControlLibraryFileName(Build build) {
  return build == Build::kVeltrane ? "Veltrane.dll" : "Kestramil.dll";
}

class ControlLibrary {
 public:
  struct Deleter {
    std::shared_ptr<const base::Library> library;
    DestroyFunction* destroy = nullptr;
    void operator()(Ferrolink* control) const {
      if (control != nullptr) destroy(control);
    }
  };
  using Control = std::unique_ptr<Ferrolink, Deleter>;

  // Loads the library; throws base::LoaderError naming it when it cannot be
  // loaded or lacks one of the exports.
  explicit ControlLibrary(const std::filesystem::path& absolutePath)
      : library_(std::make_shared<const base::Library>(absolutePath)),
        create_(library_->RequireFunction<CreateFunction>(kCreateExport)),
        destroy_(library_->RequireFunction<DestroyFunction>(kDestroyExport)) {}

  const std::filesystem::path& Path() const { return library_->Path(); }

  // A new control; throws std::runtime_error when the library makes none.
  Control Create(const FerrolinkOptions& options) const {
    Ferrolink* control = create_(&options);
    if (control == nullptr) {
      throw std::runtime_error(Path().string() + ": the library made no control");
    }
    return Control(control, Deleter{library_, destroy_});
  }

 private:
  std::shared_ptr<const base::Library> library_;
  CreateFunction* create_;
  DestroyFunction* destroy_;
};

}  // namespace fl::synccontrol
