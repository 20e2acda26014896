/*
 * Builds a two-level structure: Collection is the outer record with identifying text, and it owns
 * a vector of Info, one for each account. A visitor starts at Collection::Fields and meets the
 * accounts under the key users, after the envelope keys. Both levels mark their keys Omit::Empty,
 * so neither one forces a value for something left unset.
 */
#pragma once

// The user-account records of the user-details answer.

#include <string>
#include <vector>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::useraccount {

// One user account. Attributes is a map of any JSON values, written with
// its keys in ascending order.
struct Info final : Record<Info> {
  std::string UserID;
  std::string UserName;
  std::string DomainName;
  std::string AccountType;
  // The one member without a fixed shape; comparing two accounts therefore also depends on the
  // equality of json::Value.
  json::Value Attributes;
  plugin::Time CreatedAt;
  plugin::Time UpdatedAt;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("userID", r.UserID, Omit::Empty);
    v.Field("userName", r.UserName, Omit::Empty);
    // The key is domain, shorter than the member name, and differs from the domainName key of the
    // local user record.
    v.Field("domain", r.DomainName, Omit::Empty);
    v.Field("accountType", r.AccountType, Omit::Empty);
    v.Field("attributes", r.Attributes, Omit::Empty);
    v.Field("createdAt", r.CreatedAt, Omit::Empty);
    v.Field("updatedAt", r.UpdatedAt, Omit::Empty);
  }

  bool operator==(const Info&) const = default;
};

// The envelope of the user accounts.
struct Collection final : Record<Collection> {
  plugin::Time CreateTimeUTC;
  std::string CreatedBy;
  std::string Name;
  std::string Type;
  std::string Action;
  std::string Topic;
  std::string EndpointID;
  std::string PartnerID;
  std::string ClientID;
  std::string SiteID;
  std::string RegID;
  std::string ActionType;
  std::string DomainRole;
  // Info has to be complete before this point, since accounts are held by value. Their order is
  // significant when two collections are compared.
  std::vector<Info> Users;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("createTimeUTC", r.CreateTimeUTC, Omit::Empty);
    v.Field("createdBy", r.CreatedBy, Omit::Empty);
    v.Field("name", r.Name, Omit::Empty);
    v.Field("type", r.Type, Omit::Empty);
    v.Field("action", r.Action, Omit::Empty);
    v.Field("topic", r.Topic, Omit::Empty);
    v.Field("endpointID", r.EndpointID, Omit::Empty);
    v.Field("partnerID", r.PartnerID, Omit::Empty);
    v.Field("clientID", r.ClientID, Omit::Empty);
    v.Field("siteID", r.SiteID, Omit::Empty);
    v.Field("regID", r.RegID, Omit::Empty);
    v.Field("actionType", r.ActionType, Omit::Empty);
    v.Field("domainRole", r.DomainRole, Omit::Empty);
    // Listed last, so the accounts follow the envelope's own keys for a visitor that works in
    // sequence.
    v.Field("users", r.Users, Omit::Empty);
  }

  bool operator==(const Collection&) const = default;
};

}  // namespace plugin::resourceModel::useraccount

namespace plugin::resourceModel {
// Both levels need their own declaration here and definition in the .cpp; instantiating Record for
// Collection does not do it for Info.
extern template class Record<useraccount::Info>;
extern template class Record<useraccount::Collection>;
}  // namespace plugin::resourceModel
