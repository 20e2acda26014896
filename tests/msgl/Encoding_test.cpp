/*
 * Pins down the two JSON forms of the records: MarshalJSON and JsonBody give an indented text with
 * < and > left as they are, and GetMD5OnData hashes a compact text with them escaped. Small
 * records are compared with literal text. A list of 5000 packages then shows that the variants
 * working in pieces agree with those that build the whole text. Values that JSON cannot express
 * must be refused by all three.
 */
#include "msgl/Encoding.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "common/hash/Md5.h"
#include "resourceModel/asset/AssetCollection.h"

namespace plugin::msgl {
namespace {

using resourceModel::asset::AssetCollection;
using resourceModel::asset::AssetNetwork;
using resourceModel::asset::InstalledSoftware;

// Fixes the exact layout: three spaces a level and a line end after the last brace. It also shows
// which unset fields still appear: times as year 1, some texts as "" and some lists as null, while
// other fields are left out.
TEST(MarshalJSON, IndentedUnescapedWithALineEnd) {
  AssetCollection collection;
  collection.FriendlyName = "<lab> & co";
  collection.Shares.emplace_back().Name = "data";
  auto [body, err] = MarshalJSON(collection);
  ASSERT_FALSE(err) << err.Detailed();
  EXPECT_EQ(body,
            "{\n"
            "   \"createTimeUTC\": \"0001-01-01T00:00:00Z\",\n"
            "   \"agentInstalledUTC\": \"0001-01-01T00:00:00Z\",\n"
            "   \"friendlyName\": \"<lab> & co\",\n"
            "   \"rolesFeatures\": null,\n"
            "   \"shares\": [\n"
            "      {\n"
            "         \"name\": \"data\"\n"
            "      }\n"
            "   ],\n"
            "   \"gatewayStatus\": \"\",\n"
            "   \"virtualType\": \"\",\n"
            "   \"references\": null\n"
            "}\n");
}

// An empty list and an absent one must stay distinguishable, as [] and null.
TEST(MarshalJSON, Lists) {
  EXPECT_EQ(MarshalJSON(std::vector<InstalledSoftware>{}).value, "[]\n");
  EXPECT_EQ(MarshalJSON(std::optional<std::vector<InstalledSoftware>>{}).value, "null\n");
}

TEST(GetMD5OnData, HashesTheCompactEscapedForm) {
  AssetNetwork adapter;
  adapter.Product = "<tag>";
  struct Case {
    std::string name;
    std::string got;
    std::string hashed;
  };
  const Case cases[] = {
      {"empty list", GetMD5OnData(std::vector<AssetNetwork>{}), "[]"},
      {"absent list", GetMD5OnData(std::optional<std::vector<AssetNetwork>>{}), "null"},
      {"text with <, > escaped", GetMD5OnData(std::vector<AssetNetwork>{adapter}),
       R"([{"product":"\u003ctag\u003e","dhcpEnabled":false,"dhcpLeaseObtained":"0001-01-01T00:00:00Z",)"
       R"("dhcpLeaseExpires":"0001-01-01T00:00:00Z","ipEnabled":false,"interfaceIndex":0,"speed":0,)"
       R"("dhcpLeaseDuration":0}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, hash::Md5Hex(c.hashed)) << c.name;
  }
  // A literal digest checks the result without relying on hash::Md5Hex, which the cases above use
  // on both sides.
  EXPECT_EQ(GetMD5OnData(std::vector<AssetNetwork>{}), "d751713988987e9331980363e24189ce");
}

// JSON has no infinity. GetMD5OnData has no error to return, so it signals the failure with an
// empty string, which a caller must not take for a checksum.
TEST(Encoding, ValueWithoutJsonForm) {
  AssetCollection collection;
  collection.Processors.emplace_back().ClockSpeedMhz = INFINITY;
  EXPECT_EQ(GetMD5OnData(collection), "");
  auto [body, err] = MarshalJSON(collection);
  EXPECT_TRUE(err);
  EXPECT_EQ(body, "");
}

// Collects what is written, one entry a write; fails from write `failAt` on.
class Collector final : public Writer {
 public:
  // Counts from zero: with failAt 2 the first two writes succeed and the third fails. The default
  // is never reached, so such a collector accepts everything.
  explicit Collector(std::size_t failAt = SIZE_MAX) : failAt_(failAt) {}
  [[nodiscard]] Error Write(std::string_view data) override {
    if (writes.size() >= failAt_) {
      return MakeError("pipe closed");
    }
    // Stores a copy, because the view may point into a buffer that the writer reuses after the
    // call.
    writes.emplace_back(data);
    return nullptr;
  }
  std::vector<std::string> writes;

 private:
  std::size_t failAt_;
};

// Enough packages for the encoders to pass their text on in many pieces.
std::vector<InstalledSoftware> ManyPackages() {
  std::vector<InstalledSoftware> packages(5000);
  for (std::size_t i = 0; i < packages.size(); ++i) {
    // The angle brackets make the escaped and unescaped forms differ in every entry, so mixing
    // them up cannot go unnoticed.
    packages[i].Name = "package-<" + std::to_string(i) + ">";
    packages[i].Version = "1." + std::to_string(i % 7);
  }
  return packages;
}

TEST(GetMD5OnData, StreamedHashIsTheHashOfTheWholeText) {
  const std::vector<InstalledSoftware> packages = ManyPackages();
  const auto [text, err] = resourceModel::Encode(resourceModel::ListOf<InstalledSoftware>(packages),
                                                 json::WriterOptions{.escapeHtml = true, .indent = ""});
  ASSERT_FALSE(err);
  // Makes sure the text is several times the spill size; with a shorter one, the hash could be fed
  // in a single piece and the comparison would show nothing about streaming.
  ASSERT_GT(text.size(), 4 * json::JsonWriter::kSpill);
  EXPECT_EQ(GetMD5OnData(packages), hash::Md5Hex(text));
}

TEST(JsonBody, WritesTheBodyFormInPiecesAndReadsAlike) {
  AssetCollection collection;
  collection.FriendlyName = "<lab>";
  collection.InstalledSoftwares = ManyPackages();
  const std::string want = MarshalJSON(collection).value;
  auto [body, err] = JsonBody::Make(std::make_shared<AssetCollection>(collection));
  ASSERT_FALSE(err) << err.Text();

  Collector out;
  ASSERT_FALSE(body->WriteTo(out));
  std::string joined;
  for (const std::string& piece : out.writes) {
    EXPECT_LT(piece.size(), 2 * json::JsonWriter::kSpill) << "no piece holds the whole text";
    joined += piece;
  }
  EXPECT_GT(out.writes.size(), 4U);
  EXPECT_EQ(joined, want);
  // The body was already written out once above, so this also shows that one body can deliver its
  // full text again.
  EXPECT_EQ(ReadAll(*body).value, want);

  // The error comes back from the third write, and the count of two shows the pieces accepted
  // before it.
  Collector closed(2);
  EXPECT_EQ(body->WriteTo(closed).Text(), "pipe closed") << "the first write error ends the body";
  EXPECT_EQ(closed.writes.size(), 2U);
}

// The refusal comes from Make, before anything is written, so a response is never begun with a
// body that would break off halfway.
TEST(JsonBody, RefusesAValueWithoutJsonForm) {
  auto collection = std::make_shared<AssetCollection>();
  collection->Processors.emplace_back().ClockSpeedMhz = NAN;
  auto [body, err] = JsonBody::Make(collection);
  EXPECT_TRUE(err);
  EXPECT_EQ(body, nullptr);
}

}  // namespace
}  // namespace plugin::msgl
