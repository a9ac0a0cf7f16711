#include "messages/postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono;

// ---- Time limits

// A server that does not answer must not hold a front-desk request for longer than this.
constexpr const char* kConnectTimeoutSeconds = "3";
constexpr milliseconds kAnswerTimeout{5000};
// While the database is unreachable, requests fail at once between two connection attempts.
constexpr milliseconds kRetryInterval{1000};

// Taken at every connection; the server stops a statement or a lock wait itself as well.
constexpr const char* kSessionSettings =
    "set statement_timeout = 5000; set lock_timeout = 5000; set DateStyle = ISO, YMD";

// Two desks starting on an empty database create the tables one after the other.
constexpr const char* kSchemaLock = "select pg_advisory_xact_lock(74851163)";

constexpr std::array kCreateSchema = {
    "create table if not exists T_SchemaVersion(Version integer not null)",
    "create table if not exists T_Room(RoomNo text primary key, LastCheckInTime timestamp(0))",
    "create table if not exists T_IssueCardRecord(RegisterId text, CardNo text, RoomNo text,"
    " CardType integer, LastCheckInTime timestamp(0), CheckInTime timestamp(0),"
    " CheckOutTime timestamp(0), IsCopy boolean, GuestName text, OpratingTime timestamp(0))",
    "create index if not exists T_IssueCardRecord_Room on T_IssueCardRecord(RoomNo, OpratingTime)",
    // Version 2: the ids of kept operations already applied; a version 1 database gets it.
    "create table if not exists T_AppliedOperation(Id text primary key)",
    "insert into T_SchemaVersion(Version) select 2 where not exists (select from T_SchemaVersion)",
    "update T_SchemaVersion set Version = 2 where Version < 2",
};

// libpq's messages end in a newline and may span lines; the log takes one line.
std::string OneLine(const char* text) {
  std::string line;
  for (const char* c = text ? text : ""; *c != '\0'; ++c) {
    bool blank = *c == '\n' || *c == '\r' || *c == '\t' || *c == ' ';
    if (!blank) line += *c;
    else if (!line.empty() && line.back() != ' ') line += ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line.empty() ? "unknown database error" : line;
}

// Statement parameters as libpq takes them: text, or null.
class Params {
 public:
  Params& Text(std::string value) {
    values_.push_back(std::move(value));
    nulls_.push_back(false);
    return *this;
  }
  Params& Time(std::optional<TDateTime> time) {
    if (time) return Text(FormatDateTime(*time));
    values_.emplace_back();
    nulls_.push_back(true);
    return *this;
  }
  Params& Integer(int value) { return Text(std::to_string(value)); }
  Params& Boolean(bool value) { return Text(value ? "true" : "false"); }
  Params& Record(const TIssueCardRecord& r) {
    return Text(r.RegisterId).Text(r.CardNo).Text(r.RoomNo).Integer(r.CardType)
        .Time(r.LastCheckInTime).Time(r.CheckInTime).Time(r.CheckOutTime).Boolean(r.IsCopy)
        .Text(r.GuestName).Time(r.OpratingTime);
  }

  int Count() const { return int(values_.size()); }
  std::vector<const char*> Pointers() const {
    std::vector<const char*> pointers;
    for (size_t i = 0; i < values_.size(); ++i)
      pointers.push_back(nulls_[i] ? nullptr : values_[i].c_str());
    return pointers;
  }

 private:
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
};

// $1..$10 in the order of Params::Record.
constexpr const char* kInsertRecord =
    "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime,"
    " CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)"
    " values($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";

}  // namespace

// ---- Results

// The outcome of one statement: its rows, or why there are none.
class TPostgresStore::Result {
 public:
  explicit Result(PGresult* result = nullptr) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  Result& operator=(Result&& other) noexcept {
    std::swap(result_, other.result_);
    return *this;
  }

