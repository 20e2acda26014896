// The published schemas of the answers are the record tables' own: the
// files under schema/ must equal what the tables give. After a change of a
// record, regenerate them with ASSET_UPDATE_SCHEMAS=1 and review the diff.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "resourceModel/asset/AssetCollection.h"
#include "resourceModel/useraccount/Collection.h"
#include "support/RecordSchema.h"
#include "support/TestSupport.h"

namespace {

using plugin::json::Value;

// Compares the file byte for byte with the generated schema, so a difference in layout alone fails
// too.
void ExpectPublished(const std::string& file, const Value& generated) {
  const std::string path = std::string(ASSET_SCHEMA_DIR) + "/" + file;
  // The published file is indented by two blanks and ends with one line break.
  const std::string text = generated.dump(2) + "\n";
  // Being set is enough, whatever the value, so 0 rewrites the files as well. The comparison below
  // then reads back what was just written.
  if (std::getenv("ASSET_UPDATE_SCHEMAS") != nullptr) {  // NOLINT(concurrency-mt-unsafe)
    testsupport::WriteFile(path, text);
  }
  EXPECT_EQ(testsupport::ReadFile(path), text)
      << file << " no longer matches the records; regenerate it with ASSET_UPDATE_SCHEMAS=1";
}

TEST(PublishedSchemas, MatchTheRecords) {
  ExpectPublished("asset-collection.schema.json",
                  testsupport::RecordSchema::Document<plugin::resourceModel::asset::AssetCollection>(
                      "asset-collection.schema.json", "Asset collection",
                      "The inventory answered by the full-inventory route and, with one category set, by the "
                      "category routes."));
  ExpectPublished("user-account-collection.schema.json",
                  testsupport::RecordSchema::Document<plugin::resourceModel::useraccount::Collection>(
                      "user-account-collection.schema.json", "User-account collection",
                      "The user accounts answered by the user-details route."));
}

TEST(PublishedSchemas, AlwaysWrittenKeysAreRequired) {
  const Value schema =
      testsupport::RecordSchema::Document<plugin::resourceModel::asset::AssetCollection>("x", "x", "x");
  // This and required refer into schema, which has to stay alive as long as they are used.
  const Value& collection = schema["$defs"]["AssetCollection"];
  const Value& required = collection["required"];
  // Searches the array from end to end, so the order of the required keys does not matter.
  auto has = [&](const char* key) { return std::find(required.begin(), required.end(), key) != required.end(); };
  EXPECT_TRUE(has("createTimeUTC")) << "times are always written";
  EXPECT_TRUE(has("rolesFeatures")) << "a list that may be null is always written";
  EXPECT_FALSE(has("drives")) << "an empty list is left out";
  // A list that may be null is described by two alternatives, and this expects the null one in
  // second place.
  EXPECT_EQ(collection["properties"]["references"]["anyOf"][1]["type"], "null");
  // The schema admits no keys beyond those listed, so a new record field calls for regenerated
  // files.
  EXPECT_EQ(collection["additionalProperties"], false);
}

}  // namespace
