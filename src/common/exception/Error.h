#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace plugin {

// How an error prints itself for the verbs the log formats use.
enum class ErrorVerb { String, Value, Detailed };

// The object behind an Error handle.
class ErrorObject {
 public:
  virtual ~ErrorObject() = default;
  // The short text: the code of an exception, the message of a plain error.
  [[nodiscard]] virtual std::string Text() const = 0;
  // The text for %s, %v and %+v; a plain error prints its text for all three.
  [[nodiscard]] virtual std::string Format(ErrorVerb verb) const;
  // The operating-system error number behind this error, 0 when none.
  [[nodiscard]] virtual int Errno() const { return 0; }
};

// A nullable handle to an immutable error object; empty means "no error".
class [[nodiscard]] Error {
 public:
  Error() = default;
  Error(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): lets `return nullptr;` read as "no error".
  explicit Error(std::shared_ptr<const ErrorObject> object) : object_(std::move(object)) {}

  explicit operator bool() const { return object_ != nullptr; }
  [[nodiscard]] bool IsNil() const { return object_ == nullptr; }
  // The short text; empty for no error.
  [[nodiscard]] std::string Text() const { return object_ ? object_->Text() : std::string(); }
  // The %+v form; "<nil>" for no error.
  [[nodiscard]] std::string Detailed() const { return Format(ErrorVerb::Detailed); }
  [[nodiscard]] std::string Format(ErrorVerb verb) const;
  [[nodiscard]] int Errno() const { return object_ ? object_->Errno() : 0; }
  [[nodiscard]] const ErrorObject* Object() const { return object_.get(); }

  template <class T>
  [[nodiscard]] const T* As() const {
    return dynamic_cast<const T*>(object_.get());
  }

 private:
  std::shared_ptr<const ErrorObject> object_;
};

// A plain error made of one text.
[[nodiscard]] Error MakeError(std::string text);

// An operating-system error: "<context>: <strerror>" with its errno kept.
[[nodiscard]] Error SystemError(std::string_view context, int errnum);

// A value together with an error; both may be set (a partial result and
// the error that cut it short).
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error err;
};

}  // namespace plugin
