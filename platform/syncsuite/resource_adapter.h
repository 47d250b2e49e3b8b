// The resource adapter: reading and writing the resources of one open
// resource database on the handheld, made by DbQuery (query.h). Promises
// that every call succeeds or raises SuiteError; it never opens a database
// itself and never reads a record database.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/handheld/device.h"
#include "platform/syncsuite/adapter_call.h"
#include "platform/syncsuite/session.h"

namespace fl::syncsuite {

class ResourceAdapter {
 public:
  ~ResourceAdapter();
  ResourceAdapter(const ResourceAdapter&) = delete;
  ResourceAdapter& operator=(const ResourceAdapter&) = delete;

  // Creates or replaces the resource (type as a 32-bit code, id 0..65535).
  void Write(uint32_t type, int32_t id, std::span<const uint8_t> data);
  void Setting(int32_t value);
  std::vector<uint8_t> Read(uint32_t type, int32_t id);  // kErrRecordNotFound when none
  int32_t ResourceCount();

  const std::vector<AdapterCall>& Calls() const { return calls_; }

 private:
  friend class DbQuery;
  ResourceAdapter(std::shared_ptr<Session> session, handheld::OpenId ref, int32_t mode);
  handheld::Device& Dev();

  std::shared_ptr<Session> session_;
  handheld::OpenId ref_ = 0;
  int32_t mode_ = 0;
  std::vector<AdapterCall> calls_;
};

}  // namespace fl::syncsuite
