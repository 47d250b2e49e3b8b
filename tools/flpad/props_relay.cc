#include "tools/flpad/props_relay.h"

#include "platform/base/cli.h"
#include "platform/base/json.h"
#include "platform/base/msgbox.h"
#include "platform/com/com_error.h"

namespace fl::flpad {

PropsRelay::PropsRelay(std::filesystem::path bagFile)
    : bagFile_(std::move(bagFile)),
      bag_(com::PropertyBag::LoadFile(bagFile_)),
      page_([this](synccontrol::FileDialog& d) { dialog_.User()(d); }) {
  synccontrol::FerrolinkOptions options;
  options.build = synccontrol::Build::kVeltrane;
  options.site = &site_;
  control_ = std::make_unique<synccontrol::Ferrolink>(options);
  control_->ReadProperties(bag_);
  com::Dispatch* selected[] = {&control_->Dispatch()};
  page_.SelectionChanged(selected);
}

PropsRelay::~PropsRelay() = default;

std::string PropsRelay::Act(const Params& p) {
  base::ScopedMessageBoxSink sink;
  messages_.clear();
  try {
    Do(p);
  } catch (const com::ComError& e) {
    messages_.push_back("Error " + std::to_string(e.Number()) + ": " + e.Description());
  } catch (const RelayError&) {
    throw;
  } catch (const std::exception& e) {
    // A bag that cannot be written: the file keeps what it held.
    messages_.push_back(base::FailureText(e));
  }
  for (const base::MessageBoxRecord& box : sink.Shown()) {
    messages_.push_back(box.title + ": " + box.text);
  }
  return State();
}

void PropsRelay::Apply() {
  page_.ApplyChanges();
  com::PropertyBag written = bag_;
  control_->WriteProperties(written);
  written.SaveFile(bagFile_);
  bag_ = std::move(written);
  messages_.push_back("Saved " + bagFile_.string());
}

void PropsRelay::Do(const Params& p) {
  const std::string& op = Field(p, "op");
  if (op == "type") {
    const auto box = static_cast<synccontrol::HeBox>(IntField(p, "box", 0, 6));
    page_.TypeText(box, Field(p, "text"));
  } else if (op == "beep") {
    page_.ClickBeep();
  } else if (op == "apply") {
    Apply();
  } else if (op == "logo") {
    // "Load Logo" starts in the home folder.
    dialog_.Open("C:\\", false, {});
  } else if (!dialog_.Handle(op, p, [this] { page_.LoadLogo(); })) {
    throw RelayError("unknown action: " + op);
  }
}

std::string PropsRelay::State() const {
  using synccontrol::HeBox;
  std::vector<std::string> labels, texts, limits;
  for (int i = 0; i <= 6; ++i) {
    const auto box = static_cast<HeBox>(i);
    labels.push_back(synccontrol::HeProps::Label(box));
    texts.push_back(page_.Text(box));
    limits.push_back(std::to_string(synccontrol::HeProps::Limit(box)));
  }
  base::JsonObject o;
  o.Text("caption", synccontrol::kHePropsCaption)
      .Text("bag", bagFile_.string())
      .Texts("labels", labels)
      .Texts("texts", texts)
      .Texts("limits", limits)
      .Bool("beep", page_.BeepChecked())
      .Integer("logoBytes", static_cast<int64_t>(page_.Logo().fileBytes.size()))
      .Bool("changed", page_.Changed())
      .Texts("messages", messages_)
      .Json("dialog", dialog_.Json());
  return o.Close();
}

}  // namespace fl::flpad
