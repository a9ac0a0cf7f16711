#pragma once
// Moving a desk's records into the configured database: the rooms' check-in times and the issue
// records of an existing Client.db, so that guests already checked in at that desk keep their
// copy-card times when it starts sharing a database with other desks.
#include <ostream>
#include <string>

// Copies `sqliteFile`'s T_Room and T_IssueCardRecord into the database that Option.ini in
// `programFolder` names, in one transaction. Running it again changes nothing: a room already
// there keeps the later of the two times, and an issue record is added only as many times as
// the file holds it beyond those already stored. Rows whose times are not date-times are left
// out and counted. Says what it did on `out` (UTF-8). Exit status: 0 done, 1 a database failed,
// 2 nothing to import from (no such file, or the file is the configured database itself).
int ImportStore(const std::string& programFolder, const std::string& sqliteFile,
                std::ostream& out);
