/*
 * Checks the text that Sprintf produces for its verbs, for arguments that do not fit the format,
 * and for errors. Plain values and plain errors are compared whole in a table. Exceptions are
 * tested separately, because their detailed form contains a stack whose content the test does not
 * fix.
 */
#include "common/format/Formatter.h"

#include <gtest/gtest.h>

#include "common/exception/Exception.h"

namespace plugin {
namespace {

TEST(Sprintf, RendersTheVerbsOfLogFormats) {
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // Mismatches show up in the text instead of failing the call: a missing argument becomes
  // "%!d(MISSING)" and a surplus one is appended as "%!(EXTRA 1)". An exception prints nothing
  // under verbs such as %q or %d, whereas a plain error is quoted by %q.
  const Case cases[] = {
      {"text", Sprintf("Starting %s", "ASSET-PLUGIN"), "Starting ASSET-PLUGIN"},
      {"int", Sprintf("%d items", 42), "42 items"},
      {"negative", Sprintf("%d", -7), "-7"},
      {"hex bytes", Sprintf("%x", std::string("\x01\xab")), "01ab"},
      {"hex int", Sprintf("%x", 255), "ff"},
      {"bool", Sprintf("%v", true), "true"},
      {"double", Sprintf("%v", 0.5), "0.5"},
      {"double exponent", Sprintf("%v", 1e21), "1e+21"},
      {"fixed", Sprintf("%.2f", 3.14159), "3.14"},
      {"width", Sprintf("%5d|%-3s|", 42, "a"), "   42|a  |"},
      {"zero pad", Sprintf("%03d", 7), "007"},
      {"percent", Sprintf("100%%"), "100%"},
      {"missing", Sprintf("%s and %d", "a"), "a and %!d(MISSING)"},
      {"extra", Sprintf("x", 1), "x%!(EXTRA 1)"},
      {"bad verb", Sprintf("%d", "a"), "%!d(string=a)"},
      {"list", Sprintf("%v", std::vector<std::string>{"a", "b"}), "[a b]"},
      {"nil error", Sprintf("%v", Error()), "<nil>"},
      {"plain error", Sprintf("%v|%+v|%s", MakeError("boom"), MakeError("boom"), MakeError("boom")), "boom|boom|boom"},
      {"plain error quoted", Sprintf("%q", MakeError("boom")), "\"boom\""},
      {"exception under other verbs",
       Sprintf("[%q|%d|%x|%t]", exception::New("Code"), exception::New("Code"), exception::New("Code"),
               exception::New("Code")),
       "[|||]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.name;
  }
}

TEST(Sprintf, ExceptionVerbsShowCodeStackAndCause) {
  const Error inner = exception::New("Inner");
  const Error outer = exception::New("Outer", inner);
  // The short form is the code and a line end; the cause does not appear.
  EXPECT_EQ(Sprintf("%s", outer), "Outer\n");
  const std::string detailed = Sprintf("%+v", outer);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(detailed.rfind("Outer\n\t\t", 0), 0U) << detailed;
  // The cause follows the outer stack and starts on a line of its own.
  EXPECT_NE(detailed.find("\nInner\n"), std::string::npos) << detailed;
}

}  // namespace
}  // namespace plugin
