#pragma once
// Issuing a room card for a stay, as the door-lock interface and the door-lock test dialog both
// do it: work out the card's begin time, write the card, then keep the room's check-in time and
// the issue record as the options ask.
#include <cstdint>
#include <string>

#include "host/date_time.h"

struct TRoomCard {
  std::string RegisterId, BuildingCode, FloorCode, RoomNo, GuestName;  // GBK
  TDateTime CheckInTime, CheckOutTime;  // with any delays already applied
  bool IsCopy = false;

  // The room's key in the record store.
  std::string RoomKey() const { return BuildingCode + FloorCode + RoomNo; }
};

// The begin time written on the card: the check-in time; or, with the record store in use, the
// time of this check-in (`now` less DelayMinutes) for a new card and the room's stored last
// check-in time for a copy card (a room without one gets this check-in's time stored).
TDateTime CardBeginTime(const TRoomCard& card, TDateTime now);

// Writes the card on the door-lock device and sets `cardNo` on success. With the record store
// in use, a new card that was written stores its begin time as the room's last check-in time,
// and the result becomes that store operation's; with issue records on, one is saved whether
// or not the card was written, stamped `now`. Without a device the card is not written. Issues
// run one at a time, so a concurrent card for the same room cannot slip in between.
bool IssueRoomCard(const TRoomCard& card, int64_t& cardNo, TDateTime now);
