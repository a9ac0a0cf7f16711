#pragma once
// Which database holds the record store: the [Database] section of Option.ini, key Url. Empty or
// missing means the SQLite file Client.db in the program folder; a postgresql:// URL or a libpq
// key=value string means a PostgreSQL database shared by several desks. The section is only
// read; saving the options never writes it.
#include <memory>
#include <string>

#include "messages/record_backend.h"

struct TStoreConfig {
  std::string Url;  // as read from Option.ini, trimmed
  bool Postgres = false;
  // "SQLite <path>" or "PostgreSQL host=... port=... dbname=... user=...": never a password.
  std::string Description;
  // Why the Url cannot be used; empty when it can.
  std::string Problem;
};

TStoreConfig ReadStoreConfig(const std::string& programFolder);

// Whether an [Database] Url names PostgreSQL: a postgresql:// or postgres:// URL, or a libpq
// key=value string.
bool IsPostgresUrl(const std::string& url);

// The backend the configuration names; none when its Url cannot be used.
std::unique_ptr<TRecordBackend> CreateStoreBackend(const TStoreConfig& config,
                                                   const std::string& programFolder);

// For --check-config: one UTF-8 line naming the configured store without opening it, and
// whether its Url can be used.
std::string DescribeStoreConfig(const std::string& programFolder, bool& usable);
