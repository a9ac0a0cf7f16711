#pragma once
// Why a lock would refuse a card: the lock's acceptance rules repeated on the lock's settings
// (a filled data-card record) and the card's content (a filled information record), both with
// their system code texts. The result codes are the T5557_DIAG_* of the public header, or 1.
//
// Date-time and time texts are compared as text: their forms sort in time order, and a
// date-time text from character 11 on is the time of day in the time-text form.
namespace t5557 {

int DiagnoseRecords(const char* dataRecord, const char* infoRecord);

}  // namespace t5557
