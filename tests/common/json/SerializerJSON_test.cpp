#include "common/json/SerializerJSON.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/exception/Exception.h"
#include "support/TestSupport.h"

namespace plugin::json {
namespace {

// A record with one field of each kind the configuration uses.
struct Sample final : Decodable {
  std::string name = "unchanged";
  std::int64_t count = -1;
  bool flag = false;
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
  const std::string whole = Encode(map);  // 36 bytes with its line end
  ASSERT_EQ(whole.size(), 36U);
  EXPECT_EQ(EncodeIndented(ValueEncodable(map), whole.size()).value, whole);
  EXPECT_EQ(EncodeIndented(ValueEncodable(map), whole.size() - 1).err.Text(), "JSON text longer than 35 bytes");
  // A long list stops being written soon after the limit.
  Value list = Value::array();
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
  const Case cases[] = {{"300", "300"},           {"0.5", "0.5"},
                        {"1e21", "1e+21"},        {"1e-7", "1e-7"},
                        {"0.000001", "0.000001"}, {"9007199254740993", "9007199254740992"},
                        {"-0.0", "-0"},           {"123456789012", "123456789012"}};
  for (const auto& c : cases) {
    Value map = Value::object();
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
  map["bad"] = std::numeric_limits<double>::infinity();
  const Error err = GetSerializerJSON()->WriteFile(path, ValueEncodable(map));
  EXPECT_EQ(Code(err), "ErrJSONFailedToSerialize");
  EXPECT_EQ(testsupport::ReadFile(path), "{\"keep\": true}\n");
}

TEST(SerializerJSON, WriteFileReplacesAtomicallyKeepingModeAndLinks) {
  testsupport::TempDir dir;
  const std::string real = dir.File("real.json");
  const std::string link = dir.File("link.json");
  testsupport::WriteFile(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.json", link.c_str()), 0);

  Value map = Value::object();
  map["k"] = "v";
  ASSERT_FALSE(GetSerializerJSON()->WriteFile(link, ValueEncodable(map)));

  struct stat linkInfo {};
  ASSERT_EQ(::lstat(link.c_str(), &linkInfo), 0);
  EXPECT_TRUE(S_ISLNK(linkInfo.st_mode)) << "the link must still be a link";
  struct stat realInfo {};
  ASSERT_EQ(::stat(real.c_str(), &realInfo), 0);
  EXPECT_EQ(realInfo.st_mode & 07777, 0640U);
  EXPECT_EQ(testsupport::ReadFile(real), "{\n   \"k\": \"v\"\n}\n");
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

TEST(SerializerJSON, WriteFileRefusesLinksOthersCouldHavePlanted) {
  testsupport::TempDir dir;
  const std::string victim = dir.File("victim");
  testsupport::WriteFile(victim, "precious");
  const std::string shared = dir.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
  const std::string toVictim = shared + "/status.json";
  const std::string dangling = shared + "/other.json";
  ASSERT_EQ(::symlink(victim.c_str(), toVictim.c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("created").c_str(), dangling.c_str()), 0);

  for (const auto& link : {toVictim, dangling}) {
    const Error err = GetSerializerJSON()->WriteFile(link, ValueEncodable(Value::object()));
    EXPECT_EQ(Code(err), "ErrJSONFileCreateError") << link;
    EXPECT_NE(err.Detailed().find("symbolic link not followed"), std::string::npos) << err.Detailed();
  }
  EXPECT_EQ(testsupport::ReadFile(victim), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir.File("created")));
  struct stat info {};
  EXPECT_EQ(::lstat(toVictim.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the planted link stays as it was";
}

TEST(SerializerJSON, WriteFileRemovesItsOwnStaleTemporaries) {
  testsupport::TempDir dir;
  const std::string path = dir.File("status.json");
  const auto age = [&](const std::string& name, int seconds) {
    const std::string file = dir.File(name);
    testsupport::WriteFile(file, "partial");
    const struct timespec then[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), then, 0), 0);
  };
  age("status.json.tmp-aB3xY9", 3600);
  age("status.json.tmp-Zz0000", 61 + 5);
  age("status.json.tmp-fresh1", 5);       // a write still in progress
  age("other.json.tmp-aB3xY9", 3600);     // another file's
  age("status.json.tmp-toolong1", 3600);  // not a name mkstemp makes
  ASSERT_FALSE(GetSerializerJSON()->WriteFile(path, ValueEncodable(Value::object())));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"other.json.tmp-aB3xY9", "status.json", "status.json.tmp-fresh1",
                                             "status.json.tmp-toolong1"}));
}

TEST(SerializerJSON, NewFileGetsDefaultModeUnderUmask) {
  testsupport::TempDir dir;
  const std::string path = dir.File("new.json");
  const mode_t old = ::umask(022);
  const Error err = GetSerializerJSON()->WriteFile(path, ValueEncodable(Value::object()));
  ::umask(old);
  ASSERT_FALSE(err) << err.Detailed();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644U);
  EXPECT_EQ(testsupport::ReadFile(path), "{}\n");
}

TEST(SerializerJSON, WriteFileErrors) {
  EXPECT_EQ(Code(GetSerializerJSON()->WriteFile("", ValueEncodable(Value::object()))), "JSONEmptyFilePath");
  EXPECT_EQ(Code(GetSerializerJSON()->WriteFile("/nonexistent-dir/x.json", ValueEncodable(Value::object()))),
            "ErrJSONFileCreateError");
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
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir.File("huge.json");
  testsupport::WriteFile(huge, "{}");
  ASSERT_EQ(::truncate(huge.c_str(), 200 * 1024 * 1024), 0);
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
  ASSERT_FALSE(GetDeserializerJSON()->ReadString(&exact, R"({"NAME": "upper", "name": "exact"})"));
  EXPECT_EQ(exact.name, "exact");
}

TEST(DeserializerJSON, WrongTypesFailButOtherFieldsAreRead) {
  Sample sample;
  const Error err = GetDeserializerJSON()->ReadString(&sample, R"({"count": "7", "name": "x", "flag": true})");
  EXPECT_EQ(Code(err), "JSONFailedToDeserialize");
  EXPECT_EQ(sample.count, -1);
  EXPECT_EQ(sample.name, "x");
  EXPECT_TRUE(sample.flag);

  Sample listTarget;
  EXPECT_EQ(Code(GetDeserializerJSON()->ReadString(&listTarget, "[1, 2]")), "JSONFailedToDeserialize");
  EXPECT_EQ(listTarget.name, "unchanged");

  Sample fraction;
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
  EXPECT_FALSE(GetOsErrorMessage(SystemError("open", EISDIR)).known);
  EXPECT_FALSE(GetOsErrorMessage(MakeError("plain")).known);
}

}  // namespace
}  // namespace plugin::json
