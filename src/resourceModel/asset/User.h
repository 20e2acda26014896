/*
 * Carries account identity, password policy and access flags in one flat record that a visitor
 * walks through Fields. Strings are marked Omit::Empty, while booleans and numbers are not. The
 * defaults are therefore visible as values: an account whose flags were never filled in reads as
 * false throughout.
 */
#pragma once

#include <cstdint>
#include <string>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One local user account.
struct User final : Record<User> {
  std::string UserID;
  std::string Username;
  std::string DomainName;
  std::string UserType;
  std::string AccountType;
  bool UserDisabled = false;
  bool UserLockout = false;
  bool PasswordRequired = false;
  bool PasswordChangeable = false;
  bool PasswordExpires = false;
  bool PasswordComplexityEnabled = false;
  bool RemoteDesktopAllowed = false;
  // Zero is also the default, so it does not show whether the threshold was read.
  std::uint32_t LockoutThreshold = 0;
  std::uint32_t LockoutDurationMins = 0;
  // Unsigned and 32 bits wide, so the largest value is 4294967295 and a larger one wraps when
  // converted.
  std::uint32_t LastLogonTimestamp = 0;
  bool RemoteAccessAllowed = false;
  std::string SystemRole;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // The keys userid and username are all lowercase here, while the useraccount records use
    // userID and userName; the two can't be read interchangeably.
    v.Field("userid", r.UserID, Omit::Empty);
    v.Field("username", r.Username, Omit::Empty);
    v.Field("domainName", r.DomainName, Omit::Empty);
    v.Field("userType", r.UserType, Omit::Empty);
    v.Field("accountType", r.AccountType, Omit::Empty);
    v.Field("userDisabled", r.UserDisabled);
    v.Field("userLockout", r.UserLockout);
    v.Field("passwordRequired", r.PasswordRequired);
    v.Field("passwordChangeable", r.PasswordChangeable);
    v.Field("passwordExpires", r.PasswordExpires);
    v.Field("passwordComplexityEnabled", r.PasswordComplexityEnabled);
    v.Field("remoteDesktopAllowed", r.RemoteDesktopAllowed);
    v.Field("lockoutThreshold", r.LockoutThreshold);
    v.Field("lockoutDurationMins", r.LockoutDurationMins);
    v.Field("lastLogonTimestamp", r.LastLogonTimestamp);
    v.Field("remoteAccessAllowed", r.RemoteAccessAllowed);
    v.Field("systemRole", r.SystemRole, Omit::Empty);
  }

  bool operator==(const User&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
extern template class Record<asset::User>;
}  // namespace plugin::resourceModel
