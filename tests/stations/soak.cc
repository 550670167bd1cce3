// The soak: three shared stations adding, changing and deleting contacts on
// one directory, each in a process of its own, while the soak kills one of
// them with SIGKILL every few hundred milliseconds and starts it again. At
// the end a station starts up as a user's would, and the files are checked:
// no records filed under a contact that does not exist, no blank pre-added
// contacts, no number given twice, and every change a station confirmed
// present (unless a later delete or change, confirmed or under way when its
// station was killed, replaced it).
//
//   stations_soak [--seconds N] [--dir DIR] [--database CONNINFO | --database-file FILE]
//
// With a database the ten files are tables of a fresh schema of it (the
// directory keeps the journal); --database-file reads the connection string
// from the first line of FILE, and BRINMORE_TEST_DATABASE, when set, is
// taken before it. Without a server to reach it exits with 77 (skipped).
//
// Each station writes a journal line before each write it tries ("T", or
// "A" completing a pre-added record) and
// after the write returned ("OK"), holding the contact number's lock from
// before the first to after the second, so that the journal gives, for each
// number, the order the writes were made in. "P" (a number given out to a
// pre-added contact) and "D" (a record filed under it) trace what the soak
// needs to tell a record left by a killed form under a contact another
// station deleted meanwhile (which stays until the number is given out
// again, and is removed then) from an orphan.
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contacts/deletion.h"
#include "files/files.h"
#include "common/contact.h"
#include "shell/startup.h"
#include "support/station.h"

