// The sync control's persistence: the container's three handlers
// (InitProperties for a new control, ReadProperties for one loaded from its
// bag, WriteProperties to fill a bag) over the control's property holders,
// and the start-up work that creation and the first two do: the work folder,
// the HotSync data root, the compression library, the conduit-file presence
// flags, the agent's conduit registration, the debug switch and the backup
// conduit query.
//
// No handler stops at a failing step: a value that cannot be read or
// converted leaves its holder as it was and the next step runs. Only a bag
// that refuses a key makes WriteProperties raise (see Write).
#pragma once

#include <string>

#include "platform/com/property_bag.h"
#include "platform/com/variant.h"
#include "synccontrol/command_queue.h"
#include "synccontrol/conduit_admin.h"
#include "synccontrol/control_context.h"
#include "synccontrol/control_properties.h"

namespace fl::synccontrol {

class Persistence {
 public:
  // Every reference must outlive the object.
  Persistence(ControlContext& context, ControlProperties& properties,
              ControlEnvironment& environment, CommandQueue& queue, ConduitAdmin& admin);

  // Creation: the holders of a new control, the default logo, the data root
  // and the work folder (every control has both, loaded or not).
  void Create();
  void Init();
  void Read(const com::PropertyBag& bag);
  // Raises the bag's error for a refused key: the Kestramil build stops
  // there, the Veltrane build writes every other key first.
  void Write(com::PropertyBag& bag);

  // True only while Read applies the stored picture and bytes.
  bool Loading() const { return loading_; }
  // Takes a logo picture: ComError 481 for one that cannot be read. Outside
  // loading it rebuilds the logo bytes.
  void TakeLogoPicture(const com::Picture& picture);

 private:
  void SetNewInstanceHolders();
  void SetWorkFolder();
  void ReadPresenceFlags();
  void LoadCompression();
  void LoadPalmRootDir();
  void ReadDebugSwitch();
  std::string InstanceSuffix() const;
  std::string SuffixSaveDefault() const;

  ControlContext& context_;
  ControlProperties& p_;
  ControlEnvironment& environment_;
  CommandQueue& queue_;
  ConduitAdmin& admin_;
  bool loading_ = false;
};

}  // namespace fl::synccontrol
