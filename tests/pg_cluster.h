#pragma once
// A throwaway PostgreSQL server for tests: initdb into a fresh folder under /tmp/norvik-pg, then
// pg_ctl start listening only on a Unix socket in that folder and on a free loopback port, with
// trust authentication for the user "postgres". The destructor stops it and removes the folder,
// also when a test fails; a server left by a process that died anyway (a crash, a time-out) is
// stopped by SweepLeftoverClusters, which CTest runs after the tests (tests/pg_cluster_sweep.cpp).
//
// The server programs are found under /usr/lib/postgresql/*/bin. As root they run as the user
// postgres (runuser), which then owns the folder, since the server refuses to run as root.
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/tcp_client.h"

namespace pg_cluster_detail {

inline const std::filesystem::path kRoot = "/tmp/norvik-pg";

// The newest installed server's program folder; empty when there is none.
inline std::filesystem::path ServerBin() {
  std::error_code ignored;
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored))
    if (std::filesystem::exists(entry.path() / "bin" / "initdb", ignored))
      found.push_back(entry.path() / "bin");
  auto version = [](const std::filesystem::path& bin) {
    return std::atoi(bin.parent_path().filename().c_str());
  };
  std::sort(found.begin(), found.end(),
            [&](const auto& a, const auto& b) { return version(a) < version(b); });
  return found.empty() ? std::filesystem::path() : found.back();
}

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Runs a server program (as postgres when we are root); its output goes to `logFile`. Returns
// its exit status.
inline int RunServerProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& logFile) {
  std::string command = RunningAsRoot() ? "runuser -u postgres -- " : "";
  command += "'" + (ServerBin() / program).string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >>'" + logFile + "' 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The clusters of this process that still run, stopped at exit in case no destructor runs.
inline std::mutex registryLock;
inline std::set<std::string>& Running() {
  static auto* folders = new std::set<std::string>;  // still there when the exit handler runs
  return *folders;
}

inline void StopFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (std::filesystem::exists(folder / "data" / "postmaster.pid", ignored))
    RunServerProgram("pg_ctl", {"-D", (folder / "data").string(), "-m", "immediate", "-w", "stop"},
                     (folder / "ctl.log").string());
  std::filesystem::remove_all(folder, ignored);
}

inline void StopAllAtExit() {
  std::lock_guard<std::mutex> guard(registryLock);
  for (const std::string& folder : Running()) StopFolder(folder);
  Running().clear();
}

}  // namespace pg_cluster_detail

// Whether a server can be started here: its programs are installed (and, as root, the user
// postgres exists).
inline bool PgClusterAvailable() {
  using namespace pg_cluster_detail;
  return !ServerBin().empty() && (!RunningAsRoot() || ::getpwnam("postgres") != nullptr);
}

// Stops the servers of test processes that are gone and removes their folders.
inline int SweepLeftoverClusters() {
  using namespace pg_cluster_detail;
  int swept = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(kRoot, ignored)) {
    pid_t owner = std::atoi(entry.path().filename().c_str());  // "<pid>-<n>"
    if (owner > 0 && ::kill(owner, 0) == 0) continue;
    StopFolder(entry.path());
    ++swept;
  }
  return swept;
}

class PgCluster {
 public:
  // Tests run without syncing to disk; `durable` keeps the server's own default (for timing).
  explicit PgCluster(bool durable = false) : durable_(durable) {
    using namespace pg_cluster_detail;
    static std::atomic<int> counter{0};
    folder_ = kRoot / (std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(kRoot);
    std::filesystem::permissions(kRoot, std::filesystem::perms::all);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    if (RunningAsRoot()) {
      passwd* postgres = ::getpwnam("postgres");
      if (postgres == nullptr || ::chown(folder_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0)
        throw std::runtime_error("cannot give " + folder_.string() + " to the user postgres");
    }
    {
      std::lock_guard<std::mutex> guard(registryLock);
      static bool registered = (std::atexit(StopAllAtExit), true);
      (void)registered;
      Running().insert(folder_.string());
    }
    if (RunServerProgram("initdb", {"-D", Data(), "-U", "postgres", "-A", "trust", "-E", "UTF8",
                                    "--locale=C", "-N"},
                         Log()) != 0)
      throw std::runtime_error("initdb failed; see " + Log());
    // A port taken between choosing and binding it: choose again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = FreeLoopbackPort();
      if (TryStart()) return;
    }
    throw std::runtime_error("the test server did not start; see " + Log());
  }

  ~PgCluster() {
    using namespace pg_cluster_detail;
    StopFolder(folder_);
    std::lock_guard<std::mutex> guard(registryLock);
    Running().erase(folder_.string());
  }

  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // Stops the server (connections are cut, as when a database server goes down) and starts it
  // again on the same port and socket.
  void Stop() {
    pg_cluster_detail::RunServerProgram("pg_ctl", {"-D", Data(), "-m", "fast", "-w", "stop"},
                                        Log());
  }
  void Start() {
    if (!TryStart()) throw std::runtime_error("the test server did not start again; see " + Log());
  }

  int Port() const { return port_; }
  std::string SocketFolder() const { return folder_.string(); }

  // A new, empty database.
  std::string CreateDatabase() {
    std::string name = "desk" + std::to_string(databases_++);
    Query("postgres", "create database " + name);
    return name;
  }
  // A URL through the loopback port.
  std::string Url(const std::string& database) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
  }
  // A libpq key=value string through the Unix socket.
  std::string SocketConnection(const std::string& database) const {
    return "host=" + SocketFolder() + " port=" + std::to_string(port_) +
           " user=postgres dbname=" + database;
  }

  // Runs `sql` through a connection of its own; each row's columns joined by "|" (NULL as
  // "<null>"). Raises when it fails.
  std::vector<std::string> Query(const std::string& database, const std::string& sql) const {
    PGconn* connection = PQconnectdb(SocketConnection(database).c_str());
    std::vector<std::string> rows;
    std::string error;
    if (PQstatus(connection) != CONNECTION_OK) {
      error = PQerrorMessage(connection);
    } else {
      PGresult* result = PQexec(connection, sql.c_str());
      ExecStatusType status = PQresultStatus(result);
      if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) error = PQresultErrorMessage(result);
      for (int r = 0; error.empty() && r < PQntuples(result); ++r) {
        std::string row;
        for (int c = 0; c < PQnfields(result); ++c)
          row += (c ? "|" : "") +
                 std::string(PQgetisnull(result, r, c) ? "<null>" : PQgetvalue(result, r, c));
        rows.push_back(row);
      }
      PQclear(result);
    }
    PQfinish(connection);
    if (!error.empty()) throw std::runtime_error(sql + ": " + error);
    return rows;
  }

 private:
  std::string Data() const { return (folder_ / "data").string(); }
  // What the server programs say (written by us, as root) and the server's own log (by it).
  std::string Log() const { return (folder_ / "ctl.log").string(); }
  std::string ServerLog() const { return (folder_ / "server.log").string(); }

  bool TryStart() {
    std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " +
                          SocketFolder() + (durable_ ? "" : " -c fsync=off -c full_page_writes=off");
    return pg_cluster_detail::RunServerProgram(
               "pg_ctl", {"-D", Data(), "-o", options, "-l", ServerLog(), "-w", "-t", "30", "start"},
               Log()) == 0;
  }

  bool durable_;
  std::filesystem::path folder_;
  int port_ = 0;
  int databases_ = 0;
};