namespace brinmore {
namespace {

namespace fs = std::filesystem;

constexpr int kStations = 3;

void Journal(int fd, const std::string& line) {
  const std::string l = line + "\n";
  [[maybe_unused]] ssize_t n = write(fd, l.data(), l.size());
}

// The contact with `number` into the COMPANY buffer; false when none.
bool ReadContact(Program& p, int32_t number) {
  p.COM.NUMBER = number;
  p.COM.Get(p.COM.NUMBERKEY);
  const bool found = p.engine.ErrorCode() == 0;
  p.engine.ClearError();
  return found;
}

int32_t Highest(Program& p) {
  p.COM.Clear(1);
  p.COM.SetByValue(p.COM.NUMBERKEY);
  p.COM.Previous();
  const int32_t n = p.engine.ErrorCode() == 0 ? p.COM.NUMBER.get() : 0;
  p.engine.ClearError();
  return n;
}

// One station, until it is killed.
[[noreturn]] void RunStation(const record::Store& store, int journal, unsigned seed) {
  testing::Station s(store);
  Program& p = s.p();
  p.multi_user = 'M';
  G_OPENFILES(p);
  std::mt19937 rng(seed);
  auto name = [&] { return "N" + std::to_string(getpid()) + "x" + std::to_string(rng() % 1000000); };
  for (;;) {
    const unsigned roll = rng() % 100;
    if (roll < 40) {
      // Ins: a pre-added contact, what its Activity menu files under it, then
      // the form completed (or, one time in eight, abandoned).
      p.COM.Clear();
      if (!files::AddContact(p.files, true)) std::_Exit(10);
      const int32_t n = p.COM.NUMBER;
      const int64_t record = p.COM.Pointer();
      Journal(journal, "P " + std::to_string(n) + " " + std::to_string(record));
      // What the form's menus file under it; traced, because another
      // station may delete the contact meanwhile, and what is filed after
      // that is left under a number no contact has until the number is
      // given out again (which removes it first).
      auto filed = [&](record::File& f) {
        Journal(journal, "D " + std::to_string(n) + " " + f.name() + ":" + std::to_string(f.Pointer()));
      };
      p.NTS.Clear();
      p.NTS.COMNUMBER = n;
      p.NTS.Add();
      filed(p.NTS);
      p.HIS.Clear();
      p.HIS.COMNUMBER = n;
      p.HIS.ACTIVITY = "Phone";
      p.HIS.Add();
      filed(p.HIS);
      p.CON.Clear();
      p.CON.COMNUMBER = n;
      p.CON.LASTNAME = "Other";
      if (!files::AddOtherContact(p.files)) std::_Exit(11);
      filed(p.CON);
      p.COM.NUMBER = n;
      if (!p.COM.LockNumber(n)) continue;
      // The form, finished or left, finds its record deleted by another
      // station: what it filed goes, as when the form is abandoned.
      auto gone = [&] {
        if (p.engine.ErrorCode() != record::kRecordNotFound) return;
        p.engine.ClearError();
        if (!files::RemoveContactDependents(p.files, n)) std::_Exit(12);
      };
      if (rng() % 8 == 0) {
        // As the list abandons its form: only while no station has filled
        // the record in meanwhile.
        p.COM.Hold();
        p.COM.Get(record);
        gone();
        if (p.engine.ErrorCode() == 0 && p.COM.StillPreAdded(record)) {
          p.COM.DeleteNoting(n);
          if (!files::RemoveContactDependents(p.files, n)) std::_Exit(12);
          p.COM.RemovalDone(n);
        }
        p.COM.Release();
      } else {
        const std::string given = name();
        // "A": the completion of a pre-added record, which the next start-up
        // removes if its station is killed before the write.
        Journal(journal, "A " + std::to_string(n) + " " + given);
        p.COM.Hold();
        p.COM.Get(record);
        gone();
        if (p.engine.ErrorCode() == 0) {
          p.COM.LASTNAME = given;
          p.COM.Put();
          if (p.engine.ErrorCode() == 0) Journal(journal, "OK " + std::to_string(n) + " " + given);
        }
        p.COM.Release();
      }
      p.COM.UnlockNumber(n);
      p.COM.Disown(record);
    } else if (roll < 75) {
      // A change through the form's check for another station's change.
      const int32_t high = Highest(p);
      if (high == 0) continue;
      const int32_t n = static_cast<int32_t>(rng() % static_cast<unsigned>(high)) + 1;
      if (!p.COM.LockNumber(n)) continue;
      if (ReadContact(p, n)) {
        const record::Image read = p.COM.Snapshot();
        const int64_t record = p.COM.Pointer();
        const std::string given = name();
        Journal(journal, "T " + std::to_string(n) + " " + given);
        p.COM.Hold();
        p.COM.Get(record);
        if (p.engine.ErrorCode() == 0 && p.COM.Snapshot() == read) {
          p.COM.LASTNAME = given;
          p.COM.Put();
          if (p.engine.ErrorCode() == 0) Journal(journal, "OK " + std::to_string(n) + " " + given);
        }
        p.COM.Release();
        p.engine.ClearError();
      }
      p.COM.UnlockNumber(n);
    } else {
      // Del: the real warning, then the list's removal of the dependents.
      const int32_t high = Highest(p);
      if (high == 0) continue;
      const int32_t n = static_cast<int32_t>(rng() % static_cast<unsigned>(high)) + 1;
      if (!p.COM.LockNumber(n)) continue;
      if (ReadContact(p, n) && !p.COM.LASTNAME.blank()) {
        Journal(journal, "T " + std::to_string(n) + " -");
        p.ACTION = 3;
        s.screen().Type("{Enter}");
        bool deleted = false;
        try {
          DEL_FORM(p);
          deleted = p.ACTION == 0;
        } catch (const screen::KeyScriptExhausted&) {
          // Changed meanwhile: the warning shows it again and waits.
        }
        if (deleted) {
          p.COM.NUMBER = n;
          common::RemoveDependentsOfContact(p);
          p.COM.RemovalDone(n);
          Journal(journal, "OK " + std::to_string(n) + " -");
        }
      }
      p.COM.UnlockNumber(n);
    }
  }
}

struct Entry {
  bool ok;
  bool completing;   // a pre-added record's completion
  std::string name;  // "-" for a delete
};

int Soak(const fs::path& dir, const record::Store& store, int seconds) {
  fs::create_directories(dir);
  if (!files::CreateEmptyFiles(store)) {
    std::fprintf(stderr, "cannot create the files in %s\n",
                 store.is_database() ? ("schema " + store.schema).c_str() : dir.c_str());
    return 2;
  }
  const fs::path journal_path = dir / "journal.txt";
  const int journal = open(journal_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  std::mt19937 rng(12345);
  auto start = [&](int i) {
    const unsigned seed = rng();
    pid_t pid = fork();
    if (pid == 0) RunStation(store, journal, seed + static_cast<unsigned>(i));
    return pid;
  };
  std::vector<pid_t> stations;
  for (int i = 0; i < kStations; ++i) stations.push_back(start(i));
  int kills = 0, restarts = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 350));
    const size_t victim = rng() % stations.size();
    kill(stations[victim], SIGKILL);
    int status = 0;
    waitpid(stations[victim], &status, 0);
    if (WIFEXITED(status)) std::fprintf(stderr, "station ended by itself with %d\n", WEXITSTATUS(status));
    ++kills;
    stations[victim] = start(static_cast<int>(victim));
    ++restarts;
  }
  for (pid_t pid : stations) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ++kills;
  }
  close(journal);

  // A station starts up, as after a power cut.
  testing::Station s(store);
  Program& p = s.p();
  p.multi_user = 'M';
  G_OPENFILES(p);

  std::map<int32_t, std::vector<Entry>> history;
  // Records filed under a contact after a delete of it had begun, by a
  // station killed before its form could remove them: "FILE:record".
  std::set<std::string> left_by_killed;
  int confirmed = 0, tried = 0;
  {
    std::ifstream in(journal_path);
    std::string kind, name;
    int32_t n = 0;
    std::set<int32_t> deletes_begun;
    while (in >> kind >> n >> name) {
      if (kind == "T" && name == "-") deletes_begun.insert(n);
      if (kind == "P") deletes_begun.erase(n);  // the number given out again
      if (kind == "D" && deletes_begun.count(n)) left_by_killed.insert(name);
      if (kind != "OK" && kind != "T" && kind != "A") continue;
      history[n].push_back({kind == "OK", kind == "A", name});
      (kind == "OK" ? confirmed : tried)++;
    }
  }
  std::map<int32_t, std::string> contacts;
  int blanks = 0, duplicates = 0;
  p.COM.Set();
  for (p.COM.Next(); p.engine.ErrorCode() == 0; p.COM.Next()) {
    if (p.COM.LASTNAME.blank()) ++blanks;
    if (!contacts.emplace(p.COM.NUMBER.get(), p.COM.LASTNAME.str()).second) ++duplicates;
  }
  p.engine.ClearError();
  std::set<int32_t> other_numbers;
  int orphans = 0, leftovers = 0;
  auto check_links = [&](record::File& f, record::LongField& link) {
    f.Set();
    for (f.Next(); p.engine.ErrorCode() == 0; f.Next())
      if (contacts.count(link.get()) == 0) {
        if (left_by_killed.count(f.name() + ":" + std::to_string(f.Pointer()))) {
          ++leftovers;
          continue;
        }
        ++orphans;
        std::fprintf(stderr, "%s record %lld is filed under contact %d, which does not exist\n", f.name().c_str(),
                     static_cast<long long>(f.Pointer()), link.get());
      }
    p.engine.ClearError();
  };
  check_links(p.CON, p.CON.COMNUMBER);
  check_links(p.NTS, p.NTS.COMNUMBER);
  check_links(p.HIS, p.HIS.COMNUMBER);
  p.CON.Set();
  for (p.CON.Next(); p.engine.ErrorCode() == 0; p.CON.Next())
    if (!other_numbers.insert(p.CON.NUMBER.get()).second) ++duplicates;
  p.engine.ClearError();

  int lost = 0;
  for (const auto& [n, entries] : history) {
    // What the last confirmed write left, and what writes were under way
    // after it when their stations were killed.
    std::set<std::string> allowed;
    bool may_be_gone = true;
    for (const Entry& e : entries) {
      if (e.ok) {
        allowed = {e.name};
        may_be_gone = e.name == "-";
      } else {
        allowed.insert(e.name);
        if (e.name == "-" || e.completing) may_be_gone = true;
      }
    }
    auto it = contacts.find(n);
    if (it == contacts.end()) {
      if (!may_be_gone) {
        ++lost;
        std::fprintf(stderr, "contact %d is gone; its last confirmed name was %s\n", n, entries.back().name.c_str());
      }
    } else if (allowed.count(it->second) == 0) {
      ++lost;
      std::fprintf(stderr, "contact %d is %s, not a name written for it\n", n, it->second.c_str());
    }
  }
  std::printf(
      "soak%s: %d s, %d stations, %d kills (SIGKILL), %d writes confirmed, %d tried; at the end %zu contacts, "
      "%zu other contacts; orphans %d (and %d left by a killed form under a contact deleted meanwhile), blank pre-added %d, duplicate numbers %d, confirmed changes missing %d\n",
      store.is_database() ? " on a database" : "", seconds, kStations, kills, confirmed, tried, contacts.size(), other_numbers.size(), orphans, leftovers, blanks,
      duplicates, lost);
  (void)restarts;
  return orphans == 0 && blanks == 0 && duplicates == 0 && lost == 0 ? 0 : 1;
}