  explicit operator bool() const {
    ExecStatusType status = result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int Rows() const { return PQntuples(result_); }
  int Changed() const { return std::atoi(PQcmdTuples(result_)); }
  bool IsNull(int row, int column) const { return PQgetisnull(result_, row, column); }
  std::string Text(int row, int column) const { return PQgetvalue(result_, row, column); }

 private:
  PGresult* result_;
};

TPostgresStore::TPostgresStore(std::string url) : url_(std::move(url)) {
  std::string problem;
  where_ = DescribePostgresUrl(url_, problem);
  if (where_.empty()) {
    where_ = "(" + problem + ")";
    unusable_ = problem;
  }
}

TPostgresStore::~TPostgresStore() { Drop(); }

void TPostgresStore::Drop() {
  if (connection_ != nullptr) PQfinish(connection_);
  connection_ = nullptr;
  prepared_.clear();  // the server forgets them with the connection
}

// ---- Connecting

bool TPostgresStore::Connect(std::string& error) {
  if (connection_ != nullptr) return true;
  // libpq's own complaint would quote the URL, password and all.
  if (!unusable_.empty()) {
    error = unusable_;
    return false;
  }
  if (steady_clock::now() < nextAttempt_) {
    error = connectError_;
    return false;
  }
  // Ours first: the URL may set its own time-outs. Ours last: the texts we send are UTF-8.
  const char* keywords[] = {"connect_timeout", "keepalives_idle", "keepalives_interval",
                            "keepalives_count", "tcp_user_timeout", "application_name",
                            "dbname", "client_encoding", nullptr};
  const char* values[] = {kConnectTimeoutSeconds, "5", "2", "2", "5000", "NorvikDoorlock",
                          url_.c_str(), "UTF8", nullptr};
  connection_ = PQconnectdbParams(keywords, values, 1);
  bool ok = connection_ != nullptr && PQstatus(connection_) == CONNECTION_OK;
  if (!ok) error = OneLine(connection_ ? PQerrorMessage(connection_) : "out of memory");
  if (ok) {
    Result settings;
    ok = Run(kSessionSettings, 0, nullptr, settings, error);
  }
  // A database that was down when the program started gets its tables when it comes up.
  if (ok && !schemaChecked_) {
    state_ = PrepareSchema(error);
    ok = connection_ != nullptr;
    schemaChecked_ = ok && state_ != TStoreState::TablesMissing;
  }
  if (!ok) {
    Drop();
    disconnected_ = true;
    connectError_ = error;
    nextAttempt_ = steady_clock::now() + kRetryInterval;
    return false;
  }
  disconnected_ = false;
  return true;
}

bool TPostgresStore::Run(const char* sql, int count, const char* const* values, Result& result,
                         std::string& error) {
  if (!Connect(error)) return false;
  if (count == 0 && values == nullptr) return Await(PQsendQuery(connection_, sql), result, error);
  // The statements with parameters are the operations, run at every request: each is parsed and
  // planned once per connection, under a name of its own.
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    std::string name = "norvik_" + std::to_string(prepared_.size() + 1);
    Result prepared;
    if (!Await(PQsendPrepare(connection_, name.c_str(), sql, count, nullptr), prepared, error))
      return false;
    found = prepared_.emplace(sql, name).first;
  }
  return Await(PQsendQueryPrepared(connection_, found->second.c_str(), count, values, nullptr,
                                   nullptr, 0),
               result, error);
}

