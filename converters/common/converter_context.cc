#include "converters/common/converter_context.h"

#include <string>

#include "platform/base/msgbox.h"

namespace fl::converters {

ConverterContext::~ConverterContext() { CloseSharedDatabase(); }

bridge::DralvenCtl& ConverterContext::Bridge() {
  if (!bridge_) bridge_ = std::make_unique<bridge::DralvenCtl>();
  return *bridge_;
}

void ConverterContext::UnloadBridge() { bridge_.reset(); }

void ConverterContext::CloseSharedDatabase() {
  if (sharedRecordset) {
    try {
      sharedRecordset->Close();
    } catch (const std::exception&) {
      // A recordset whose database is gone is closed already.
    }
    sharedRecordset.reset();
  }
  try {
    sharedDatabase.Close();
  } catch (const std::exception&) {
    // A converter that needs to know whether its writes reached the disk
    // commits before it closes; here the database is only let go.
  }
  sharedDatabase = jet::Database();
}

void ConverterContext::ReportPassedOver(int32_t number, std::string_view description) const {
  if (!debug) return;
  base::ShowMessageBox("", std::to_string(number) + " " + std::string(description), base::kMbOk);
}

ConverterContext& ThreadConverterContext() {
  thread_local ConverterContext ctx;
  return ctx;
}

}  // namespace fl::converters
