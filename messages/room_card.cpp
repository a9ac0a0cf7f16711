#include "messages/room_card.h"

#include <mutex>

#include "device/doorlock.h"
#include "host/process_objects.h"
#include "messages/doorlock_record_manager.h"

TDateTime CardBeginTime(const TRoomCard& card, TDateTime now) {
  if (!SysOption->UseNativeDoorlockDb) return card.CheckInTime;
  TDateTime checkIn = now - std::chrono::minutes(SysOption->DelayMinutes);
  if (!card.IsCopy) return checkIn;
  if (auto stored = DoorlockRecordManager->GetLastCheckInTime(card.RoomKey())) return *stored;
  // Another desk may store the room's time between the look and the insert: its time wins.
  std::optional<TDateTime> stored;
  DoorlockRecordManager->InsertRoom(card.RoomKey(), checkIn, &stored);
  return stored.value_or(checkIn);
}

bool IssueRoomCard(const TRoomCard& card, int64_t& cardNo, TDateTime now) {
  // One issue at a time, from every connection and the test dialog: two cards for one room
  // cannot interleave between reading its stored check-in time and storing the new one. Each
  // device operation locks the device itself, so reads and erases need nothing more.
  static std::mutex issuing;
  std::lock_guard<std::mutex> lock(issuing);
  TDateTime begin = CardBeginTime(card, now);
  bool result = Doorlock != nullptr &&
                Doorlock->WriteCard(card.RegisterId, card.BuildingCode, card.FloorCode,
                                    card.RoomNo, card.GuestName, begin, begin,
                                    card.CheckOutTime, card.CheckOutTime, card.IsCopy, cardNo);
  if (result && SysOption->UseNativeDoorlockDb && !card.IsCopy)
    result = DoorlockRecordManager->UpdateLastCheckInTime(card.RoomKey(), begin);
  if (SysOption->SaveDoorlockRecord)
    DoorlockRecordManager->SaveIssueCardRecord(card.RegisterId, std::to_string(cardNo),
                                               card.RoomKey(), 1, begin, card.CheckInTime,
                                               card.CheckOutTime, card.IsCopy, card.GuestName, now);
  return result;
}
