// Letters and labels over the real files: each run's output to a disk file
// is compared byte for byte with a golden file (tests/letters/golden), which
// shows its layout; the history each letter leaves is read back.
#include "letters/letter_print.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "record/fault_points.h"
#include "text/text.h"
#include "letters/register.h"
#include "support/station.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ReadFile;

using testing::Station;
using testing::TempDir;

// With BRINMORE_WRITE_GOLDEN set, the golden file is written instead (to
// look at and commit after a deliberate change of layout).
void ExpectGolden(const std::filesystem::path& out, const std::string& name) {
  const std::filesystem::path golden = std::filesystem::path(BRINMORE_SOURCE_DIR) / "tests/letters/golden" / name;
  const std::string got = ReadFile(out);
  if (std::getenv("BRINMORE_WRITE_GOLDEN") != nullptr) {
    std::ofstream(golden, std::ios::binary) << got;
    return;
  }
  EXPECT_EQ(got, ReadFile(golden)) << name;
}

// The lines of an output, split at CR LF (a page's fill of bare line feeds
// stays inside the line it ends).
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find("\r\n", at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

struct Person {
  std::string last, first, salutation = "Mr.", letter_name = "L", send = "Y";
  std::string company = "Smith Engineering", suite = "Suite 200", street = "12 Main Street";
  std::string city = "Springfield", state = "IL", zip = "62701", position = "Buyer";
  bool marked = true;
};

class LettersTest : public ::testing::Test {
 protected:
  LettersTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterLetters(p());
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }
  std::filesystem::path Out() const { return dir_.path() / "out.txt"; }
  std::string Output() const { return ReadFile(Out()); }

  int32_t Add(const Person& who) {
    files::CompanyFile& c = p().COM;
    c.Clear();
    c.LASTNAME = who.last;
    c.FIRSTNAME = who.first;
    c.SALUTATION = who.salutation;
    c.LETTERNAME = who.letter_name;
    c.SENDLETTERS = who.send;
    c.COMPANY = who.company;
    c.SUITE = who.suite;
    c.STREET = who.street;
    c.CITY = who.city;
    c.STATE = who.state;
    c.ZIP = who.zip;
    c.POSITION = who.position;
    c.SELECTED = who.marked ? "Y" : "";
    EXPECT_TRUE(files::AddContact(p().files));
    return c.NUMBER.get();
  }
  // A letter whose line n (from 1) is lines[n - 1].
  void AddLetter(std::string_view description, const std::vector<std::string>& lines) {
    p().LET.Clear();
    p().LET.DESCRIPTION = description;
    std::u32string memo(84 * 65, U' ');
    for (std::size_t i = 0; i < lines.size(); ++i) memo.replace(i * 65, lines[i].size(), FromUtf8(lines[i]));
    p().LET.LETTER.set(memo);
    p().LET.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  void ChooseLetter(std::string_view description) {
    p().LET.Clear();
    p().LET.DESCRIPTION = description;
  }
  void Contact(int32_t number) {
    p().COM.Clear();
    p().COM.NUMBER = number;
    p().COM.Get(p().COM.NUMBERKEY);
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  // Runs a print procedure to the disk file out.txt.
  void Print(void (*run)(Program&)) {
    screen().Type("D{Enter}out.txt{Enter}{Enter}");
    run(p());
    EXPECT_EQ(screen().keys_left(), 0);
    EXPECT_EQ(p().ACTION, 0);
  }
  struct History {
    int32_t number;
    std::string action, name;
    bool operator==(const History&) const = default;
  };
  std::vector<History> Histories() {
    std::vector<History> all;
    p().HIS.Set();
    for (;;) {
      p().HIS.Next();
      if (p().engine.ErrorCode() != 0) break;
      EXPECT_EQ(TrimRight(p().HIS.ACTIVITY.str()), "Letter");
      EXPECT_EQ(p().HIS.DATE.get(), p().Today());
      all.push_back({p().HIS.COMNUMBER.get(), TrimRight(p().HIS.ACTION.str()), TrimRight(p().HIS.NAME.str())});
    }
    p().engine.ClearError();
    return all;
  }

  TempDir dir_;
  Station s_;
};

const std::vector<std::string> kOffer = {"Thank you for your order of last week.", "",
                                         "Our new catalogue is enclosed.", "", "Yours sincerely,", "",
                                         "Anne Seller"};

TEST_F(LettersTest, AContactWithoutALastNameIsWrittenToByPositionAndFiledUnderItsCompany) {
  const int32_t n = Add({.last = "", .first = "John", .letter_name = "F", .company = "Acme Tools"});
  AddLetter("Offer", kOffer);
  Contact(n);
  ChooseLetter("Offer");
  Print(PRT1LTR);
  ExpectGolden(Out(), "letter_no_last_name.txt");
  EXPECT_NE(Output().find("        Dear Sir/Madam:"), std::string::npos);
  EXPECT_EQ(Histories(), (std::vector<History>{{n, "Offer", "Acme Tools"}}));
}

TEST_F(LettersTest, BlankSuiteAndStreetLeaveNoEmptyLinesAndTheFirstNameGoesInTheHistory) {
  const int32_t n = Add({.last = "Smith", .first = "John", .suite = "", .street = ""});
  AddLetter("Offer", kOffer);
  Contact(n);
  ChooseLetter("Offer");
  Print(PRT1LTR);
  ExpectGolden(Out(), "letter_no_suite_street.txt");
  const std::vector<std::string> lines = Lines(Output());
  // The top margin (its first line after the lone CR that created the
  // file), the date, two empty lines, the name, the company and at once
  // the city line.
  ASSERT_GT(lines.size(), 13u);
  EXPECT_EQ(TrimRight(std::string_view(lines[10])), "        Mr. John Smith");
  EXPECT_EQ(TrimRight(std::string_view(lines[11])), "        Smith Engineering");
  EXPECT_EQ(TrimRight(std::string_view(lines[12])), "        Springfield IL  62701");
  EXPECT_EQ(Histories(), (std::vector<History>{{n, "Offer", "John Smith"}}));
}

TEST_F(LettersTest, ALetterWithOnlyItsFirstLinePrintsTheGreetingPartAlone) {
  const int32_t n = Add({.last = "Smith", .first = "John"});
  AddLetter("Short", {"Just a line to say hello."});
  Contact(n);
  ChooseLetter("Short");
  Print(PRT1LTR);
  ExpectGolden(Out(), "letter_first_line_only.txt");
}

TEST_F(LettersTest, TwoLettersWithTheChosenDescriptionBothPrintWithAHistoryEach) {
  const int32_t n = Add({.last = "Smith", .first = "John"});
  AddLetter("Offer", {"The first offer."});
  AddLetter("Other", {"Not this one."});
  AddLetter("offer", {"The second offer."});  // the description's key ignores case
  Contact(n);
  ChooseLetter("Offer");
  Print(PRT1LTR);
  const std::string out = Output();
  EXPECT_NE(out.find("The first offer."), std::string::npos);
  EXPECT_NE(out.find("The second offer."), std::string::npos);
  EXPECT_EQ(out.find("Not this one."), std::string::npos);
  EXPECT_EQ(Histories().size(), 2u);
}

TEST_F(LettersTest, TheMassLetterGreetsByFirstNameBySalutationOrAsSirOrMadam) {
  const int32_t a = Add({.last = "Adams", .first = "John", .letter_name = "F"});
  const int32_t b = Add({.last = "Baker", .first = "Ann", .salutation = "Ms.", .letter_name = "L"});
  const int32_t c = Add({.last = "Clark", .first = "Cy", .letter_name = "X", .suite = ""});
  AddLetter("Offer", kOffer);
  ChooseLetter("Offer");
  p().LET.Get(p().LET.DESCKEY);
  Print(PRT_MASS);
  ExpectGolden(Out(), "mass_greetings.txt");
  const std::string out = Output();
  EXPECT_NE(out.find("        Dear John,"), std::string::npos);
  EXPECT_NE(out.find("        Dear Ms. Baker:"), std::string::npos);
  EXPECT_NE(out.find("        Dear Sir/Madam:"), std::string::npos);
  EXPECT_NE(out.find("        Springfield, IL 62701"), std::string::npos);
  EXPECT_EQ(Histories(), (std::vector<History>{{a, "Offer", "Adams, John"}, {b, "Offer", "Baker, Ann"},
                                               {c, "Offer", "Clark, Cy"}}));
}

// Whenever a mass run is cut short, no letter is in the output without its
// history record: the output is a pipe, and each time letters come out of
// it the history records committed by then (as another station reads
// them) number at least as many. More letters than one batch of history.
TEST_F(LettersTest, EveryMassLetterReachesTheOutputOnlyAfterItsHistory) {
  constexpr int kLetters = 1100;
  // Shared, so the other station can read the history as it is committed.
  for (record::File* f : p().files.order) {
    f->Close();
    f->Share();
  }
  ASSERT_EQ(p().engine.ErrorCode(), 0) << p().engine.Error();
  for (int i = 0; i < kLetters; ++i) Add({.last = "Person" + std::to_string(i), .first = "Pat"});
  AddLetter("Offer", kOffer);
  ChooseLetter("Offer");
  p().LET.Get(p().LET.DESCKEY);
  const std::filesystem::path fifo = dir_.path() / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Read and written by this thread too, so the run never meets a pipe
  // without a reader and the reader never sees its end.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  int letters_seen = 0, ahead = 0, most_ahead = 0;
  std::thread reader([&] {
    record::Engine engine(dir_.path());
    files::HistoryFile his(engine);
    his.Share();
    EXPECT_EQ(engine.ErrorCode(), 0) << engine.Error();
    std::string text;
    size_t scanned = 0;
    char buf[1 << 16];
    for (;;) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 200) <= 0) {
        if (done) break;
        continue;
      }
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) continue;
      text.append(buf, static_cast<size_t>(n));
      for (size_t at; (at = text.find("Dear ", scanned)) != std::string::npos; scanned = at + 1) ++letters_seen;
      scanned = text.size() >= 5 ? std::max(scanned, text.size() - 4) : scanned;
      const int64_t logged = his.Records();
      if (letters_seen > logged) {
        ++ahead;
        most_ahead = std::max<int>(most_ahead, letters_seen - static_cast<int>(logged));
      }
    }
  });
  screen().Type("D{Enter}out.fifo{Enter}{Enter}");
  PRT_MASS(p());
  done = true;
  reader.join();
  ::close(fd);
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(letters_seen, kLetters);
  EXPECT_EQ(Histories().size(), static_cast<size_t>(kLetters));
  EXPECT_EQ(ahead, 0) << "letters ahead of their history, at most " << most_ahead;
}