bool TPostgresStore::Await(bool sent, Result& result, std::string& error) {
  bool answered = sent;
  auto deadline = steady_clock::now() + kAnswerTimeout;
  while (answered && PQisBusy(connection_)) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    pollfd socket{PQsocket(connection_), POLLIN, 0};
    if (left <= 0 || ::poll(&socket, 1, int(left)) == 0) {
      error = "no answer from the database within " +
              std::to_string(kAnswerTimeout.count() / 1000) + " seconds";
      Drop();
      disconnected_ = true;
      return false;
    }
    answered = PQconsumeInput(connection_) == 1;
  }
  if (!answered) {
    error = OneLine(PQerrorMessage(connection_));
  } else {
    // A text of several statements answers once each; the first failure is the one to tell.
    bool failed = false;
    while (PGresult* next = PQgetResult(connection_)) {
      Result each(next);
      if (failed) continue;
      if (!each) {
        failed = true;
        error = OneLine(PQresultErrorMessage(next));
      }
      result = std::move(each);
    }
    if (!failed) return true;
  }
  if (PQstatus(connection_) == CONNECTION_BAD) {
    Drop();
    disconnected_ = true;
  }
  return false;
}

// ---- Schema

TStoreState TPostgresStore::Open(std::string& error) {
  Drop();
  nextAttempt_ = {};
  schemaChecked_ = false;
  if (!Connect(error)) return TStoreState::ConnectionFailed;
  return state_;
}

TStoreState TPostgresStore::PrepareSchema(std::string& error) {
  Result readOnly, found, step;
  if (!Run("select current_setting('transaction_read_only')", 0, nullptr, readOnly, error))
    return TStoreState::ConnectionFailed;
  if (!Begin(error)) return TStoreState::ConnectionFailed;
  bool ok = Run(kSchemaLock, 0, nullptr, step, error) &&
            Run("select (to_regclass('t_room') is not null)::int"
                " + (to_regclass('t_issuecardrecord') is not null)::int"
                " + (to_regclass('t_schemaversion') is not null)::int,"
                " (to_regclass('t_appliedoperation') is not null)::int",
                0, nullptr, found, error);
  if (!ok) {
    Rollback();
    return TStoreState::ConnectionFailed;
  }
  bool tables = found.Text(0, 0) == "3", applied = found.Text(0, 1) == "1";
  bool writable = readOnly.Text(0, 0) != "on";
  // A read-only database of version 1 still serves; only kept operations cannot be applied.
  if (tables && (applied || !writable)) {
    Rollback();
    return writable ? TStoreState::Opened : TStoreState::ReadOnly;
  }
  for (const char* statement : kCreateSchema) ok = ok && Run(statement, 0, nullptr, step, error);
  // Moving to a later version is no new database.
  if (ok && Commit(error)) return tables ? TStoreState::Opened : TStoreState::Created;
  Rollback();
  return connection_ == nullptr ? TStoreState::ConnectionFailed : TStoreState::TablesMissing;
}

// ---- Operations

bool TPostgresStore::LastCheckInTime(const std::string& roomNo, std::optional<TDateTime>& time,
                                     std::string& error) {
  time.reset();
  Params params;
  params.Text(roomNo);
  auto values = params.Pointers();
  Result result;
  if (!Run("select LastCheckInTime from T_Room where RoomNo = $1", 1, values.data(), result,
           error))
    return false;
  if (result.Rows() == 0 || result.IsNull(0, 0)) return true;
  std::string text = result.Text(0, 0);
  time = ParseDateTime(text);
  if (!time) error = "'" + text + "' is not a valid date and time";
  return time.has_value();
}

bool TPostgresStore::UpdateRoom(const std::string& roomNo, TDateTime time, int& changed,
                                std::string& error) {
  Params params;
  params.Text(roomNo).Time(time);
  auto values = params.Pointers();
  Result result;
  if (!Run("update T_Room set LastCheckInTime = $2 where RoomNo = $1", 2, values.data(), result,
           error))
    return false;
  changed = result.Changed();
  return true;
}

bool TPostgresStore::InsertRoom(const std::string& roomNo, TDateTime time, bool& inserted,
                                std::optional<TDateTime>& stored, std::string& error) {
  inserted = false;
  stored.reset();
  Params params;
  params.Text(roomNo).Time(time);
  auto values = params.Pointers();
  Result result;
  // The key decides between two desks inserting at once: one row, and the other learns of it.
  if (!Run("insert into T_Room(RoomNo, LastCheckInTime) values($1, $2)"
           " on conflict (RoomNo) do nothing",
           2, values.data(), result, error))
    return false;
  inserted = result.Changed() == 1;
  if (inserted) return true;
  std::string unreadable;
  LastCheckInTime(roomNo, stored, unreadable);
  return true;
}

