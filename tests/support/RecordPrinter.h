#pragma once

// Prints inventory records in test failures as their indented JSON, so an
// ASSERT_EQ over two records shows every field by its key instead of bytes.
// GoogleTest finds PrintTo by argument-dependent lookup, hence one using
// declaration per records namespace.

#include <ostream>

#include "resourceModel/Record.h"

namespace testsupport {

template <plugin::resourceModel::RecordType R>
void PrintRecord(const R& record, std::ostream* os) {
  auto [text, err] = plugin::resourceModel::Encode(record, plugin::json::WriterOptions{false, "   "});
  *os << (err ? "<unprintable record: " + err.Text() + ">" : text);
}

}  // namespace testsupport

namespace plugin::resourceModel::asset {
template <RecordType R>
void PrintTo(const R& record, std::ostream* os) {
  testsupport::PrintRecord(record, os);
}
}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel::useraccount {
template <RecordType R>
void PrintTo(const R& record, std::ostream* os) {
  testsupport::PrintRecord(record, os);
}
}  // namespace plugin::resourceModel::useraccount

namespace plugin::resourceModel::agent {
template <RecordType R>
void PrintTo(const R& record, std::ostream* os) {
  testsupport::PrintRecord(record, os);
}
}  // namespace plugin::resourceModel::agent
