// The control itself: it makes its parts in the order the creation handler
// runs (the holders of a new control, then the windows and the mailbox) and
// hands the container's handlers and the host's calls to them.
#include "synccontrol/ferrolink.h"

namespace fl::synccontrol {

Ferrolink::Ferrolink(const FerrolinkOptions& options)
    : context_{options.build,
               options.desktop != nullptr ? *options.desktop : desktop::Current(), options.site,
               LastErrorState{}},
      admin_(options.conduitManager, options.programStarter),
      persistence_(context_, properties_, environment_, queue_, admin_),
      transfers_(context_, properties_, environment_, queue_, options.converters) {
  // Creation handler: the holders take the values of a new instance; the
  // data root and the work folder are set for every instance, loaded or not.
  persistence_.Create();
  engine_ = std::make_unique<SessionEngine>(context_, options.parent, options.events, properties_,
                                            environment_, queue_, transfers_);
}

Ferrolink::~Ferrolink() = default;

void Ferrolink::SetEvents(FerrolinkEvents* events) { engine_->SetEvents(events); }

void Ferrolink::InitProperties() {
  engine_->ClearUserValues();
  persistence_.Init();
}

void Ferrolink::ReadProperties(const com::PropertyBag& bag) { persistence_.Read(bag); }

void Ferrolink::WriteProperties(com::PropertyBag& bag) { persistence_.Write(bag); }

}  // namespace fl::synccontrol
