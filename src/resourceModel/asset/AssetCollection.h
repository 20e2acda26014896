/*
 * Gathers the category records into one inventory object and maps it to JSON through a single
 * field table. The C++ type of a member, together with its Omit mark, decides what an unfilled
 * category looks like: most disappear, while a few keys are written regardless. Reading takes the
 * same table, so a collection can be decoded over one that already holds values, and whatever the
 * input does not name is kept.
 */
#pragma once

// The inventory record that every inventory answer carries.

#include <optional>
#include <string>
#include <vector>

#include "resourceModel/Record.h"
#include "resourceModel/asset/AssetBluetooth.h"
#include "resourceModel/asset/AssetDrive.h"
#include "resourceModel/asset/AssetNetwork.h"
#include "resourceModel/asset/AssetOs.h"
#include "resourceModel/asset/AssetProcessor.h"
#include "resourceModel/asset/AssetRaidController.h"
#include "resourceModel/asset/AssetSystem.h"
#include "resourceModel/asset/Device.h"
#include "resourceModel/asset/InstalledSoftware.h"
#include "resourceModel/asset/Peripheral.h"
#include "resourceModel/asset/Service.h"
#include "resourceModel/asset/Settings.h"
#include "resourceModel/asset/Share.h"
#include "resourceModel/asset/User.h"

namespace plugin::resourceModel::asset {

using Tag = std::string;

// A link from the collection to another object of the management system.
struct EndpointObjectReference final : Record<EndpointObjectReference> {
  std::string EndpointID;
  std::string ClientID;
  std::string SiteID;
  std::string ReferenceName;
  std::string Type;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // These keys use underscores, unlike those of the collection. Matching without regard to case
    // does not bridge that: "endpointID" does not match "endpoint_id".
    v.Field("endpoint_id", r.EndpointID, Omit::Empty);
    v.Field("client_id", r.ClientID, Omit::Empty);
    v.Field("site_id", r.SiteID, Omit::Empty);
    // The last two fields carry no Omit mark, so a default reference is written as
    // {"reference_name":"","type":""}.
    v.Field("reference_name", r.ReferenceName);
    v.Field("type", r.Type);
  }

  bool operator==(const EndpointObjectReference&) const = default;
};

// The inventory of one endpoint: the envelope (when, by whom, for which
// endpoint) and one field per category. A category request fills only the
// envelope time, the producer and its one category.
struct AssetCollection final : Record<AssetCollection> {
  // Both times are written even when never set, so a reader cannot take the presence of the key as
  // a sign that the time was filled in.
  plugin::Time CreateTimeUTC;
  plugin::Time AgentInstalledUTC;
  std::string CreatedBy;
  std::string Name;
  std::string Type;
  std::string EndpointID;
  std::string PartnerID;
  std::string ClientID;
  std::string SiteID;
  std::string RegID;
  std::string FriendlyName;
  std::string RemoteAddress;
  std::string ResourceType;
  std::string EndpointType;
  // Optional around the list keeps two states apart that a plain vector merges: null for absent
  // and [] for present but empty.
  std::optional<std::vector<std::string>> RolesFeatures;
  std::string SubResourceType;
  // For optional records presence alone counts. Once emplaced, the record is written as an object
  // even if none of its own fields is set, so leave it absent when there is nothing to report.
  std::optional<AssetBaseBoard> BaseBoard;
  std::optional<AssetBios> Bios;
  // For the plain lists an empty result and a category that was not requested look the same in the
  // JSON: the key is missing.
  std::vector<AssetDrive> Drives;
  std::vector<PhysicalMemory> Memory;
  std::vector<AssetNetwork> Networks;
  std::vector<AssetFirewall> Firewall;
  std::vector<AssetEthernet> Ethernet;
  std::vector<AssetLocation> Locations;
  std::optional<AssetOs> Os;
  std::vector<AssetProcessor> Processors;
  std::optional<AssetRaidController> RaidController;
  std::optional<AssetSystem> System;
  std::vector<InstalledSoftware> InstalledSoftwares;
  std::vector<Keyboard> Keyboards;
  // The asset:: qualifier is needed because the member has the same name as its type; unqualified,
  // the name would change meaning within the class. SoftwareLicenses and DiscBurning follow the
  // same pattern.
  std::vector<asset::Mouse> Mouse;
  std::vector<Monitor> Monitors;
  std::vector<PhysicalDrive> PhysicalDrives;
  std::vector<User> Users;
  std::vector<Service> Services;
  std::vector<Share> Shares;
  std::vector<asset::SoftwareLicenses> SoftwareLicenses;
  std::optional<AssetPower> Power;
  std::vector<AssetCardReader> CardReaders;
  std::vector<GraphicCard> GraphicCards;
  std::vector<USBBus> USBs;
  std::vector<asset::DiscBurning> DiscBurning;
  std::optional<AssetBluetooth> Bluetooth;
  std::optional<AssetDiagnostic> Diagnostic;
  std::vector<AssetThunderbolt> Thunderbolts;
  std::vector<AssetLogicalVolume> LogicalVolume;
  std::vector<PCIDevice> PCIDevices;
  std::vector<AssetAntiVirus> AntiViruses;
  std::string GatewayStatus;
  std::vector<Tag> Tags;
  std::string VirtualType;
  std::optional<std::vector<EndpointObjectReference>> References;

