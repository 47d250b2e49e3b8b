/*
 * Turns the tally into message boxes, one for each kind with a nonzero count, in the order left
 * empty, replaced, cut, and then clears the tally.
 */
#include "plugins/common/value_losses.h"

#include "platform/base/msgbox.h"
#include "plugins/common/messages.h"

bool IsValuesNotKeptText(std::string_view text) { return text.starts_with(kValuesNotKeptLead); }

void ValueLosses::ShowAndForget(std::string_view file) {
  // A count of 1 reads "1 value"; a count of 3 first noted at row 5, column "Qty" reads "3 values
  // <what>, the first at row 5, column "Qty"."
  const auto show = [file](const Kind& kind, const char* what) {
    if (kind.count == 0) return;
    const std::string text = std::string(kValuesNotKeptLead) + "\"" + std::string(file) + "\": " +
                             std::to_string(kind.count) + (kind.count == 1 ? " value " : " values ") + what +
                             ", the first at row " + std::to_string(kind.row) + ", column \"" + kind.column + "\".";
    fl::base::ShowMessageBox(PluginBoxTitle(), text, fl::base::kMbIconExclamation | fl::base::kMbOk);
  };
  show(leftEmpty_, kWhatLeftEmpty);
  show(replaced_, kWhatReplaced);
  show(cut_, kWhatCut);
  Forget();
}
