// Creating the ten data files: empty (brinmore --init) or filled with sample
// data (brinmore --demo, and the files the benchmarks run on).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "record/record.h"

namespace brinmore::files {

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

// The same in a store: for a directory as above; in a database the ten
// tables are made there, refused when any of them exists, and removed again
// on a failure part-way.
CreateOutcome CreateEmptyFiles(const record::Store& store);
CreateOutcome CreateDemoFiles(const record::Store& store, int contacts, int32_t today, uint64_t seed = kDemoSeed);

}  // namespace brinmore::files
