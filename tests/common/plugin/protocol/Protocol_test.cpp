/*
 * Tests the parts of a plugin response: the header lists, the canonical spelling of header names,
 * Base64 encoding and SetError, which builds on them. SetError turns an error into a status, a
 * code header and a text body, and carries an earlier body along in Base64. BodyOf reads the
 * result back for comparison.
 */
#include "common/plugin/protocol/Protocol.h"

#include <gtest/gtest.h>

#include "common/exception/Exception.h"

namespace plugin::protocol {
namespace {

TEST(Headers, LooksUpByExactNameAndReplacesWholeLists) {
  Headers headers;
  headers.SetKeyValues("X-List", {"a", "b"});
  headers.SetKeyValues("X-None", {});
  // Adding appends to the existing list, while both setters replace it. A lookup of a single value
  // returns the first of the list, so "a" is still the answer.
  headers.AddKeyValue("X-List", "c");

  EXPECT_EQ(headers.GetKeyValue("X-List"), "a");
  EXPECT_EQ(headers.GetKeyValues("X-List"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(headers.GetKeyValue("X-None"), "");
  EXPECT_EQ(headers.GetKeyValue("X-Missing"), "");
  EXPECT_TRUE(headers.GetKeyValues("X-Missing").empty());
  EXPECT_EQ(headers.GetKeyValue("x-list"), "") << "names are compared byte for byte";

  headers.SetKeyValue("X-List", "only");
  EXPECT_EQ(headers.GetKeyValues("X-List"), std::vector<std::string>{"only"});
  headers.SetKeyValues("X-List", {"x", "y"});
  EXPECT_EQ(headers.GetKeyValues("X-List"), (std::vector<std::string>{"x", "y"}));
}

TEST(CanonicalHeaderKey, CapitalisesWordsOfTokensOnly) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  // A letter is raised at the start and after each dash, and the others are lowered. In "1a" the
  // digit takes the first place, so the letter stays small. One byte that is not allowed in a
  // token, such as a blank, leaves the whole name as it was.
  const Case cases[] = {
      {"lower", "x-request-id", "X-Request-Id"},
      {"upper", "CONTENT-TYPE", "Content-Type"},
      {"digits and doubled dash", "x-1a--b", "X-1a--B"},
      {"other token chars", "a_b.c", "A_b.c"},
      {"space kept", "x request", "x request"},
      {"non-token kept", "x-r\xc3\xa9quest", "x-r\xc3\xa9quest"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.name;
  }
}

TEST(Base64Encode, MatchesStandardVectors) {
  struct Case {
    std::string in;
    std::string want;
  };
  // One leftover byte gives two padding signs, two give one and a full group of three gives none.
  // The last input states its length because it contains a zero byte, which would otherwise end
  // the string early.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x3e\x3f", 5), "//4APj8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.in), c.want) << c.in;
  }
  // 100 bytes encode to 136 characters, longer than the 76 at which MIME encoders break lines.
  EXPECT_EQ(Base64Encode(std::string(100, 'x')).find('\n'), std::string::npos) << "no line breaks";
}

std::string BodyOf(const Response& response) {
  // The marker keeps a missing body apart from one that is present but empty.
  if (!response.Body) {
    return "<no body>";
  }
  auto [data, err] = ReadAll(*response.Body);
  EXPECT_FALSE(err) << err.Text();
  return data;
}

TEST(SetError, WritesCodeTypeAndTextAndKeepsAnOldBodyInBase64) {
  struct Case {
    std::string name;
    std::optional<std::string> oldBody;
    std::string wantBody;
  };
  // The old body 68 69 00 ff becomes "aGkA/w==", so binary content survives inside a text body. An
  // earlier body that was empty still adds the heading line.
  const Case cases[] = {
      {"no earlier body", std::nullopt, "boom"},
      {"earlier body", std::string("hi\x00\xff", 4), "boom\nContent (Base64 Encoded):\naGkA/w=="},
      {"earlier empty body", std::string(), "boom\nContent (Base64 Encoded):\n"},
  };
  for (const auto& c : cases) {
    Response response;
    response.headers.SetKeyValue("X-Kept", "yes");
    response.headers.SetKeyValue("Content-Type", "application/json");
    if (c.oldBody) {
      response.Body = std::make_shared<StringReader>(*c.oldBody);
    }
    response.SetError(500, MakeError("boom"));
    EXPECT_EQ(response.Status, 500) << c.name;
    // Whole lists are compared, which shows that the old Content-Type was replaced and not joined
    // by a second value. A plain error has no code, so its text is used.
    EXPECT_EQ(response.headers.GetKeyValues("Zentravox-Plugin-Error-Code"), std::vector<std::string>{"boom"}) << c.name;
    EXPECT_EQ(response.headers.GetKeyValues("Content-Type"), std::vector<std::string>{"text/plain"}) << c.name;
    EXPECT_EQ(response.headers.GetKeyValue("X-Kept"), "yes") << c.name;
    EXPECT_EQ(BodyOf(response), c.wantBody) << c.name;
  }
}

TEST(SetError, UsesTheCodeOfAnExceptionAndItsDetailedText) {
  const Error err = exception::New("ErrSomething", MakeError("inner cause"));
  Response response;
  // The header carries only the exception's code; the cause appears in the body alone.
  response.SetError(400, err);
  EXPECT_EQ(response.headers.GetKeyValue("Zentravox-Plugin-Error-Code"), "ErrSomething");
  EXPECT_EQ(BodyOf(response), err.Detailed());
}

TEST(SetError, WithoutErrorOnlySetsTheStatus) {
  Response response;
  response.Body = std::make_shared<StringReader>("payload");
  // A null error leaves the headers and the existing body untouched.
  response.SetError(204, nullptr);
  EXPECT_EQ(response.Status, 204);
  EXPECT_TRUE(response.headers.All().empty());
  EXPECT_EQ(BodyOf(response), "payload");
}

}  // namespace
}  // namespace plugin::protocol
