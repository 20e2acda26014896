#pragma once

namespace plugin::app {

// Filled at build time: the source revision (empty when unknown) and the
// build time in RFC 1123 form with a numeric zone.
extern const char* const BuildCommitSHA;
extern const char* const BuildTime;

}  // namespace plugin::app
