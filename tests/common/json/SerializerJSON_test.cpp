/*
 * Tests writing and reading of JSON, both through strings and through files. Values are encoded by
 * EncodeIndented or the serializer's WriteFile, and read by the deserializer into either a typed
 * Sample or a map behind MapDecodable. Most failures are compared by the exception code that Code
 * extracts, since callers see that code as the short text. Tests that need files work in their own
 * temporary directory.
 */
#include "common/json/SerializerJSON.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/exception/Exception.h"
#include "support/TestSupport.h"

namespace plugin::json {
namespace {

// A record with one field of each kind the configuration uses.
struct Sample final : Decodable {
  // The starting values differ from what the tests read in, so a field that was left alone can be
  // told from one that was set.
  std::string name = "unchanged";
  std::int64_t count = -1;
  bool flag = false;
  // All fields are read before the error is asked for, so one field of the wrong type does not
  // keep the later ones from being filled in. Anything but an object is refused before a field is
  // touched.
  Error DecodeJson(const Value& value) override {
    if (!value.is_object()) {
      return MakeError("not an object");
    }
    ObjectReader reader(value);
    reader.Read("name", name);
    reader.Read("count", count);
    reader.Read("flag", flag);
    return reader.Err();
  }
};

std::string Code(const Error& err) {
  return exception::CodeOf(err);
}

std::string Encode(const Value& value) {
  auto [text, err] = EncodeIndented(ValueEncodable(value));
  // A fatal assertion cannot be used in a function that returns a value, so a failure is recorded
  // and the text is returned anyway.
  EXPECT_FALSE(err) << err.Detailed();
  return text;
}

TEST(SerializerJSON, WritesMapsSortedIndentedAndEscaped) {
  Value map = Value::object();
  map["b"] = 1.0;
  map["a"] = "<tag> & more";
  map["nested"] = Value::object();
  map["list"] = Value::array();
  map["n"] = nullptr;
  EXPECT_EQ(Encode(map),
            "{\n   \"a\": \"\\u003ctag\\u003e \\u0026 more\",\n   \"b\": 1,\n   \"list\": [],\n   \"n\": null,\n"
            "   \"nested\": {}\n}\n");
}

TEST(SerializerJSON, GivesUpPastTheSizeLimit) {
  Value map = Value::object();
  map["a"] = Value::array({1.0, 2.0});
  // The lines take 2 + 10 + 9 + 8 + 5 + 2 bytes: the opening brace, the key with its bracket, the
  // two numbers indented by six, and the two closing lines.
  const std::string whole = Encode(map);  // 36 bytes with its line end
  ASSERT_EQ(whole.size(), 36U);
  // The limit is inclusive: text of exactly 36 bytes passes, and a limit of 35 fails.
  EXPECT_EQ(EncodeIndented(ValueEncodable(map), whole.size()).value, whole);
  EXPECT_EQ(EncodeIndented(ValueEncodable(map), whole.size() - 1).err.Text(), "JSON text longer than 35 bytes");
  // A long list stops being written soon after the limit.
  Value list = Value::array();
  // Each element takes 19 bytes when written over three lines, so the full text would be about 1.9
  // MB against a limit of 100 bytes.
  for (int i = 0; i < 100000; ++i) {
    list.push_back(Value::array({1.0}));
  }
  EXPECT_EQ(EncodeIndented(ValueEncodable(list), 100).err.Text(), "JSON text longer than 100 bytes");
}

TEST(SerializerJSON, NumbersReadBackAsWrittenInShortestForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Numbers are held as doubles. 9007199254740993 is 2^53 + 1, which a double cannot represent, so
  // it comes back as 2^53. Negative zero keeps its sign, 0.000001 is still written plainly, and
  // 1e-7 uses an exponent.
  const Case cases[] = {{"300", "300"},           {"0.5", "0.5"},
                        {"1e21", "1e+21"},        {"1e-7", "1e-7"},
                        {"0.000001", "0.000001"}, {"9007199254740993", "9007199254740992"},
                        {"-0.0", "-0"},           {"123456789012", "123456789012"}};
  for (const auto& c : cases) {
    Value map = Value::object();
    // The target refers to the map, so what is read arrives there and can be encoded again.
    MapDecodable target(map);
    ASSERT_FALSE(GetDeserializerJSON()->ReadString(&target, "{\"v\":" + c.in + "}"));
    EXPECT_EQ(Encode(map), "{\n   \"v\": " + c.out + "\n}\n") << c.in;
  }
}

TEST(SerializerJSON, ValueWithoutJsonFormFailsAndLeavesFileAlone) {
  testsupport::TempDir dir;
  const std::string path = dir.File("status.json");
  testsupport::WriteFile(path, "{\"keep\": true}\n");
  Value map = Value::object();
  // JSON has no way to write infinity, so encoding this map has to fail.
  map["bad"] = std::numeric_limits<double>::infinity();
  const Error err = GetSerializerJSON()->WriteFile(path, ValueEncodable(map));
  EXPECT_EQ(Code(err), "ErrJSONFailedToSerialize");
  // The old content survives because a value that cannot be encoded must be rejected before the
  // file is replaced.
  EXPECT_EQ(testsupport::ReadFile(path), "{\"keep\": true}\n");
}

TEST(SerializerJSON, WriteFileReplacesTheFileWithTheIndentedForm) {
  testsupport::TempDir dir;
  const std::string path = dir.File("status.json");
  testsupport::WriteFile(path, "old");
  Value map = Value::object();
  map["k"] = "v";
  const Error err = GetSerializerJSON()->WriteFile(path, ValueEncodable(map));
  ASSERT_FALSE(err) << err.Detailed();
  EXPECT_EQ(testsupport::ReadFile(path), "{\n   \"k\": \"v\"\n}\n");
}

TEST(SerializerJSON, WriteFileErrors) {
  testsupport::TempDir dir;
  const std::string shared = dir.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  // The mode given to mkdir is reduced by the umask; chmod sets the group-writable mode exactly.
  ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
  const std::string planted = shared + "/status.json";
  // The link points to a file that does not exist, so a writer that followed it would create that
  // file.
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), planted.c_str()), 0);
  struct Case {
    std::string path;
    std::string code;
    std::string inner;  // what the detailed text says
  };
  const Case cases[] = {
      {"", "JSONEmptyFilePath", ""},
      {"/nonexistent-dir/x.json", "ErrJSONFileCreateError", "create /nonexistent-dir/x.json"},
      {planted, "ErrJSONFileCreateError", "symbolic link not followed"},
  };
  for (const auto& c : cases) {
    const Error err = GetSerializerJSON()->WriteFile(c.path, ValueEncodable(Value::object()));
    EXPECT_EQ(Code(err), c.code) << c.path;
    EXPECT_NE(err.Detailed().find(c.inner), std::string::npos) << err.Detailed();
  }
}

