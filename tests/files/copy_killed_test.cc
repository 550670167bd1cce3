// brinmore --copy killed at random moments, and a copy of a data set an
// import killed part-way left: the target is the source whole or nothing
// of it, and what the next run finds never passes for a whole copy.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/check_files.h"
#include "files/copy.h"
#include "files/demo.h"
#include "files/files.h"
#include "support/temp_dir.h"
#include "support/test_store.h"
#include "support/tmux.h"
#include "text/dates.h"

namespace brinmore::files {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts brinmore with `args` in `dir`; its output goes to `log` (or away).
pid_t Start(const fs::path& dir, const std::vector<std::string>& args, const fs::path& log = "/dev/null") {
  const std::string program = testing::ProgramPath();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every record of the ten files, in record order, as text; "absent" when
// none of the ten is there, "partial" when only some are.
std::string Contents(const record::Store& store) {
  record::Engine engine(store);
  DataFiles files(engine);
  std::string out;
  int missing = 0;
  for (record::File* f : files.order) {
    f->Share();
    if (engine.ErrorCode() == record::kFileNotFound) {
      ++missing;
      continue;
    }
    EXPECT_EQ(engine.ErrorCode(), 0) << f->name() << ": " << engine.Error();
    out += f->name() + "\n";
    f->Set();
    for (f->Next(); engine.ErrorCode() == 0; f->Next()) {
      const record::Image image = f->Snapshot();
      out += std::to_string(f->Pointer()) + ":";
      for (int32_t v : image.longs) out += std::to_string(v) + ",";
      for (char32_t c : image.chars) out += static_cast<char>(c < 128 ? c : '?');
      for (char32_t c : image.memo) out += static_cast<char>(c < 128 ? c : '?');
      out += "\n";
    }
  }
  if (missing == static_cast<int>(files.order.size())) return "absent";
  return missing > 0 ? "partial" : out;
}

// A side of a copy on the command line: a directory, or the test database
// with a schema of its own.
struct Side {
  record::Store store;
  std::vector<std::string> Args() const { return {store.is_database() ? store.database : store.directory.string()}; }
};

// One row: where from, where to. What must hold after a kill anywhere:
// once the next start-up has settled the target, it is absent or the
// source whole; --check never calls a part of a copy good; and the copy run
// again ends whole.
struct KillRow {
  const char* name;
  bool from_database;
  bool to_database;
};

class CopyKilled : public ::testing::TestWithParam<KillRow> {};

TEST_P(CopyKilled, LeavesTheTargetAbsentOrWhole) {
  const KillRow row = GetParam();
  if ((row.from_database || row.to_database) && testing::TestDatabase().empty()) GTEST_SKIP() << testing::kNoServer;
  testing::TempDir temp;
  testing::TestStore source_db(testing::Backend::kPostgres, temp.path());
  const record::Store dir_source{temp.path() / "source", {}, {}};
  ASSERT_TRUE(CreateDemoFiles(dir_source, 500, dates::FromCivil(2026, 12, 20)));
  record::Store source = dir_source;
  if (row.from_database) {
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(CopyDataSet(dir_source, source_db.store(), out));
    std::fclose(out);
    source = source_db.store();
  }
  const std::string whole = Contents(source);
  // A database side's schema goes before the command.
  const auto copy_args = [&](const record::Store& to) {
    std::vector<std::string> args;
    const std::string& schema = to.is_database() ? to.schema : source.schema;
    if (!schema.empty()) args = {"--schema", schema};
    args.push_back("--copy");
    args.push_back(source.is_database() ? source.database : source.directory.string());
    args.push_back(to.is_database() ? to.database : to.directory.string());
    return args;
  };
  const auto check_args = [](const record::Store& to) {
    if (!to.is_database()) return std::vector<std::string>{"--check", to.directory.string()};
    return std::vector<std::string>{"--database", to.database, "--schema", to.schema, "--check"};
  };

  // The copy run whole, and how long it takes.
  testing::TestStore timed_db(testing::Backend::kPostgres, temp.path());
  const record::Store timed = row.to_database ? timed_db.store() : record::Store{temp.path() / "timed", {}, {}};
  const auto began = Clock::now();
  ASSERT_EQ(Wait(Start(temp.path(), copy_args(timed))), 0);
  const int64_t took_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
  ASSERT_EQ(Contents(timed), whole);

  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> anywhere(0, took_us * 11 / 10);
  int absent = 0, complete = 0;
  for (int round = 0; round < 6; ++round) {
    testing::TestStore target_db(testing::Backend::kPostgres, temp.path());
    const record::Store target =
        row.to_database ? target_db.store() : record::Store{temp.path() / ("round" + std::to_string(round)), {}, {}};
    const int64_t at = anywhere(random);
    SCOPED_TRACE("killed after " + std::to_string(at) + " us");
    const pid_t pid = Start(temp.path(), copy_args(target));
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    kill(pid, SIGKILL);
    Wait(pid);

    const fs::path log = temp.path() / "check.txt";
    const int checked = Wait(Start(temp.path(), check_args(target), log));
    // A kill while the finished set was being moved in leaves it waiting,
    // which the check tells; the next start-up moves it into place.
    const bool waiting =
        !target.is_database() && fs::exists(target.directory) && !StagedSetWaiting(target.directory).empty();
    // The next start-up settles a set left in the staging folder, or the
    // schema a copy into a database was building, which leaves nothing.
    if (!target.is_database() && fs::exists(target.directory)) SettleStagedSets(target.directory);
    if (target.is_database()) {
      // The server lets go of a killed client's locks a moment after.
      int building = 0;
      for (int tries = 0; tries < 100; ++tries) {
        ASSERT_GE(SettleCopiesLeft(target, nullptr, &building), 0);
        if (building == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_EQ(building, 0) << "the schema the copy was building is left";
    }
    const std::string found = Contents(target);
    if (found == whole) {
      ++complete;
      if (waiting) {
        EXPECT_NE(checked, 0) << Slurp(log);
        EXPECT_NE(Slurp(log).find("not yet moved into place"), std::string::npos) << Slurp(log);
      } else {
        EXPECT_EQ(checked, 0) << Slurp(log);
      }
      continue;
    }
    EXPECT_NE(checked, 0) << "a part of a copy passes the check:\n" << Slurp(log);
    EXPECT_EQ(found, "absent") << "a part of the copy is in place";
    ++absent;
    // The same copy again, with no hand work first.
    ASSERT_EQ(Wait(Start(temp.path(), copy_args(target), log)), 0) << Slurp(log);
    EXPECT_EQ(Contents(target), whole);
  }
  std::printf("killed copies found absent: %d, whole: %d\n", absent, complete);
}

INSTANTIATE_TEST_SUITE_P(Sides, CopyKilled,
                         ::testing::Values(KillRow{"DirectoryToDirectory", false, false},
                                           KillRow{"DirectoryToDatabase", false, true},
                                           KillRow{"DatabaseToDirectory", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An import killed part-way, then copied: the copy holds the data set as it
// was before the import or with all of it, never the part, and reading it
// for the copy wrote nothing into the source.
TEST(CopyAfterKilledImport, CopiesTheDataSetWithoutTheUnfinishedPart) {
  testing::TempDir temp;
  const fs::path base = temp.path() / "base";
  ASSERT_TRUE(CreateDemoFiles(base, 200, dates::FromCivil(2026, 12, 20)));
  // New cards, each with notes and a new description.
  const fs::path cards = temp.path() / "cards.vcf";
  {
    std::ofstream out(cards, std::ios::binary);
    for (int i = 1; i <= 1500; ++i) {
      const std::string n = std::to_string(i);
      out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Newcomer" << n << ";Pat;;;\r\nFN:Pat Newcomer" << n
          << "\r\nORG:Fresh Produce " << n << "\r\nCATEGORIES:Imported " << (i % 50)
          << "\r\nNOTE:2026-11-02: met at the fair\r\nNOTE:2026-11-20: sent samples\r\nEND:VCARD\r\n";
    }
  }
  const std::string before = Contents({base, {}, {}});
  const fs::path whole_dir = temp.path() / "whole";
  fs::copy(base, whole_dir, fs::copy_options::recursive);
  const auto began = Clock::now();
  ASSERT_EQ(Wait(Start(whole_dir, {"--import", cards.string()})), 0);
  const int64_t took_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
  const std::string after = Contents({whole_dir, {}, {}});
  ASSERT_NE(after, before);

  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The files are written out at the end of the import, one commit each,
  // COMPANY first: every other kill falls in the first moments after the
  // log of another file shows one.
  std::uniform_int_distribution<int64_t> anywhere(0, took_us * 11 / 10);
  std::uniform_int_distribution<int64_t> writing_out(0, 3000);
  std::vector<record::Store> targets;
  testing::TestStore db(testing::Backend::kPostgres, temp.path());
  int unfinished = 0;
  for (int round = 0; round < 6; ++round) {
    const fs::path dir = temp.path() / ("round" + std::to_string(round));
    fs::copy(base, dir, fs::copy_options::recursive);
    const bool late = round % 2 == 0;
    const int64_t at = late ? writing_out(random) : anywhere(random);
    SCOPED_TRACE(std::string(late ? "killed after the first commit plus " : "killed after ") + std::to_string(at) + " us");
    const auto written = [&dir] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".DAT-wal" && e.path().stem() != "COMPANY" && e.file_size(ec) > 0 && !ec)
          return true;
      return false;
    };
    const pid_t pid = Start(dir, {"--import", cards.string()});
    if (late) {
      const auto give_up = Clock::now() + std::chrono::microseconds(4 * took_us) + std::chrono::seconds(5);
      while (!written() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    kill(pid, SIGKILL);
    Wait(pid);
    const std::string left = Contents({dir, {}, {}});
    if (left != before && left != after) ++unfinished;
    // Into a directory, and (where there is a server) into a database.
    std::vector<record::Store> to = {{temp.path() / ("copy" + std::to_string(round)), {}, {}}};
    testing::TestStore round_db(testing::Backend::kPostgres, temp.path());
    if (round_db.store().is_database()) to.push_back(round_db.store());
    for (const record::Store& target : to) {
      std::vector<std::string> args;
      if (target.is_database()) args = {"--schema", target.schema};
      args.insert(args.end(), {"--copy", dir.string(), target.is_database() ? target.database : target.directory.string()});
      const fs::path log = temp.path() / "copy.txt";
      ASSERT_EQ(Wait(Start(temp.path(), args, log)), 0) << Slurp(log);
      const std::string copied = Contents(target);
      EXPECT_TRUE(copied == before || copied == after) << "a part of the import went into the copy";
    }
    // The source still holds what the import left: only a writer settles it.
    EXPECT_EQ(Contents({dir, {}, {}}), left);
    // --check tells of it.
    const fs::path log = temp.path() / "check.txt";
    const int checked = Wait(Start(dir, {"--check"}, log));
    if (left != before && left != after) {
      EXPECT_EQ(checked, 1);
      EXPECT_NE(Slurp(log).find("an import that did not finish"), std::string::npos) << Slurp(log);
    }
  }
  std::printf("imports killed with a part on file: %d of 6\n", unfinished);
}

// A source that stations have open: copied beside them, as it stood.
TEST(CopyBesideStations, ASharedSourceIsCopiedWhileAStationHasItOpen) {
  testing::TempDir temp;
  const record::Store source{temp.path() / "source", {}, {}};
  ASSERT_TRUE(CreateDemoFiles(source, 50, dates::FromCivil(2026, 12, 20)));
  const std::string whole = Contents(source);
  record::Engine station(source);
  DataFiles open(station);
  for (record::File* f : open.order) f->Share();
  ASSERT_EQ(station.ErrorCode(), 0) << station.Error();
  std::FILE* out = std::tmpfile();
  const CreateOutcome copied = CopyDataSet(source, {temp.path() / "backup", {}, {}}, out);
  std::fclose(out);
  EXPECT_TRUE(copied) << copied.message;
  EXPECT_EQ(Contents({temp.path() / "backup", {}, {}}), whole);
}

// A source a station goes on writing while it is copied: the copy is the
// data set as it stood when the copy began, whole, on either store.
TEST(CopyBesideStations, ASourceWrittenMeanwhileIsCopiedAsItStoodAtTheStart) {
  std::vector<testing::Backend> backends = {testing::Backend::kSqlite};
  if (!testing::TestDatabase().empty()) backends.push_back(testing::Backend::kPostgres);
  for (testing::Backend backend : backends) {
    SCOPED_TRACE(backend == testing::Backend::kSqlite ? "directory" : "database");
    testing::TempDir temp;
    testing::TestStore db(backend, temp.path() / "source");
    record::Store source = db.store();
    ASSERT_TRUE(CreateDemoFiles(source, 60, dates::FromCivil(2026, 12, 20)));
    std::atomic<bool> copying{true};
    std::atomic<int> added{0};
    std::thread station([&] {
      record::Engine engine(source);
      DataFiles files(engine);
      for (record::File* f : files.order) f->Share();
      while (copying) {
        files.HIS.Clear();
        files.HIS.COMNUMBER = 1;
        files.HIS.Add();
        if (engine.ErrorCode() == 0) ++added;
        engine.ClearError();
      }
    });
    while (added == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::FILE* out = std::tmpfile();
    const record::Store backup{temp.path() / "backup", {}, {}};
    const CreateOutcome copied = CopyDataSet(source, backup, out);
    std::fclose(out);
    copying = false;
    station.join();
    EXPECT_TRUE(copied) << copied.message;
    EXPECT_GT(added, 0);
    // The copy opens whole, and --check finds it well.
    std::FILE* log = std::tmpfile();
    EXPECT_EQ(CheckDataFiles(backup.directory, false, "", log), 0);
    std::fclose(log);
  }
}

// A copy that cannot start leaves no target directory behind.
TEST(CopyLeftovers, ACopyFromNowhereMakesNoTargetDirectory) {
  testing::TempDir temp;
  std::FILE* out = std::tmpfile();
  EXPECT_FALSE(CopyDataSet({temp.path() / "nonexist", {}, {}}, {temp.path() / "X", {}, {}}, out));
  std::fclose(out);
  EXPECT_FALSE(fs::exists(temp.path() / "X"));
}

}  // namespace
}  // namespace brinmore::files
