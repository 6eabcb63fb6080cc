#pragma once
// A value behind its own mutex that poisons itself when an exception escapes while it is locked, so that
// later lockers learn that another task failed inside instead of seeing half-changed state.
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace morvane {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

class PoisonedLock : public std::runtime_error {
 public:
  PoisonedLock() : std::runtime_error(kPoisonedLockText) {}
};

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_at_lock_(other.exceptions_at_lock_) {
      other.owner_ = nullptr;
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  Guarded() = default;
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Throws PoisonedLock when an earlier holder failed inside.
  Lock lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_) throw PoisonedLock();
    return Lock(this, std::move(l));
  }

  // For callers whose rule is to skip a poisoned slot rather than fail.
  std::optional<Lock> lock_unless_poisoned() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_) return std::nullopt;
    return Lock(this, std::move(l));
  }

  // For a caller that rebuilds the whole value from scratch: locks even a poisoned slot and clears the mark.
  Lock lock_and_clear_poison() {
    std::unique_lock<std::mutex> l(mutex_);
    poisoned_ = false;
    return Lock(this, std::move(l));
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> l(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace morvane
