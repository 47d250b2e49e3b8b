// The least of COM's object model that the system needs: an object made by a
// class library, asked for its interfaces by name and released through the
// library that made it (never deleted by the caller), and a smart pointer
// that releases it.
#pragma once

#include <utility>

namespace fl::com {

// Every object a class library hands out derives from Unknown.
class Unknown {
 public:
  // The object as the interface named `iid` (an interface's kIid), or
  // nullptr when it does not implement it. Never throws.
  virtual void* QueryInterface(const char* iid) noexcept = 0;
  // Frees the object inside the library that made it. Never throws.
  virtual void Release() noexcept = 0;

 protected:
  ~Unknown() = default;
};

// Owns one reference: releases the object when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}
  ~ComPtr() { Reset(); }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// The object as interface I (which has a static kIid), or nullptr.
template <class I>
I* QueryAs(Unknown* object) {
  return object == nullptr ? nullptr : static_cast<I*>(object->QueryInterface(I::kIid));
}

}  // namespace fl::com