bool TPostgresStore::AddIssueRecord(const TIssueCardRecord& record, std::string& error) {
  Params params;
  params.Record(record);
  auto values = params.Pointers();
  Result result;
  return Run(kInsertRecord, params.Count(), values.data(), result, error);
}

bool TPostgresStore::Begin(std::string& error) {
  Result result;
  return Run("begin", 0, nullptr, result, error);
}

bool TPostgresStore::Commit(std::string& error) {
  Result result;
  return Run("commit", 0, nullptr, result, error);
}

void TPostgresStore::Rollback() {
  if (connection_ == nullptr) return;  // a dropped connection took its transaction with it
  Result result;
  std::string ignored;
  Run("rollback", 0, nullptr, result, ignored);
}

bool TPostgresStore::CountIssueRecords(const TIssueCardRecord& record, long long& count,
                                       std::string& error) {
  Params params;
  params.Record(record);
  auto values = params.Pointers();
  Result result;
  if (!Run("select count(*) from T_IssueCardRecord where RoomNo = $3"
           " and RegisterId is not distinct from $1 and CardNo is not distinct from $2"
           " and CardType is not distinct from $4::integer"
           " and LastCheckInTime is not distinct from $5::timestamp"
           " and CheckInTime is not distinct from $6::timestamp"
           " and CheckOutTime is not distinct from $7::timestamp"
           " and IsCopy is not distinct from $8::boolean and GuestName is not distinct from $9"
           " and OpratingTime is not distinct from $10::timestamp",
           params.Count(), values.data(), result, error))
    return false;
  count = std::atoll(result.Text(0, 0).c_str());
  return true;
}

bool TPostgresStore::MergeRoom(const std::string& roomNo, std::optional<TDateTime> time,
                               int& result, std::string& error) {
  result = 0;
  Params params;
  params.Text(roomNo).Time(time);
  auto values = params.Pointers();
  Result insert, update;
  if (!Run("insert into T_Room(RoomNo, LastCheckInTime) values($1, $2)"
           " on conflict (RoomNo) do nothing",
           2, values.data(), insert, error))
    return false;
  if (insert.Changed() == 1) {
    result = 1;
    return true;
  }
  // One statement: a desk storing a newer time meanwhile keeps it.
  if (!Run("update T_Room set LastCheckInTime = $2::timestamp where RoomNo = $1"
           " and $2::timestamp is not null"
           " and (LastCheckInTime is null or LastCheckInTime < $2::timestamp)",
           2, values.data(), update, error))
    return false;
  if (update.Changed() == 1) result = 2;
  return true;
}

bool TPostgresStore::MarkApplied(const std::string& id, bool& first, std::string& error) {
  first = false;
  const char* values[] = {id.c_str()};
  Result result;
  if (!Run("insert into T_AppliedOperation(Id) values($1) on conflict (Id) do nothing", 1, values,
           result, error))
    return false;
  first = result.Changed() == 1;
  return true;
}

// ---- Describing a URL

std::string DescribePostgresUrl(const std::string& url, std::string& problem) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &message);
  if (options == nullptr) {
    // libpq quotes the text it could not read, and that may hold the password.
    problem = "the Url is not a PostgreSQL URL or key=value string";
    PQfreemem(message);
    return "";
  }
  std::string where;
  for (const char* key : {"host", "hostaddr", "port", "dbname", "user"})
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
      if (std::string_view(o->keyword) == key && o->val != nullptr && *o->val != '\0')
        where += (where.empty() ? "" : " ") + std::string(key) + "=" + o->val;
  PQconninfoFree(options);
  return where.empty() ? "(libpq defaults)" : where;
}
