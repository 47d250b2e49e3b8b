// The HotSync users as the library's user exports see them: a user manager
// that is opened on the HotSync data folder, finds users, and stages added
// and deleted users until they are saved or abandoned.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fl::qlutil {

// One user as the user manager reports it.
struct UserRecord {
  uint32_t id = 0;
  std::string name;
  std::string folder;  // the user's folder name below the HotSync data folder
  uint16_t flags = 0;
};

// The user manager's face. The 32-bit values the exports pass on are handed
// over unchanged; their meaning belongs to the user manager.
class UserManager {
 public:
  virtual ~UserManager() = default;
  // Opens it on the data folder (ending with a separator): non-zero when open.
  virtual int32_t Init(const std::string& dataFolder) = 0;
  virtual void Uninit() = 0;
  virtual int32_t FindFirstUser(UserRecord* out, int32_t value) = 0;
  virtual int32_t FindNextUser(UserRecord* out, int32_t value) = 0;
  virtual int32_t FindUserById(uint32_t id, UserRecord* out, int32_t value) = 0;
  // `inOut` holds only the name; filled as the user was created.
  virtual int32_t AddUser(UserRecord* inOut, int32_t value) = 0;
  virtual int32_t DeleteUser(uint32_t id, int32_t value) = 0;
  virtual int32_t RenameUser(uint32_t id, const std::string& newName, int32_t value) = 0;
  virtual int32_t SaveUserChanges(int32_t value) = 0;
};

// The user manager over HotSync Manager's users (platform/hotsync): opening
// takes a working copy of the users; adds and deletes change the copy and
// reach HotSync Manager when saved. Every call on a manager that is not
// open finds nothing and changes nothing.
//
// Renaming is refused (0): HotSync Manager keeps a user's folder name with
// the user and offers no rename that would keep it.
class HotSyncUserManager final : public UserManager {
 public:
  int32_t Init(const std::string& dataFolder) override;
  void Uninit() override;
  int32_t FindFirstUser(UserRecord* out, int32_t value) override;
  int32_t FindNextUser(UserRecord* out, int32_t value) override;
  int32_t FindUserById(uint32_t id, UserRecord* out, int32_t value) override;
  int32_t AddUser(UserRecord* inOut, int32_t value) override;
  int32_t DeleteUser(uint32_t id, int32_t value) override;
  int32_t RenameUser(uint32_t id, const std::string& newName, int32_t value) override;
  int32_t SaveUserChanges(int32_t value) override;

 private:
  struct Entry {
    UserRecord user;
    bool added = false;
  };
  bool open_ = false;
  std::vector<Entry> users_;
  std::vector<UserRecord> deleted_;
  size_t cursor_ = 0;
};

}  // namespace fl::qlutil
