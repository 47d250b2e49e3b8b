#include "tools/flpad/props_relay.h"

#include "platform/base/cli.h"
#include "platform/base/json.h"
#include "platform/base/msgbox.h"
#include "platform/com/com_error.h"

namespace fl::flpad {
namespace {

// Every sync control stores DblByte; the Veltrane control always stores its
// beep switch and logo bytes as well, the Kestramil control has neither.
// The keys under which the control stores what the page edits: the logo
// (picture, bytes and file path), the beep switch, the five lines, the start
// application and the transfer database name.
constexpr const char* kPageKeys[] = {
    "HePicture",     "HePictureBytse", "HeBeep",        "HePalmLogo",        "HeINFO_1_line",    "HeINFO_2_line",
    "HeINFO_3_line", "HeINFO_4_line",  "HeINFO_5_line", "HeStartApp",        "HeTransferPdbName"};

bool IsKestramilBag(const com::PropertyBag& bag) {
  return bag.Contains("DblByte") && !bag.Contains("HeBeep") && !bag.Contains("HePictureBytse");
}

}  // namespace

PropsRelay::PropsRelay(std::filesystem::path bagFile)
    : bagFile_(std::move(bagFile)),
      bag_(com::PropertyBag::LoadFile(bagFile_)),
      page_([this](synccontrol::FileDialog& d) { dialog_.User()(d); }) {
  if (IsKestramilBag(bag_)) {
    throw com::ComError(com::kErrInvalidPropertyValue, "flpad",
                        "the bag of a Kestramil sync control (Kestramil.dll), whose lines are 30, 30, 20, 20 "
                        "and 20 characters wide and which has no beep switch or logo; the page \"" +
                            std::string(synccontrol::kHePropsCaption) +
                            "\" belongs to the Veltrane sync control (Veltrane.dll), and the Kestramil "
                            "control has no settings page. The bag is left as it is. Open the bag of a "
                            "Veltrane control instead (ferrohost: control NAME build=veltrane, then save FILE)");
  }
  synccontrol::FerrolinkOptions options;
  options.build = synccontrol::Build::kVeltrane;
  options.site = &site_;
  control_ = std::make_unique<synccontrol::Ferrolink>(options);
  control_->ReadProperties(bag_);
  control_->WriteProperties(saved_);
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
  com::PropertyBag now;
  control_->WriteProperties(now);
  // Only the page's settings that changed since the control was loaded or
  // last saved go into the file: every other key keeps the file's value,
  // byte for byte, even a text wider than the control keeps it. (The keys
  // the control takes from settings shared by a thread, as MdbVersion, are
  // never the page's: flpad answers on other threads than it loaded on.)
  com::PropertyBag written = bag_;
  for (const char* key : kPageKeys) {
    if (now.Contains(key)) {
      const com::Variant value = now.Read(key, com::Variant());
      if (!saved_.Contains(key) || !(saved_.Read(key, com::Variant()) == value)) written.Write(key, value);
    } else if (saved_.Contains(key)) {
      // The control no longer stores the key (its value is the default
      // now): the file drops it too, as a value equal to the save default.
      const com::Variant old = saved_.Read(key, com::Variant());
      written.Write(key, old, old);
    }
  }
  written.SaveFile(bagFile_);
  bag_ = std::move(written);
  saved_ = std::move(now);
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
