/*
 * Supplies the plain error objects and the factories that put them behind an Error handle.
 * MakeError's object holds text alone and so reports the default errno of 0, while SystemError's
 * object also keeps the number it was given. Formatting through a handle goes to the object's own
 * Format, which falls back to Text() for each verb unless a subclass overrides it.
 */
#include "common/exception/Error.h"

#include <cstring>

namespace plugin {

namespace {

class TextError final : public ErrorObject {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] std::string Text() const override { return text_; }

 private:
  std::string text_;
};

class OsError final : public ErrorObject {
 public:
  OsError(std::string text, int errnum) : text_(std::move(text)), errno_(errnum) {}
  [[nodiscard]] std::string Text() const override { return text_; }
  [[nodiscard]] int Errno() const override { return errno_; }

 private:
  std::string text_;
  int errno_;
};

}  // namespace

std::string ErrorObject::Format(ErrorVerb /*verb*/) const {
  return Text();
}

std::string Error::Format(ErrorVerb verb) const {
  if (!object_) {
    return "<nil>";
  }
  return object_->Format(verb);
}

Error MakeError(std::string text) {
  return Error(std::make_shared<TextError>(std::move(text)));
}

Error SystemError(std::string_view context, int errnum) {
  std::string text(context);
  char buffer[256];
  // GNU strerror_r returns the message, possibly not in buffer.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  // An empty context gives the bare system message, with no leading colon.
  if (!text.empty()) {
    text += ": ";
  }
  text += message;
  return Error(std::make_shared<OsError>(std::move(text), errnum));
}

}  // namespace plugin
