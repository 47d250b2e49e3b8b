// The property page's page: a bag file opened as a Veltrane sync control in
// design mode (so the page may apply the logo), with the page "HotSync
// Extension Settings" selecting it. Opening the bag is the control's load
// from its bag, so the control's whole start-up work runs in the root,
// conduit registration included. Apply applies the page to the control and
// writes the control back into the bag file, atomically; keys of the bag
// that the control does not know stay as they were.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/property_bag.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/he_props.h"
#include "tools/flpad/relay.h"

namespace fl::flpad {

class PropsRelay {
 public:
  // Throws SystemError (the file cannot be read) or ComError 380 (it is not
  // a bag, or the bag of a Kestramil control, said so with the mend);
  // nothing is placed then.
  explicit PropsRelay(std::filesystem::path bagFile);
  ~PropsRelay();

  // Ops: "type" (box: 0 to 6 as HeBox, text: the whole new text), "beep",
  // "apply", "logo" (opens the dialog), the dialog's ops (relay.h), "dlgok",
  // "dlgcancel". Returns State().
  std::string Act(const Params& p);
  std::string State() const;

  const std::filesystem::path& BagFile() const { return bagFile_; }

 private:
  class DesignSite : public synccontrol::ControlSite {
   public:
    bool UserMode() const override { return false; }
  };
  void Do(const Params& p);
  void Apply();

  std::filesystem::path bagFile_;
  com::PropertyBag bag_;    // the file as last read or written
  com::PropertyBag saved_;  // the control as the file holds it, or last saved
  DesignSite site_;
  std::unique_ptr<synccontrol::Ferrolink> control_;
  DialogRelay dialog_;
  synccontrol::HeProps page_;
  std::vector<std::string> messages_;
};

}  // namespace fl::flpad
