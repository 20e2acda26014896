/*
 * Describes a file share as text members and two string lists, exposed to visitors through one
 * Fields list in which each key is marked Omit::Empty.
 */
#pragma once

#include <string>
#include <vector>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One file share.
struct Share final : Record<Share> {
  std::string Name;
  std::string Caption;
  std::string Description;
  std::string Path;
  std::string Access;
  // Keeps insertion order and duplicates; the comparison below is sensitive to both.
  std::vector<std::string> UserAccess;
  // A list rather than a single string, so a share can carry several types at once.
  std::vector<std::string> Type;
  std::string MountFrom;
  std::string AutoMount;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("name", r.Name, Omit::Empty);
    v.Field("caption", r.Caption, Omit::Empty);
    v.Field("description", r.Description, Omit::Empty);
    v.Field("path", r.Path, Omit::Empty);
    v.Field("access", r.Access, Omit::Empty);
    v.Field("userAccess", r.UserAccess, Omit::Empty);
    v.Field("type", r.Type, Omit::Empty);
    v.Field("mountFrom", r.MountFrom, Omit::Empty);
    v.Field("autoMount", r.AutoMount, Omit::Empty);
  }

  bool operator==(const Share&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
extern template class Record<asset::Share>;
}  // namespace plugin::resourceModel
