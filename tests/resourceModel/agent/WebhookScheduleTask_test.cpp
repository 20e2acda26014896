/*
 * Reads JSON task bodies into WebhookScheduleTask and TaskInput through the deserializer's
 * ReadString and checks the resulting fields, or the error code for bodies of the wrong kind.
 */
#include "resourceModel/agent/WebhookScheduleTask.h"

#include <gtest/gtest.h>

#include "common/exception/Exception.h"

namespace plugin::resourceModel::agent {
namespace {

TEST(WebhookScheduleTask, ReadsTheAgentsTaskBody) {
  struct Case {
    std::string name;
    std::string body;
    std::string webhook;
    std::string compression;
    std::int32_t timeout;
  };
  // The third body continues with an unfinished object. Reading it would fail or yield "later", so
  // "w" without an error shows that reading stops after the first value.
  const Case cases[] = {
      {"exact keys",
       R"({"subType":"s","action":"a","webhook":"https://h/x","scheduleTimeoutInSeconds":30,)"
       R"("dataCompressionType":"gzip"})",
       "https://h/x", "gzip", 30},
      {"keys in other letter case, unknown keys", R"({"WEBHOOK":"w","DataCompressionType":"","extra":{"a":[1]}})", "w",
       "", 0},
      {"text after the object is not read", R"({"webhook":"w"} {"webhook":"later")", "w", "", 0},
      {"nulls leave the fields empty", R"({"webhook":null,"scheduleTimeoutInSeconds":null})", "", "", 0},
  };
  for (const auto& c : cases) {
    // A new task per case, so the empty strings and zeros expected for missing or null keys are
    // the defaults.
    WebhookScheduleTask task;
    const Error err = json::GetDeserializerJSON()->ReadString(&task, c.body);
    ASSERT_FALSE(err) << c.name << ": " << err.Detailed();
    EXPECT_EQ(task.Webhook, c.webhook) << c.name;
    EXPECT_EQ(task.DataCompressionType, c.compression) << c.name;
    EXPECT_EQ(task.ScheduleTimeoutInSeconds, c.timeout) << c.name;
  }
}

TEST(WebhookScheduleTask, WrongKindsFailWithTheReaderCode) {
  // One wrong field inside an object, then two bodies that are no object at all; callers see the
  // same code for the three.
  for (const std::string body : {R"({"scheduleTimeoutInSeconds":"30"})", R"(["webhook"])", R"("text")"}) {
    WebhookScheduleTask task;
    EXPECT_EQ(exception::CodeOf(json::GetDeserializerJSON()->ReadString(&task, body)), "JSONFailedToDeserialize")
        << body;
  }
}

TEST(TaskInput, ReadsTheRegistrationFlag) {
  TaskInput input;
  ASSERT_FALSE(json::GetDeserializerJSON()->ReadString(&input, R"({"regIDChangeMappingReq": true})"));
  EXPECT_TRUE(input.RegIDChangeMappingReq);
  // The key differs from the first one just in "Id" against "ID", so the match must ignore case.
  TaskInput folded;
  ASSERT_FALSE(json::GetDeserializerJSON()->ReadString(&folded, R"({"RegIdChangeMappingReq": true})"));
  EXPECT_TRUE(folded.RegIDChangeMappingReq);
}

}  // namespace
}  // namespace plugin::resourceModel::agent