TEST(DeserializerJSON, ErrorCodesInCheckOrder) {
  testsupport::TempDir dir;
  Sample sample;
  struct Case {
    std::string name;
    Error err;
    std::string code;
  };
  const std::string emptyFile = dir.File("empty.json");
  testsupport::WriteFile(emptyFile, "");
  const std::string fifo = dir.File("fifo.json");
  // A plain open of a FIFO for reading waits until a writer appears. None ever does here, so a
  // reader that blocked would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir.File("huge.json");
  testsupport::WriteFile(huge, "{}");
  // Extending the file this way sets its size to 200 MiB without writing that much data.
  ASSERT_EQ(::truncate(huge.c_str(), 200 * 1024 * 1024), 0);
  // The reads run while this table is being built, so the files above must already exist. The
  // first case passes a null target with an empty path and expects the path's code, which fixes
  // the order of the checks. Text in which no value begins, such as blanks or a lone closing
  // bracket, is told apart from a value that begins and then breaks. The run of 20000 brackets
  // must end in an error, not in exhausted stack.
  const Case cases[] = {
      {"empty path beats null target", GetDeserializerJSON()->ReadFile(nullptr, ""), "JSONEmptyFilePath"},
      {"missing file", GetDeserializerJSON()->ReadFile(&sample, dir.File("missing.json")), "JSONFileNotFound"},
      {"directory", GetDeserializerJSON()->ReadFile(&sample, dir.Path().string()), "JSONInvalidFilePathOrUnableToRead"},
      {"empty file", GetDeserializerJSON()->ReadFile(&sample, emptyFile), "JSONInvalidStream"},
      {"FIFO, without blocking", GetDeserializerJSON()->ReadFile(&sample, fifo), "JSONInvalidFilePathOrUnableToRead"},
      {"device", GetDeserializerJSON()->ReadFile(&sample, "/dev/zero"), "JSONInvalidFilePathOrUnableToRead"},
      {"file over 16 MiB", GetDeserializerJSON()->ReadFile(&sample, huge), "JSONInvalidFilePathOrUnableToRead"},
      {"blank string", GetDeserializerJSON()->ReadString(&sample, ""), "JSONBlankString"},
      {"null target", GetDeserializerJSON()->ReadString(nullptr, "{}"), "JSONNotAPointerOrNil"},
      {"only blanks", GetDeserializerJSON()->ReadString(&sample, "  \n "), "JSONInvalidStream"},
      {"closing brace", GetDeserializerJSON()->ReadString(&sample, " }"), "JSONInvalidStream"},
      {"closing bracket", GetDeserializerJSON()->ReadString(&sample, "]"), "JSONInvalidStream"},
      {"syntax", GetDeserializerJSON()->ReadString(&sample, "{\"name\": }"), "JSONFailedToDeserialize"},
      {"too deep", GetDeserializerJSON()->ReadString(&sample, std::string(20000, '[')), "JSONFailedToDeserialize"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Code(c.err), c.code) << c.name;
  }
  // The short text of an exception is its code alone.
  EXPECT_EQ(GetDeserializerJSON()->ReadFile(&sample, dir.File("missing.json")).Text(), "JSONFileNotFound");
}