// Runs one statement on the server; false when it fails.
bool OnServer(const std::string& conninfo, const std::string& sql) {
  const char* keys[] = {"dbname", nullptr};
  const char* values[] = {conninfo.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);  // the tables a drop cascades to
    PGresult* r = PQexec(conn, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
  }
  PQfinish(conn);
  return ok;
}

}  // namespace
}  // namespace brinmore

int main(int argc, char** argv) {
  int seconds = 180;
  std::filesystem::path dir;
  std::string database, database_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::atoi(argv[i + 1]);
    else if (arg == "--dir") dir = argv[i + 1];
    else if (arg == "--database") database = argv[i + 1];
    else if (arg == "--database-file") database_file = argv[i + 1];
  }
  if (seconds <= 0) seconds = 180;
  if (!database_file.empty()) {
    if (const char* env = std::getenv("BRINMORE_TEST_DATABASE"); env != nullptr && *env != '\0') database = env;
    else if (std::ifstream in(database_file); !std::getline(in, database)) database.clear();
    if (database.empty()) {
      std::printf("soak on a database skipped: no server to reach\n");
      return 77;
    }
  }
  brinmore::testing::TempDir temp;
  if (dir.empty()) dir = temp.path() / "soak";
  brinmore::record::Store store{dir, database, {}};
  if (store.is_database()) {
    store.schema = "soak_" + std::to_string(getpid());
    if (!brinmore::OnServer(database, "DROP SCHEMA IF EXISTS \"" + store.schema + "\" CASCADE")) {
      std::fprintf(stderr, "cannot reach the database server\n");
      return 2;
    }
  }
  const int result = brinmore::Soak(dir, store, seconds);
  if (store.is_database()) brinmore::OnServer(database, "DROP SCHEMA \"" + store.schema + "\" CASCADE");
  return result;
}
