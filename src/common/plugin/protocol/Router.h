#pragma once

// Matches request paths against path templates such as "/asset/{id}" or
// "/asset/{id:[0-9]+}".

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"

namespace re2 {
class RE2;
}

namespace plugin::protocol {

struct RouteMatch {
  std::size_t index = 0;                    // position of the template in registration order
  std::map<std::string, std::string> vars;  // template variable -> matched text
};

class Router {
 public:
  // Adds a template behind those already registered. "{name}" stands for one
  // path segment, "{name:regexp}" for a regular expression in RE2 syntax
  // (matched in time linear in the path, whatever the expression); the rest
  // is literal. A template that cannot be compiled (no leading "/",
  // unbalanced braces, an invalid regexp, a capturing group) keeps its place
  // but never matches; the returned error says why.
  [[nodiscard]] Error Add(std::string_view pathTemplate);

  // The first template matching the whole of `path` (already decoded, no
  // query), with its variables.
  [[nodiscard]] std::optional<RouteMatch> Match(std::string_view path) const;

  // Like Match, for a request target: "/path?query" or "scheme://host/path?query".
  [[nodiscard]] std::optional<RouteMatch> MatchTarget(std::string_view target) const;

  [[nodiscard]] std::size_t Size() const { return templates_.size(); }

 private:
  struct Template {
    std::string source;
    bool usable = false;
    // Absent for a template without variables, which is compared as it stands.
    std::shared_ptr<const re2::RE2> pattern;
    std::vector<std::string> names;  // one per capture group, in order
  };
  std::vector<Template> templates_;
};

// The percent-decoded path of a request target, query excluded; absent when
// the path holds a malformed escape.
[[nodiscard]] std::optional<std::string> TargetPath(std::string_view target);

}  // namespace plugin::protocol
