// brinmore --import on real data files: round trips of our own exports,
// values that do not fit, duplicates, dry runs and bad input.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "support/temp_dir.h"
#include "support/test_store.h"
#include "support/tmux.h"
#include "support/read_file.h"
#include "text/text.h"

namespace brinmore::exchange {
namespace {

using testing::ReadFile;

namespace fs = std::filesystem;
using testing::RunCommand;

// Runs the program as a process of its own on data sets in a temporary directory. The tests judge
// an import by its exit code, by what it said, and by opening the data files afterwards with an
// engine of their own. GoogleTest builds a new fixture for each test, so temp_ starts out fresh
// and tests can reuse names such as "data".
class Import : public ::testing::Test {
 protected:
  // brinmore with these arguments in `dir`; its exit code, output in *said.
  int Run(const fs::path& dir, std::vector<std::string> args, std::string* said = nullptr) {
    // env -C changes the directory for the child process alone. The program finds its data set in
    // the working directory, so this is how a test picks one without moving the test process
    // itself.
    args.insert(args.begin(), {"env", "-C", dir.string(), testing::ProgramPath()});
    std::string out;
    const int rc = RunCommand(args, &out);
    // The output replaces what was in *said, so one string can serve a series of runs and a check
    // never matches text left from an earlier run.
    if (said) *said = out;
    return rc;
  }
  // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
  // function that returns a path. If the files can't be created the failure is recorded and the
  // test goes on.
  fs::path Empty(const std::string& name) {
    const fs::path dir = temp_.path() / name;
    EXPECT_TRUE(files::CreateEmptyFiles(dir));
    return dir;
  }
  static std::string Sample(const std::string& name) { return std::string(EXCHANGE_SAMPLES) + "/" + name; }
  // Opens a new engine for each count, so the number comes from the files as the program left
  // them. Other contacts are not in it: an import that says "320 added" for 160 contacts and 160
  // other contacts gives 160 here.
  static int64_t Contacts(const fs::path& dir) {
    record::Engine e(dir);
    files::CompanyFile com(e);
    com.Share();
    return com.Records();
  }
  testing::TempDir temp_;
};

// On a database as on a directory: a data set exported, imported into an
// empty data set of the database and exported again is the same file.
TEST_F(Import, ARoundTripThroughADatabaseGivesTheSameFile) {
  const testing::TestStore from(testing::Backend::kPostgres, temp_.path());
  const testing::TestStore to(testing::Backend::kPostgres, temp_.path());
  // Without a server the test is skipped, not failed. This has to stand before the first files are
  // created in the stores.
  if (!from.usable(testing::Backend::kPostgres)) GTEST_SKIP() << testing::kNoServer;
  ASSERT_TRUE(files::CreateDemoFiles(from.store(), 60, dates::FromCivil(2026, 12, 20)));
  ASSERT_TRUE(files::CreateEmptyFiles(to.store()));
  // Puts the store's database and schema in front of the command. The directory given to Run holds
  // no data set in this test; these options alone say which one is meant.
  auto on = [](const testing::TestStore& t, std::vector<std::string> args) {
    args.insert(args.begin(), {"--database", t.store().database, "--schema", t.store().schema});
    return args;
  };
  const fs::path first = temp_.path() / "first.vcf", again = temp_.path() / "again.vcf";
  std::string said;
  ASSERT_EQ(Run(temp_.path(), on(from, {"--export", "vcard", first.string()}), &said), 0) << said;
  ASSERT_EQ(Run(temp_.path(), on(to, {"--import", first.string()}), &said), 0) << said;
  ASSERT_EQ(Run(temp_.path(), on(to, {"--export", "vcard", again.string()}), &said), 0) << said;
  const std::string text = ReadFile(first);
  // Guards the comparison below: two empty exports would be equal too.
  EXPECT_NE(text.find("BEGIN:VCARD"), std::string::npos);
  EXPECT_EQ(ReadFile(again), text);
  record::Engine e(to.store());
  files::CompanyFile com(e);
  com.Share();
  EXPECT_EQ(com.Records(), 60);

  // A data set the database does not hold is named as the schema's table.
  testing::TestStore none(testing::Backend::kPostgres, temp_.path());
  // No files were ever created in this store. The export fails with exit code 1, where the tests
  // of refused input expect 2.
  EXPECT_EQ(Run(temp_.path(), on(none, {"--export", "csv", "-"}), &said), 1) << said;
  EXPECT_NE(said.find(none.store().schema + ".COMPANY: "), std::string::npos) << said;
}

// Exports a demo set, imports it into an empty one and exports that again, for each format. The
// two texts must agree byte for byte, so the UIDs, the numbers and the order of the cards have to
// survive the import as well.
TEST_F(Import, OurOwnExportComesBackCardForCard) {
  const fs::path demo = temp_.path() / "demo";
  ASSERT_TRUE(files::CreateDemoFiles(demo, 60, dates::FromCivil(2026, 12, 20)));
  {
    // A second contact of the same name and company as the first, with an
    // other contact: our own cards are never matched by name.
    record::Engine e(demo);
    files::DataFiles files(e);
    for (record::File* f : files.order) f->Open();
    // Get() looks a record up by the key fields in the buffer, so NUMBER is set first. The record
    // it loads stays in the buffer, and AddContact() then adds it again as a new contact with the
    // same name and company.
    files.COM.NUMBER = 1;
    files.COM.Get(files.COM.NUMBERKEY);
    ASSERT_EQ(e.ErrorCode(), 0);
    ASSERT_TRUE(files::AddContact(files));
    files.CON.Clear();
    files.CON.LASTNAME = "Twin";
    // After AddContact() the buffer holds the number of the contact just added, so the other
    // contact belongs to the second one and not to contact 1.
    files.CON.COMNUMBER = files.COM.NUMBER.get();
    ASSERT_TRUE(files::AddOtherContact(files));
    // The files are closed, and the engine goes out of scope, before the program opens the same
    // directory.
    for (record::File* f : files.order) f->Close();
  }
  // The directory and file names carry the format, so one pass never meets the data of another.
  for (const std::string format : {"vcard", "vcard3", "csv"}) {
    SCOPED_TRACE(format);
    const fs::path first = temp_.path() / ("first." + format), again = temp_.path() / ("again." + format);
    ASSERT_EQ(Run(demo, {"--export", format, first.string()}), 0);
    const fs::path copy = Empty("copy-" + format);
    std::string said;
    ASSERT_EQ(Run(copy, {"--import", first.string()}, &said), 0) << said;
    ASSERT_EQ(Run(copy, {"--export", format, again.string()}), 0);
    EXPECT_EQ(ReadFile(again), ReadFile(first));
    // Once more: the same UIDs update the records instead of adding them.
    ASSERT_EQ(Run(copy, {"--import", first.string()}, &said), 0) << said;
    // Only the zeros are checked. How many records were updated depends on what the demo data
    // holds, other contacts included.
    EXPECT_NE(said.find("0 added, "), std::string::npos) << said;
    EXPECT_NE(said.find(" updated, 0 skipped"), std::string::npos) << said;
    ASSERT_EQ(Run(copy, {"--export", format, again.string()}), 0);
    EXPECT_EQ(ReadFile(again), ReadFile(first)) << "notes are not added twice";
  }
}

// A contact's UID is its own for good: after the highest contact is deleted
// and a new one added, an export made before updates nobody in its place
// (its card comes back as the contact it was), on a demo data set and on a
// copy made by importing it.
TEST_F(Import, AnOldExportNeverUpdatesTheContactAddedAfterTheHighestWasDeleted) {
  const fs::path demo = temp_.path() / "demo";
  ASSERT_TRUE(files::CreateDemoFiles(demo, 20, dates::FromCivil(2026, 12, 20)));
  const fs::path old_export = temp_.path() / "old.vcf";
  ASSERT_EQ(Run(demo, {"--export", "vcard", old_export.string()}), 0);
  const fs::path copy = Empty("copy");
  ASSERT_EQ(Run(copy, {"--import", old_export.string()}), 0);
  // The same old export is used for both. The copy got its contacts through an import, so it shows
  // that imported records also keep their numbers from being given out again.
  for (const fs::path& dir : {demo, copy}) {
    SCOPED_TRACE(dir.string());
    int32_t highest = 0, added = 0;
    {
      record::Engine e(dir);
      files::DataFiles files(e);
      for (record::File* f : files.order) f->Open();
      // Clear(1) prepares the buffer as the point to start from, SetByValue() takes the position
      // from it, and Previous() reads backwards from there to the contact with the highest number.
      files.COM.Clear(1);
      files.COM.SetByValue(files.COM.NUMBERKEY);
      files.COM.Previous();
      ASSERT_EQ(e.ErrorCode(), 0);
      // Taken out of the buffer now, because the lines below clear it and fill it with the
      // newcomer.
      highest = files.COM.NUMBER;
      files.COM.Delete();
      // Delete() takes away the contact's own record. What hangs on it in the other files is
      // removed separately, by number.
      ASSERT_TRUE(files::RemoveContactDependents(files, highest));
      files.COM.Clear();
      files.COM.LASTNAME = "Newcomer";
      ASSERT_TRUE(files::AddContact(files));
      added = files.COM.NUMBER;
      for (record::File* f : files.order) f->Close();
    }
    // The import depends on this. If the highest contact were 20 and the newcomer got 20 again,
    // the old card for 20 would carry the newcomer's UID and overwrite it.
    EXPECT_GT(added, highest);
    std::string said;
    ASSERT_EQ(Run(dir, {"--import", old_export.string()}, &said), 0) << said;
    // A new engine, opened after the import has ended, reads what the program wrote.
    record::Engine e(dir);
    files::CompanyFile com(e);
    com.Share();
    com.NUMBER = added;
    com.Get(com.NUMBERKEY);
    ASSERT_EQ(e.ErrorCode(), 0);
    EXPECT_EQ(com.LASTNAME.str(), "Newcomer");
    // The newcomer was added without a company. A blank field here shows that the old card did not
    // fill one in.
    EXPECT_EQ(com.COMPANY.str(), "");
    com.NUMBER = highest;
    com.Get(com.NUMBERKEY);
    EXPECT_EQ(e.ErrorCode(), 0) << "the deleted contact's card comes back as itself";
  }
}

// Runs one sample three times: refused without --truncate, then cut and added, then recognised as
// already on file.
TEST_F(Import, ValuesThatDoNotFitStopTheImportUnlessTruncated) {
  const fs::path dir = Empty("data");
  std::string said;
  EXPECT_EQ(Run(dir, {"--import", Sample("phone-ios-30.vcf")}, &said), 2);
  // "Delacroix" and "Whitfield" have 9 characters each and the hyphen makes 19. The message gives
  // the line, the card and both lengths, so the user can find the value.
  EXPECT_NE(said.find("line 1 (card 1, Anne-Marie C Delacroix-Whitfield): last name \"Delacroix-Whitfield\" has 19 "
                      "characters, the field holds 15"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("initial"), std::string::npos) << "\"C.\" is the initial C";
  // Being too long in one field of one card keeps the whole file out, not just that card.
  EXPECT_EQ(Contacts(dir), 0) << "nothing written";

  EXPECT_EQ(Run(dir, {"--import", Sample("phone-ios-30.vcf"), "--truncate"}, &said), 0) << said;
  EXPECT_NE(said.find("last name \"Delacroix-Whitfield\""), std::string::npos) << "the list is printed still";
  EXPECT_NE(said.find("2 added, 0 updated, 0 skipped"), std::string::npos) << said;
  record::Engine e(dir);
  files::DataFiles files(e);
  // Opened shared because these files stay open while the program imports the sample again further
  // down.
  for (record::File* f : files.order) f->Share();
  // Numbers in an empty data set start at 1, so the first card of the file is contact 1.
  files.COM.NUMBER = 1;
  files.COM.Get(files.COM.NUMBERKEY);
  ASSERT_EQ(e.ErrorCode(), 0);
  // The first 15 of the 19 characters: "Delacroix", the hyphen and "Whitf".
  EXPECT_EQ(files.COM.LASTNAME.str(), "Delacroix-Whitf");
  EXPECT_EQ(files.COM.DESC1.str(), "Healthcare");
  EXPECT_EQ(files.COM.DESC2.str(), "Referral");
  // The card's categories go into the contact's description fields, and each must also be found in
  // the description file by its key.
  for (const char* d : {"Healthcare", "Referral"}) {
    files.DSC.DESCRIPTION = d;
    files.DSC.Get(files.DSC.DESCKEY);
    EXPECT_EQ(e.ErrorCode(), 0) << d << " joins the description list";
  }

  // The same file again: the cut name on file is the card's name, so the
  // card is a duplicate, not a second contact.
  EXPECT_EQ(Run(dir, {"--import", Sample("phone-ios-30.vcf"), "--truncate"}, &said), 0) << said;
  // The comparison has to use the cut name. "Delacroix-Whitfield" as it stands in the card would
  // never equal "Delacroix-Whitf" on file, and each run would add the contact again.
  EXPECT_NE(said.find("0 added, 0 updated, 2 skipped"), std::string::npos) << said;
  EXPECT_EQ(Contacts(dir), 2);
}

// A number with more digits than a phone holds is never cut into another
// number: its field stays empty and a dated note keeps it whole.
TEST_F(Import, AForeignNumberIsKeptWholeInANoteNeverCut) {
  const fs::path dir = Empty("data");
  const fs::path file = temp_.path() / "foreign.vcf";
  // The stream is a temporary, closed at the end of this statement. The text is therefore on disk
  // before the program starts; a named stream would have to be closed first, as the blocks in
  // other tests do.
  std::ofstream(file, std::ios::binary)
      << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Huber;Max;;;\r\nORG:Alpen AG\r\n"
         "TEL;TYPE=WORK,VOICE:+49 89 5550 1234\r\nTEL;TYPE=CELL:+49 151 5550 9876\r\nTEL:503-555-0101\r\n"
         "UID:huber\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Rick;;;\r\nTEL;TYPE=HOME:+44 20 7946 0958\r\n"
         "X-BRINMORE-RELATED:huber\r\nEND:VCARD\r\n";
  std::string said;
  EXPECT_EQ(Run(dir, {"--import", file.string()}, &said), 2);
  EXPECT_NE(said.find("phone \"+49 89 5550 1234\" has more digits than a phone holds"), std::string::npos) << said;
  ASSERT_EQ(Run(dir, {"--import", file.string(), "--truncate"}, &said), 0) << said;
  // With --truncate the number moves to a note instead of being cut. The label in the note says
  // which kind of phone it was, since the empty field no longer can.
  EXPECT_NE(said.find("(card 1, Max Huber): a phone left out of its field, too long for it, and kept whole in a note: "
                      "\"Phone (work): +49 89 5550 1234\""),
            std::string::npos)
      << said;
  record::Engine e(dir);
  files::DataFiles files(e);
  for (record::File* f : files.order) f->Share();
  files.COM.NUMBER = 1;
  files.COM.Get(files.COM.NUMBERKEY);
  ASSERT_EQ(e.ErrorCode(), 0);
  // A phone left out still uses up its place. The third TEL stays in PHONE3 and does not move up
  // into the empty PHONE1.
  EXPECT_EQ(files.COM.PHONE1.str(), "");
  EXPECT_EQ(files.COM.PHONE2.str(), "");
  EXPECT_EQ(files.COM.PHONE3.str(), "503-555-0101");
  // Set() without a key goes to the start of the file, so Next() reads the one other contact, Rick
  // Roe.
  files.CON.Set();
  files.CON.Next();
  ASSERT_EQ(e.ErrorCode(), 0);
  EXPECT_EQ(files.CON.PHONE.str(), "");
  const int32_t other = files.CON.NUMBER;
  std::vector<std::string> notes;
  files.NTS.Set();
  // Each note gets a leading 1 if it belongs to the other contact and 0 if not, so the list also
  // proves whose note it is. Next() sets an error code after the last record, and that ends the
  // loop.
  for (files.NTS.Next(); e.ErrorCode() == 0; files.NTS.Next())
    notes.push_back(std::to_string(files.NTS.CONNUMBER == other) + " " + TrimRight(ToUtf8(files.NTS.NOTE.view())));
  // Sorted so that the comparison doesn't depend on the order in which the notes were written.
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{"0 Phone (cell): +49 151 5550 9876", "0 Phone (work): +49 89 5550 1234",
                                             "1 Phone (home): +44 20 7946 0958"}));
}

TEST_F(Import, CardsWithoutVersionAreSaidOnceAndACalendarIsNamed) {
  const fs::path dir = Empty("data");
  const fs::path cards = temp_.path() / "book.vcf", calendar = temp_.path() / "week.ics";
  std::ofstream(cards, std::ios::binary) << "BEGIN:VCARD\r\nN:Doe;Jane;;;\r\nEND:VCARD\r\n"
                                            "BEGIN:VCARD\r\nN:Roe;Rick;;;\r\nEND:VCARD\r\n";
  std::ofstream(calendar, std::ios::binary) << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";
  std::string said;
  ASSERT_EQ(Run(dir, {"--import", cards.string()}, &said), 0) << said;
  const std::string once = "2 cards without VERSION, read as vCard 3.0 (the first at line 1)";
  // ASSERT, because the next line searches from one past this match. If nothing were found, npos +
  // 1 would wrap to 0.
  ASSERT_NE(said.find(once), std::string::npos) << said;
  EXPECT_EQ(said.find(once, said.find(once) + 1), std::string::npos) << said;
  EXPECT_NE(said.find("2 added, 0 updated, 0 skipped"), std::string::npos) << said;
  EXPECT_EQ(Run(dir, {"--import", calendar.string()}, &said), 2);
  EXPECT_NE(said.find("an iCalendar file, which --import does not read"), std::string::npos) << said;
  // Still the two contacts of the first file; the refused calendar added none.
  EXPECT_EQ(Contacts(dir), 2);
}

// The file is read a card at a time, never whole: an import of a file many
// times the size of the memory it takes, each card's photo (read, then left
// out) a megabyte, its other contacts before their company's card.
TEST_F(Import, AFileManyTimesItsMemoryIsReadACardAtATime) {
  const fs::path dir = Empty("data");
  const fs::path file = temp_.path() / "large.vcf";
  // Each round of the loop writes two cards, an other contact and then its company's contact, so
  // the file holds 320.
  constexpr int kCards = 160;
  {
    std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    // Each step ends in a line break and a blank, which makes the next line a continuation of the
    // same property. 14000 steps of 77 bytes come to 1,078,000 bytes a photo, and 160 photos to
    // about 172 million. The "AAAA" line ends the property.
    for (int i = 0; i < 14000; ++i) photo += std::string(74, 'A' + i % 26) + "\r\n ";
    photo += "AAAA\r\n";
    std::ofstream out(file, std::ios::binary);
    for (int i = 1; i <= kCards; ++i) {
      const std::string n = std::to_string(i);
      out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Assistant" << n << ";Pat;;;\r\nFN:Pat Assistant" << n
          << "\r\nUID:other-" << n << "\r\nX-BRINMORE-RELATED:contact-" << n << "\r\nEND:VCARD\r\n";
      out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Large" << n << ";Lou;;;\r\nFN:Lou Large" << n
          << "\r\nORG:Bulk Freight\r\nUID:contact-" << n << "\r\n" << photo << "END:VCARD\r\n";
    }
  }
  const auto size = static_cast<long>(fs::file_size(file));
  // Makes sure the file is as large as the memory limit at the end assumes: 160 MB is 167,772,160
  // bytes, a little less than the photos alone.
  ASSERT_GT(size, 160L << 20);
  // The program under the sanitizers keeps what it frees for a while: a
  // small quarantine, so that its peak is what it holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already in the environment are kept, and the colon goes in only when there are some to
  // separate.
  const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                              "quarantine_size_mb=8:thread_local_quarantine_size_kb=256";
  const std::string program = testing::ProgramPath();
  // The import of `what` into `into`: its exit status, what it said and its
  // peak memory in bytes.
  const auto import = [&](const fs::path& into, const fs::path& what, std::string& said) -> std::pair<int, long> {
    const fs::path said_at = temp_.path() / "said.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      // Set in the child, so the environment of the test process stays as it was.
      setenv("ASAN_OPTIONS", options.c_str(), 1);
      // A failing child leaves with _exit(), which skips the exit handlers and stream buffers
      // copied from the test process. 127 is what a shell returns for a command it can't run.
      if (chdir(into.c_str()) != 0) _exit(127);
      const int out = open(said_at.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Both streams go to one open file and share its position, so messages on either follow one
      // another instead of overwriting.
      dup2(out, 1);
      dup2(out, 2);
      // The cast matters: execl() takes a variable argument list, and its end must be a null of
      // pointer type. The line after this runs only if the program could not be started.
      execl(program.c_str(), program.c_str(), "--import", what.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
    said = ReadFile(said_at);
    // Linux gives ru_maxrss in kilobytes, hence the factor. A program ended by a signal has no
    // exit status and counts as -1, which fails the checks for 0.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss * 1024};
  };
  // What the program takes with a card or two, the sanitizers' own included.
  const fs::path small = temp_.path() / "small.vcf";
  std::ofstream(small, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Small;Sam;;;\r\nEND:VCARD\r\n";
  std::string said;
  // The baseline is measured with the same lambda and options, so subtracting it leaves what the
  // large file itself costs.
  const auto [small_rc, base] = import(Empty("small"), small, said);
  ASSERT_EQ(small_rc, 0) << said;

  const auto [rc, peak] = import(dir, file, said);
  ASSERT_EQ(rc, 0) << said;
  // 160 contacts and 160 other contacts. Each other contact had to wait for a card that came after
  // it, so none may be lost on the way.
  EXPECT_NE(said.find("320 added, 0 updated, 0 skipped"), std::string::npos) << said;
  EXPECT_NE(said.find("left out in all, cards each: PHOTO (160)"), std::string::npos) << said;
  EXPECT_EQ(Contacts(dir), kCards);
  // An eighth of the file is about 21 million bytes, room for some twenty photos. A program that
  // held the whole file would be far above it.
  EXPECT_LT(peak - base, size / 8) << "peak " << (peak >> 20) << " MB, " << (base >> 20)
                                   << " MB for a card, for a file of " << (size >> 20) << " MB";
}

TEST_F(Import, AListImportedTwiceIsSkippedTheSecondTimeAndDryRunsWriteNothing) {
  const fs::path dir = Empty("data");
  std::string said;
  ASSERT_EQ(Run(dir, {"--import", Sample("google.csv"), "--dry-run"}, &said), 0) << said;
  // A dry run reports the counts a real import would have, which the import below confirms with
  // the same numbers.
  EXPECT_NE(said.find("2 added, 0 updated, 0 skipped (dry run: nothing written)"), std::string::npos) << said;
  EXPECT_NE(said.find("columns skipped: Yomi Name"), std::string::npos) << said;
  EXPECT_EQ(Contacts(dir), 0);
  ASSERT_EQ(Run(dir, {"--import", Sample("google.csv")}, &said), 0) << said;
  // Had the dry run written its contacts, this import would find them on file and skip both.
  EXPECT_NE(said.find("2 added, 0 updated, 0 skipped"), std::string::npos) << said;
  ASSERT_EQ(Run(dir, {"--import", Sample("google.csv")}, &said), 0) << said;
  EXPECT_NE(said.find("(card 1, Luis Ortega): skipped: a contact of that name and company is on file"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("0 added, 0 updated, 2 skipped"), std::string::npos) << said;
  EXPECT_EQ(Contacts(dir), 2);
}

TEST_F(Import, TheSamplesOfOtherProgramsKeepTheirAddresses) {
  // Each sample with the addresses its contacts must have afterwards, in order of contact number.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"google.csv", {"lo@example.com"}},
      {"outlook.csv", {"priya@example.net"}},
      {"phone-ios-30.vcf", {"amdw@example.org"}},
  };
  for (const auto& [sample, addresses] : cases) {
    SCOPED_TRACE(sample);
    const fs::path dir = Empty(std::string("keep-") + sample);
    std::string said;
    // The phone's card has names too long for their fields.
    ASSERT_EQ(Run(dir, {"--import", Sample(sample), "--truncate"}, &said), 0) << said;
    // A property that no field takes is named in the output. EMAIL must not appear there, because
    // the address has a field.
    EXPECT_EQ(said.find("EMAIL"), std::string::npos) << said;
    EXPECT_EQ(said.find("E-mail Address,"), std::string::npos) << said;
    record::Engine e(dir);
    files::CompanyFile com(e);
    com.Share();
    std::vector<std::string> on_file;
    com.Set(com.NUMBERKEY);
    // Goes through the contacts by number until Next() sets an error at the end. Contacts without
    // an address are passed over, so the list holds just the addresses kept.
    for (com.Next(); e.ErrorCode() == 0; com.Next())
      if (!com.EMAIL.blank()) on_file.push_back(com.EMAIL.str());
    EXPECT_EQ(on_file, addresses);
  }
}

TEST_F(Import, AnOtherContactFindsItsCompanyOnFileWhenItsCardWasSkipped) {
  const fs::path dir = Empty("data");
  // `extra` is either empty or whole lines with their CRLF, since END:VCARD follows it directly.
  const auto card = [](const std::string& n, const std::string& extra) {
    return "BEGIN:VCARD\r\nVERSION:4.0\r\nN:" + n + "\r\n" + extra + "END:VCARD\r\n";
  };
  const std::string acme = card("Doe;Jane;;;", "UID:urn:uuid:acme-doe\r\nORG:Acme\r\n");
  const auto other = [&](const std::string& n, const std::string& related) {
    return card(n, "RELATED;TYPE=co-worker:" + related + "\r\n");
  };
  const fs::path first = temp_.path() / "first.vcf", second = temp_.path() / "second.vcf";
  // The other contact before its company's card, and one whose company is nowhere.
  std::ofstream(first, std::ios::binary) << other("Roe;Rick;;;", "urn:uuid:acme-doe") << acme
                                         << other("Lost;Lou;;;", "urn:uuid:nowhere");
  std::ofstream(second, std::ios::binary) << acme << other("Roe;Rick;;;", "urn:uuid:acme-doe")
                                          << other("Sims;Sam;;;", "urn:uuid:acme-doe");
  std::string said;
  ASSERT_EQ(Run(dir, {"--import", first.string()}, &said), 0) << said;
  EXPECT_NE(said.find("(card 3, Lou Lost): skipped: its company's card is neither in the file nor on file"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("2 added, 0 updated, 1 skipped"), std::string::npos) << said;
  // Jane's card is skipped here as a duplicate, but its UID must still lead to the contact it
  // matched. Without that, Rick and Sam would seem to have no company's card.
  ASSERT_EQ(Run(dir, {"--import", second.string()}, &said), 0) << said;
  EXPECT_NE(said.find("(card 1, Jane Doe): skipped: a contact of that name and company is on file"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("(card 2, Rick Roe): skipped: an other contact of that name is on file for its company's contact"),
            std::string::npos)
      << said;
  // Sam is the one new record of the second file. He goes to the Jane of the first import, not to
  // a second copy of her.
  EXPECT_NE(said.find("(card 3, Sam Sims): added to the contact on file that its company's card matched"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("neither in the file nor on file"), std::string::npos) << said;
  EXPECT_NE(said.find("1 added, 0 updated, 2 skipped"), std::string::npos) << said;
  record::Engine e(dir);
  files::ContactFile con(e);
  con.Share();
  std::vector<std::pair<std::string, int32_t>> others;
  // Read by number, so Rick, added first, comes before Sam. Both must carry COMNUMBER 1, Jane's
  // number, and Lou must not be there.
  con.Set(con.NUMBERKEY);
  for (con.Next(); e.ErrorCode() == 0; con.Next()) others.push_back({con.LASTNAME.str(), con.COMNUMBER});
  EXPECT_EQ(others, (std::vector<std::pair<std::string, int32_t>>{{"Roe", 1}, {"Sims", 1}}));
}

TEST_F(Import, ValuesNoFieldHoldsAreToldCardByCardAndCountedWhenMany) {
  const fs::path dir = Empty("data");
  const fs::path file = temp_.path() / "many.vcf";
  {
    std::ofstream out(file, std::ios::binary);
    // 25 cards, five more than are listed one by one. Cards 5, 10, 15, 20 and 25 also have a URL,
    // which makes the two totals differ.
    for (int i = 1; i <= 25; ++i)
      out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe" << i << ";Jane;;;\r\nNICKNAME:jane" << i
          << "\r\n" << (i % 5 == 0 ? "URL:http://x.example\r\n" : "") << "END:VCARD\r\n";
  }
  std::string said;
  ASSERT_EQ(Run(dir, {"--import", file.string(), "--dry-run"}, &said), 0) << said;
  // The line break in the expected text proves that the list ends there, so card 1 is told of its
  // NICKNAME and of nothing else.
  EXPECT_NE(said.find("line 1 (card 1, Jane Doe1): left out, no field holds it: NICKNAME\n"), std::string::npos) << said;
  EXPECT_NE(said.find("(card 20, Jane Doe20): left out, no field holds it: NICKNAME, URL\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("(card 21, "), std::string::npos) << said;
  // The totals cover the whole file, the five cards not listed included: 25 nicknames and 5 URLs.
  EXPECT_NE(said.find("and 5 more cards; left out in all, cards each: NICKNAME (25), URL (5)"), std::string::npos) << said;
}

// A hostile file's escape sequences reach the messages as '?', never the
// terminal, whether the card is refused, reported or skipped.
TEST_F(Import, ControlCharactersOfTheFileNeverReachTheTerminal) {
  const fs::path dir = Empty("data");
  // Holds an escape, a bell, and U+009B, a control character that takes two bytes in UTF-8. In the
  // messages those two bytes become a single '?', so "Ann" is followed by just one.
  const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Evil\x1b[2J\x07;Ann\xc2\x9b;;;\r\nNICKNAME:a\r\n";
  const struct {
    std::string text;
    int rc;
    // Three ways for the text to reach a message: a report on an imported card, a refusal over a
    // position of 60 characters, and a refusal over the property name itself.
    std::string told;
  } cases[] = {
      {card + "END:VCARD\r\n", 0, "(card 1, Ann? Evil?[2J?): left out"},
      {card + "TITLE:" + std::string(60, 'x') + "\r\nEND:VCARD\r\n", 2, "(card 1, Ann? Evil?[2J?): position"},
      {card + "X\x1b[2J:y\r\nEND:VCARD\r\n", 2, "not a property name: X?[2J"},
  };
  for (const auto& c : cases) {
    const fs::path file = temp_.path() / "hostile.vcf";
    std::ofstream(file, std::ios::binary) << c.text;
    std::string said;
    EXPECT_EQ(Run(dir, {"--import", file.string()}, &said), c.rc) << said;
    EXPECT_NE(said.find(c.told), std::string::npos) << said;
    // The expected text alone would not show that a raw byte got out elsewhere in the output, so
    // the whole of it is searched.
    EXPECT_EQ(said.find_first_of("\x1b\x07"), std::string::npos) << said;
    EXPECT_EQ(said.find("\xc2\x9b"), std::string::npos) << said;
  }
}

TEST_F(Import, BadInputExitsWithTwoAndWritesNothing) {
  const fs::path dir = Empty("data");
  const fs::path bad = temp_.path() / "bad.vcf";
  std::ofstream(bad, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nEND:VCARD\r\n"
                                       << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;\xFF;;;\r\nEND:VCARD\r\n";
  std::string said;
  EXPECT_EQ(Run(dir, {"--import", bad.string()}, &said), 2);
  EXPECT_NE(said.find("bad.vcf: line 7 (card 2): invalid UTF-8 in N"), std::string::npos) << said;
  // The first card is in order and still isn't written, so an error further down has to be found
  // before the first record is added.
  EXPECT_EQ(Contacts(dir), 0);
  EXPECT_EQ(Run(dir, {"--import", (temp_.path() / "missing.vcf").string()}, &said), 2) << said;
}

}  // namespace
}  // namespace brinmore::exchange
