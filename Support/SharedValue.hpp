#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace velmora::support {

// One immutable value shared by every list that shows it: copying the handle copies a pointer, not the
// value. It reads like the value (a `const T&` wherever one is asked for, `->` for members), and
// compares and hashes by the value, so lists of handles are equal exactly when their values are.
template <class T>
class SharedValue {
  public:
    SharedValue() : value_(std::make_shared<const T>()) {}
    // Implicit, so a list of values can stand where a list of handles is asked for.
    SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}  // NOLINT
    explicit SharedValue(std::shared_ptr<const T> value) : value_(std::move(value)) {}

    const T& get() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    operator const T&() const { return *value_; }  // NOLINT
    // The owning pointer, for a handle to a part of the value that keeps the whole alive.
    const std::shared_ptr<const T>& shared() const { return value_; }

    friend bool operator==(const SharedValue& a, const SharedValue& b) {
        return a.value_ == b.value_ || *a.value_ == *b.value_;
    }
    friend bool operator==(const SharedValue& a, const T& b) { return *a.value_ == b; }

  private:
    std::shared_ptr<const T> value_;
};

}  // namespace velmora::support

template <class T>
struct std::hash<velmora::support::SharedValue<T>> {
    std::size_t operator()(const velmora::support::SharedValue<T>& value) const { return std::hash<T>{}(*value); }
};
