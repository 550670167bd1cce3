// The command line's import and export of contacts and the calendar.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "files/files.h"
#include "record/record.h"
#include "exchange/cards.h"

namespace brinmore::exchange {

// An export format: a header, then every contact as a card or a row (with
// its other contacts, or the contacts alone), or else a calendar written
// whole.
struct ExportFormat {
  std::string_view name;  // as --export takes it
  std::string_view what;  // for --help
  std::string (*header)() = nullptr;
  void (*card)(std::string& out, const Card& card) = nullptr;
  bool with_others = false;
  // A format of something else than cards: returns an empty string or the
  // failure. What `unfinished` leaves out it leaves out.
  std::string (*whole)(files::DataFiles& files, std::string_view data_set, std::FILE* out,
                       const files::UnfinishedWrites* unfinished) = nullptr;
};

// Every format --export writes, in the order --help lists them.
std::span<const ExportFormat> ExportFormats();

// "vcard, vcard3, csv or ical".
std::string ExportFormatNames();

// brinmore --export FORMAT FILE: the data set of `store` (a directory or a
// database) in one of the ExportFormats(), to FILE ("-" for
// standard output). A file is written whole or not at all. Messages go to standard error. Returns the
// exit code: 0, 2 for a usage error, 1 for a failure.
int RunExport(const record::Store& store, const std::string& format, const std::string& file);

// brinmore --import FILE [--truncate] [--dry-run]: vCards (2.1, 3.0, 4.0) or
// CSV rows into the data set of `store`. Values longer than their fields stop
// it before anything is written unless `truncate`; `dry_run` writes
// nothing. Bad input exits with 2 and writes nothing.
int RunImport(const record::Store& store, const std::string& file, bool truncate, bool dry_run);

}  // namespace brinmore::exchange
