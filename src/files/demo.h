// Creating the ten data files: empty (brinmore --init) or filled with sample
// data (brinmore --demo, and the files the benchmarks run on).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "record/record.h"

namespace brinmore::files {

struct DataFiles;

struct CreateOutcome {
  bool ok = true;
  std::string message;  // what went wrong, for the user; empty when ok
  explicit operator bool() const { return ok; }
};

// The seed of `brinmore --demo`: the same seed, count and day give the same
// files, record for record.
inline constexpr uint64_t kDemoSeed = 0x42524E4D4F5245ull;

// Creates the ten data files, empty, in `dir` (made if missing). Refuses,
// touching nothing, when any of the ten exists there. On a failure part-way
// the files this call created are removed again.
CreateOutcome CreateEmptyFiles(const std::filesystem::path& dir);

// Creates the ten data files in `dir` (made if missing) with `contacts`
// sample contacts numbered 1..contacts and, around them: other contacts,
// notes, the description list the contacts' descriptions come from, personal
// reminders, form letters, appointments (each at its own date and time),
// history, follow-ups, and a hot list built from all of them. Dates lie
// around `today`. Refuses like CreateEmptyFiles when any of the ten exists.
// Each file is written in one stream pass, so a million contacts are fine.
CreateOutcome CreateDemoFiles(const std::filesystem::path& dir, int contacts, int32_t today,
                              uint64_t seed = kDemoSeed);

// Builds a set of the ten files for `dir` (made if missing) in a folder of
// its own there, DIR/.brinmore-new-PID, runs `fill` on them open for this
// run alone, and moves them into `dir` only once all ten are complete: an
// interrupted or failed run leaves `dir` as it was (the next run removes
// the folder, or moves a complete set it holds). Refuses when any of the
// ten exists in `dir`; with replace_empty, only when one holds a record,
// and an empty one gives way to the set's file.
CreateOutcome CreateSet(const std::filesystem::path& dir,
                        const std::function<bool(DataFiles&, std::string&)>& fill, bool replace_empty);

// What runs of CreateSet that ended early left in `dir`: a complete set is
// moved into place, a partial one removed; one whose builder still runs is
// left alone. For every start-up, --init and --demo.
void SettleStagedSets(const std::filesystem::path& dir);
// The folder of a set in `dir` still waiting to be moved into place (or
// being built), for --check; empty when there is none.
std::string StagedSetWaiting(const std::filesystem::path& dir);

// The same in a store: for a directory as above; in a database the ten
// tables are made there, refused when any of them exists, and removed again
// on a failure part-way.
CreateOutcome CreateEmptyFiles(const record::Store& store);
CreateOutcome CreateDemoFiles(const record::Store& store, int contacts, int32_t today, uint64_t seed = kDemoSeed);

}  // namespace brinmore::files
