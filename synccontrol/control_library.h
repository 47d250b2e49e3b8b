// How a host program places a sync control: it loads a control library
// ("Kestramil.dll") by absolute path, from the system folder as every host
// does, and makes and destroys controls through the library's two plain
// exports. The library fixes the build of the controls it makes. A host calls
// a control only through its virtual members; every control keeps its
// library loaded until the control is destroyed.
//
// A host that knows only names makes the control by its ProgID,
// "Kestramil.Ferrolink": the class registry gives the library's class object
// (IControlClass), which hands out the same two functions, and the library
// stays loaded for the life of the process.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/base/loader.h"
#include "platform/com/object.h"
#include "synccontrol/ferrolink.h"

namespace fl::synccontrol {

// The exports of a control library. FerrolinkCreate gives nullptr when it
// cannot make the control; FerrolinkDestroy takes what FerrolinkCreate gave.
inline constexpr char kCreateExport[] = "FerrolinkCreate";
inline constexpr char kDestroyExport[] = "FerrolinkDestroy";
using CreateFunction = Ferrolink*(const FerrolinkOptions*);
using DestroyFunction = void(Ferrolink*);

// The public sync control's class, which Kestramil.dll registers.
constexpr std::string_view kControlProgId = "Kestramil.Ferrolink";

// What the class registry makes for kControlProgId: the class object, which
// lives as long as its library and whose Release does nothing.
class IControlClass : public com::Unknown {
 public:
  static constexpr const char* kIid = "fl.synccontrol.IControlClass";
  // The build of the controls the library makes.
  virtual Build ControlBuild() const noexcept = 0;
  virtual CreateFunction* Creator() const noexcept = 0;
  virtual DestroyFunction* Destroyer() const noexcept = 0;

 protected:
  ~IControlClass() = default;
};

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
        destroy_(library_->RequireFunction<DestroyFunction>(kDestroyExport)),
        path_(library_->Path()) {}
  // The functions of a class object the class registry made from the
  // library at `libraryPath` (which the registry keeps loaded).
  ControlLibrary(const IControlClass& controlClass, std::filesystem::path libraryPath)
      : create_(controlClass.Creator()), destroy_(controlClass.Destroyer()), path_(std::move(libraryPath)) {}

  const std::filesystem::path& Path() const { return path_; }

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
  std::filesystem::path path_;
};

}  // namespace fl::synccontrol