  // The order of these lines is the order of the output. A default collection still yields seven
  // keys: the two times, friendlyName, gatewayStatus and virtualType as "", and rolesFeatures and
  // references as null. Adding Omit::Empty to one of the last five would make its key vanish when
  // empty.
  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("createTimeUTC", r.CreateTimeUTC, Omit::Empty);
    v.Field("agentInstalledUTC", r.AgentInstalledUTC, Omit::Empty);
    v.Field("createdBy", r.CreatedBy, Omit::Empty);
    v.Field("name", r.Name, Omit::Empty);
    v.Field("type", r.Type, Omit::Empty);
    v.Field("endpointID", r.EndpointID, Omit::Empty);
    v.Field("partnerID", r.PartnerID, Omit::Empty);
    v.Field("clientID", r.ClientID, Omit::Empty);
    v.Field("siteID", r.SiteID, Omit::Empty);
    v.Field("regID", r.RegID, Omit::Empty);
    v.Field("friendlyName", r.FriendlyName);
    v.Field("remoteAddress", r.RemoteAddress, Omit::Empty);
    v.Field("resourceType", r.ResourceType, Omit::Empty);
    v.Field("endpointType", r.EndpointType, Omit::Empty);
    v.Field("rolesFeatures", r.RolesFeatures);
    v.Field("subResourceType", r.SubResourceType, Omit::Empty);
    v.Field("baseBoard", r.BaseBoard, Omit::Empty);
    v.Field("bios", r.Bios, Omit::Empty);
    v.Field("drives", r.Drives, Omit::Empty);
    // The key is longer than the member name; input with the key "memory" matches no field and is
    // ignored.
    v.Field("physicalMemory", r.Memory, Omit::Empty);
    v.Field("networks", r.Networks, Omit::Empty);
    v.Field("firewall", r.Firewall, Omit::Empty);
    v.Field("ethernet", r.Ethernet, Omit::Empty);
    v.Field("locations", r.Locations, Omit::Empty);
    // When reading, an object merges into an Os already present, keeping fields it does not name,
    // while null removes the record altogether.
    v.Field("os", r.Os, Omit::Empty);
    v.Field("processors", r.Processors, Omit::Empty);
    v.Field("raidController", r.RaidController, Omit::Empty);
    v.Field("system", r.System, Omit::Empty);
    v.Field("installedSoftwares", r.InstalledSoftwares, Omit::Empty);
    v.Field("keyboards", r.Keyboards, Omit::Empty);
    v.Field("mouse", r.Mouse, Omit::Empty);
    v.Field("monitors", r.Monitors, Omit::Empty);
    v.Field("physicalDrives", r.PhysicalDrives, Omit::Empty);
    v.Field("users", r.Users, Omit::Empty);
    v.Field("services", r.Services, Omit::Empty);
    v.Field("shares", r.Shares, Omit::Empty);
    v.Field("softwareLicenses", r.SoftwareLicenses, Omit::Empty);
    v.Field("power", r.Power, Omit::Empty);
    v.Field("cardReaders", r.CardReaders, Omit::Empty);
    v.Field("graphicCards", r.GraphicCards, Omit::Empty);
    v.Field("usbs", r.USBs, Omit::Empty);
    v.Field("discBurning", r.DiscBurning, Omit::Empty);
    v.Field("bluetooth", r.Bluetooth, Omit::Empty);
    v.Field("diagnostic", r.Diagnostic, Omit::Empty);
    v.Field("thunderbolts", r.Thunderbolts, Omit::Empty);
    v.Field("logicalVolume", r.LogicalVolume, Omit::Empty);
    v.Field("pciDevices", r.PCIDevices, Omit::Empty);
    v.Field("antiViruses", r.AntiViruses, Omit::Empty);
    v.Field("gatewayStatus", r.GatewayStatus);
    v.Field("tags", r.Tags, Omit::Empty);
    v.Field("virtualType", r.VirtualType);
    // Left unmarked like rolesFeatures, so absent references show as null and an empty list as [].
    v.Field("references", r.References);
  }

  // The envelope takes part too: two collections with identical categories but different creation
  // times are not equal.
  bool operator==(const AssetCollection&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
// These must follow the record definitions and stand in the namespace of the Record template,
// which is why it is reopened here.
extern template class Record<asset::EndpointObjectReference>;
extern template class Record<asset::AssetCollection>;
}  // namespace plugin::resourceModel