TEST(DeserializerJSON, KeysMatchExactlyThenWithoutCaseAndTrailingTextIsIgnored) {
  Sample sample;
  ASSERT_FALSE(GetDeserializerJSON()->ReadString(&sample, R"({"NAME": "a", "Count": 3, "other": 1} trailing junk)"));
  EXPECT_EQ(sample.name, "a");
  EXPECT_EQ(sample.count, 3);
  Sample exact;
  // The inexact key comes first in the text, yet the exact one decides the value.
  ASSERT_FALSE(GetDeserializerJSON()->ReadString(&exact, R"({"NAME": "upper", "name": "exact"})"));
  EXPECT_EQ(exact.name, "exact");
}

TEST(DeserializerJSON, WrongTypesFailButOtherFieldsAreRead) {
  Sample sample;
  // A number in quotes is not converted, so count fails while name and flag, read after it, are
  // still set.
  const Error err = GetDeserializerJSON()->ReadString(&sample, R"({"count": "7", "name": "x", "flag": true})");
  EXPECT_EQ(Code(err), "JSONFailedToDeserialize");
  EXPECT_EQ(sample.count, -1);
  EXPECT_EQ(sample.name, "x");
  EXPECT_TRUE(sample.flag);

  Sample listTarget;
  // The plain error returned by Sample for a non-object reaches the caller under the
  // deserializer's own code.
  EXPECT_EQ(Code(GetDeserializerJSON()->ReadString(&listTarget, "[1, 2]")), "JSONFailedToDeserialize");
  EXPECT_EQ(listTarget.name, "unchanged");

  Sample fraction;
  // A fraction is refused for an integer field, not cut down to 1.
  EXPECT_EQ(Code(GetDeserializerJSON()->ReadString(&fraction, R"({"count": 1.5})")), "JSONFailedToDeserialize");
}

TEST(DeserializerJSON, EmptyObjectIntoMapGivesEmptyMap) {
  Value map = Value::object();
  MapDecodable target(map);
  ASSERT_FALSE(GetDeserializerJSON()->ReadString(&target, "{}"));
  EXPECT_TRUE(map.is_object());
  EXPECT_TRUE(map.empty());
}

TEST(GetOsErrorMessage, KnowsMissingAndDenied) {
  EXPECT_EQ(GetOsErrorMessage(SystemError("open", ENOENT)).code, "JSONFileNotFound");
  EXPECT_EQ(GetOsErrorMessage(SystemError("open", EACCES)).code, "JSONFilePermissionDenied");
  // Only some system errors have a code of their own; others, and errors that did not come from
  // the system, are reported as unknown.
  EXPECT_FALSE(GetOsErrorMessage(SystemError("open", EISDIR)).known);
  EXPECT_FALSE(GetOsErrorMessage(MakeError("plain")).known);
}

}  // namespace
}  // namespace plugin::json
