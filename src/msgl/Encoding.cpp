/*
 * Encodes records by letting the encoder push its text into a sink that hashes it, drops it or
 * writes it on. JsonBody::Make does a trial run into the dropping sink, so an encoding error shows
 * before an answer has started; WriteTo later encodes the same record again into the response.
 */
#include "msgl/Encoding.h"

#include "common/hash/Md5.h"

namespace plugin::msgl {

namespace {

constexpr json::WriterOptions kBodyForm{.escapeHtml = false, .indent = "   "};

class Md5Sink final : public json::TextSink {
 public:
  void Take(std::string_view text) override { md5_.Update(text); }
  [[nodiscard]] std::string Hex() { return hash::DigestHex(md5_.Finish()); }

 private:
  hash::Md5 md5_;
};

class DiscardSink final : public json::TextSink {
 public:
  void Take(std::string_view /*text*/) override {}
};

// Passes the text on to a writer, keeping the first write error.
class WriterSink final : public json::TextSink {
 public:
  explicit WriterSink(Writer& writer) : writer_(writer) {}
  void Take(std::string_view text) override {
    // Take cannot report failure to the encoder, so text arriving after a failed write is dropped
    // and Err tells the caller afterwards.
    if (!err_) {
      err_ = writer_.Write(text);
    }
  }
  [[nodiscard]] Error Err() const { return err_; }

 private:
  Writer& writer_;
  Error err_;
};

}  // namespace

Result<std::string> MarshalJSON(const json::Encodable& value) {
  auto result = resourceModel::Encode(value, kBodyForm);
  if (result.err) {
    return result;
  }
  result.value += '\n';
  return result;
}

std::string GetMD5OnData(const json::Encodable& value) {
  Md5Sink sink;
  if (resourceModel::EncodeInto(value, json::WriterOptions{.escapeHtml = true, .indent = ""}, sink)) {
    return "";
  }
  return sink.Hex();
}

Result<std::shared_ptr<JsonBody>> JsonBody::Make(std::shared_ptr<const json::Encodable> value) {
  DiscardSink discard;
  if (Error err = resourceModel::EncodeInto(*value, kBodyForm, discard)) {
    return {nullptr, err};
  }
  return {std::shared_ptr<JsonBody>(new JsonBody(std::move(value))), nullptr};
}

Result<std::size_t> JsonBody::Read(char* buffer, std::size_t size) {
  // Kept between calls because the reader holds the position; encoding again would restart the
  // text at its beginning.
  if (!text_) {
    auto [text, err] = MarshalJSON(*value_);
    if (err) {
      return {0, err};
    }
    text_ = std::make_unique<StringReader>(std::move(text));
  }
  return text_->Read(buffer, size);
}

Error JsonBody::WriteTo(Writer& writer) {
  WriterSink sink(writer);
  if (Error err = resourceModel::EncodeInto(*value_, kBodyForm, sink)) {
    return err;
  }
  // Matches the line end MarshalJSON adds, so reading and streaming give the same bytes.
  sink.Take("\n");
  return sink.Err();
}

}  // namespace plugin::msgl