// A mass run whose history or letters cannot be written: neither goes
// without the other. A full disk as the batch of letters goes out takes
// back what part of it reached the file and the batch's history, before the
// failure is told; a history that cannot be committed ends the program
// before any letter goes out.
struct MassFault {
  const char* name;
  const char* kind;  // of the fault point
  int64_t nth;       // of its kind, counted from the run's start
  const char* told;
};

class MassLettersFailing : public LettersTest, public ::testing::WithParamInterface<MassFault> {};

TEST_P(MassLettersFailing, LeaveNeitherLettersWithoutHistoryNorHistoryWithoutLetters) {
  if (!record::faults::Compiled()) GTEST_SKIP() << "this build has no fault points";
  Add({.last = "Adams", .first = "John"});
  Add({.last = "Baker", .first = "Ann"});
  AddLetter("Offer", kOffer);
  ChooseLetter("Offer");
  p().LET.Get(p().LET.DESCKEY);
  // The data files opened again through the fault points' own file system,
  // so that the output's writes alone count as writes: the file is emptied,
  // its lone CR written, then the held batch.
  record::faults::InstallSqliteShim();
  for (record::File* f : p().files.order) {
    f->Close();
    f->Open();
  }
  record::faults::ArmKind(GetParam().nth == 1 ? record::faults::Mode::kEio : record::faults::Mode::kEnospc,
                          GetParam().kind, GetParam().nth);
  // The run is left where its message waits for a key.
  screen().Type("D{Enter}out.txt{Enter}{Enter}");
  EXPECT_THROW(PRT_MASS(p()), screen::KeyScriptExhausted);
  const bool fired = record::faults::Fired();
  record::faults::Arm(record::faults::Mode::kOff);
  ASSERT_TRUE(fired);
  EXPECT_NE(screen().Text().find(GetParam().told), std::string::npos) << screen().Text();
  EXPECT_EQ(Output(), "\r");
  for (record::File* f : p().files.order) {
    f->Close();
    f->Open();
  }
  EXPECT_TRUE(Histories().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, MassLettersFailing,
                         ::testing::Values(MassFault{"DiskFullAsTheLettersGoOut", "write", 3, "No space left on device"},
                                           MassFault{"HistoryNotCommitted", "sqlite", 1, "DISK READ OR WRITE ERROR"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LettersTest, AMassLetterSkipsWhoTakesNoLettersAndWhoIsNotMarked) {
  const int32_t a = Add({.last = "Adams", .first = "John"});
  Add({.last = "Baker", .first = "Ann", .send = "N"});
  const int32_t c = Add({.last = "Clark", .first = "Cy"});
  Add({.last = "Aaron", .first = "Al", .marked = false});
  AddLetter("Offer", kOffer);
  ChooseLetter("Offer");
  p().LET.Get(p().LET.DESCKEY);
  Print(PRT_MASS);
  ExpectGolden(Out(), "mass_two_of_three.txt");
  const std::string out = Output();
  EXPECT_EQ(out.find("Baker"), std::string::npos);
  EXPECT_EQ(out.find("Aaron"), std::string::npos);
  // Two pages of 7 + 47 + 6 lines after the lone CR that created the file.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * 60);
  EXPECT_EQ(Histories(), (std::vector<History>{{a, "Offer", "Adams, John"}, {c, "Offer", "Clark, Cy"}}));
}

TEST_F(LettersTest, AnEmptySelectionIsOneEmptyPageWithoutHistory) {
  Add({.last = "Adams", .first = "John", .marked = false});
  AddLetter("Offer", kOffer);
  ChooseLetter("Offer");
  p().LET.Get(p().LET.DESCKEY);
  Print(PRT_MASS);
  ExpectGolden(Out(), "mass_empty.txt");
  // The lone CR that created the file, then the top margin, the page
  // filled to 47 lines and the bottom margin.
  std::string page = "\r";
  for (int i = 0; i < 7; ++i) page += "\r\n";
  page += "\r" + std::string(47, '\n');
  for (int i = 0; i < 6; ++i) page += "\r\n";
  EXPECT_EQ(Output(), page);
  EXPECT_TRUE(Histories().empty());
}

TEST_F(LettersTest, LabelsOfTheSelectionAreTenLinesEach) {
  Add({.last = "Adams", .first = "John"});                                                  // five lines
  Add({.last = "Baker", .first = "Ann", .company = "", .suite = "", .street = ""});          // name and city
  Add({.last = "Clark", .first = "Cy", .send = "N"});                                        // no label
  Print(PRT_LABEL1);
  ExpectGolden(Out(), "labels_selection.txt");
  const std::string out = Output();
  EXPECT_EQ(out.find("Clark"), std::string::npos);
  // The lone CR, two labels and the closing spacer's label: 30 lines.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 30);
  EXPECT_TRUE(Histories().empty());
}

TEST_F(LettersTest, OneLabelPrintsForWhoTakesNoLettersAndNoneWithoutTheLetter) {
  const int32_t n = Add({.last = "Clark", .first = "Cy", .send = "N", .state = ""});
  AddLetter("Offer", kOffer);
  Contact(n);
  ChooseLetter("Offer");
  Print(PRINTLBL);
  const std::vector<std::string> lines = Lines(Output());
  ASSERT_GT(lines.size(), 6u);
  // The state as stored: two blanks for a blank one, then the two before the ZIP.
  EXPECT_EQ(TrimRight(std::string_view(lines[4])), "Springfield,     62701");

  Contact(n);
  ChooseLetter("No such letter");
  Print(PRINTLBL);
  ExpectGolden(Out(), "label_without_letter.txt");
  EXPECT_EQ(Output().find("Clark"), std::string::npos);
}

}  // namespace
}  // namespace brinmore
