// Other programs read what the export writes: khard and python3-vobject the
// vCards, calcurse the calendar. Each runs on files of its own in a
// temporary directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "exchange/cards.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/read_file.h"

namespace brinmore::exchange {
namespace {

using testing::ReadFile;

namespace fs = std::filesystem;
using testing::RunCommand;

// Exports a demo data set in each format, lets outside programs read the result and compares what
// they report with the records themselves. The suite builds the data set once under dir_, and the
// tests share it. Export runs the program on it as a separate process, while Expected collects the
// same contacts in this process through ForEachCard. The vCard tests compare against that list;
// the calendar test walks the appointment file itself.
class Peers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    ASSERT_TRUE(files::CreateDemoFiles(Data(), 40, dates::FromCivil(2026, 12, 20)));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path Data() { return dir_->path() / "data"; }

  // brinmore --export FORMAT into the test's own directory.
  static std::string Export(const std::string& format) {
    const fs::path out = dir_->path() / ("export." + format);
    std::string said;
    // env -C starts the program in the data directory. A failed export is only recorded, and the
    // path is returned all the same.
    EXPECT_EQ(RunCommand({"env", "-C", Data().string(), testing::ProgramPath(), "--export", format, out.string()}, &said), 0)
        << said;
    return out.string();
  }

  // The order of the cards counts: the vobject test compares its whole output with text built from
  // this list.
  static std::vector<Card> Expected() {
    record::Engine engine(Data());
    files::DataFiles files(engine);
    EXPECT_EQ(OpenShared(files), "");
    std::vector<Card> cards;
    EXPECT_EQ(ForEachCard(files, files.COM.DataSetId(), [&](const Card& c) {
                cards.push_back(c);
                return true;
              }),
              "");
    return cards;
  }

  static testing::TempDir* dir_;
};
testing::TempDir* Peers::dir_ = nullptr;

TEST_F(Peers, KhardListsEveryContactWithItsPhones) {
  const std::vector<Card> cards = Expected();
  ASSERT_GT(cards.size(), 40u) << "the demo has other contacts too";
  for (const std::string format : {"vcard", "vcard3"}) {
    SCOPED_TRACE(format);
    const std::string all = ReadFile(Export(format));
    // A vdir: one card a file.
    const fs::path home = dir_->path() / ("home-" + format), vdir = dir_->path() / ("vdir-" + format);
    // Both directories carry the format in their names, so the second pass does not list the cards
    // of the first.
    fs::create_directories(home / ".config" / "khard");
    fs::create_directories(vdir);
    size_t at = 0, n = 0;
    while ((at = all.find("BEGIN:VCARD", at)) != std::string::npos) {
      // 11 is the length of END:VCARD with its CR and LF, so the slice ends just past the line
      // break.
      const size_t end = all.find("END:VCARD\r\n", at) + 11;
      std::ofstream(vdir / ("card" + std::to_string(++n) + ".vcf"), std::ios::binary) << all.substr(at, end - at);
      at = end;
    }
    ASSERT_EQ(n, cards.size());
    std::ofstream(home / ".config" / "khard" / "khard.conf")
        << "[addressbooks]\n[[test]]\npath = " << vdir.string() << "\n[general]\ndefault_action = list\n";
    // Both variables lead khard to the configuration written above instead of the user's own.
    const std::string env_home = "HOME=" + home.string(), env_config = "XDG_CONFIG_HOME=" + (home / ".config").string();
    std::string list, phones, emails;
    ASSERT_EQ(RunCommand({"env", env_home, env_config, "khard", "list", "--parsable"}, &list), 0) << list;
    ASSERT_EQ(RunCommand({"env", env_home, env_config, "khard", "phone", "--parsable"}, &phones), 0) << phones;
    ASSERT_EQ(RunCommand({"env", env_home, env_config, "khard", "email", "--parsable"}, &emails), 0) << emails;
    size_t with_email = 0;
    for (const Card& c : cards) {
      if (!c.email.empty()) {
        ++with_email;
        EXPECT_NE(emails.find(c.email + "\t" + c.FormattedName() + "\t"), std::string::npos) << c.FormattedName();
      }
      EXPECT_NE(list.find(c.uid), std::string::npos) << c.FormattedName();
      for (const Phone& p : c.phones) {
        // Extension 12 is looked for as ;ext=12 right after the number in vcard, and as x12 after
        // a blank in vcard3.
        const std::string line = p.number + (p.ext.empty() ? "" : (format == "vcard" ? ";ext=" : " x") + p.ext);
        EXPECT_NE(phones.find(line + "\t" + c.FormattedName() + "\t"), std::string::npos)
            << c.FormattedName() << " " << line;
      }
    }
    // Cards without an address skip the e-mail check, so this count shows that it ran for more
    // than half of them.
    EXPECT_GT(with_email, cards.size() / 2) << "most of the demo's cards have an address";
  }
}

TEST_F(Peers, VobjectParsesEveryCard) {
  const std::vector<Card> cards = Expected();
  std::string expected;
  // A card with two phones and no address gives its name followed by |2| here, just as the script
  // below prints it.
  for (const Card& c : cards) expected += c.FormattedName() + "|" + std::to_string(c.phones.size()) + "|" + c.email + "\n";
  for (const std::string format : {"vcard", "vcard3"}) {
    const std::string file = Export(format);
    std::string out;
    // With validate=True vobject raises on a card it finds invalid, which ends the script with a
    // nonzero status. A card without telephones counts as 0 through the empty default.
    ASSERT_EQ(RunCommand({"/usr/bin/python3", "-c",
                          "import sys, vobject\n"
                          "for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read(), validate=True):\n"
                          "    print(c.fn.value + '|' + str(len(c.contents.get('tel', []))) + '|' +\n"
                          "          ''.join(e.value for e in c.contents.get('email', [])))\n",
                          file},
                         &out),
              0)
        << out;
    EXPECT_EQ(out, expected) << format;
  }
}

TEST_F(Peers, CalcurseShowsEveryAppointmentOnItsDayAndTime) {
  const std::string file = Export("ical");
  const fs::path store = dir_->path() / "calcurse";
  fs::create_directories(store);
  std::string said;
  ASSERT_EQ(RunCommand({"calcurse", "-D", store.string(), "-i", file}, &said), 0) << said;
  // The leading blank keeps a count such as 10 skipped from matching.
  EXPECT_NE(said.find(" 0 skipped"), std::string::npos) << said;
  const std::string apts = ReadFile(store / "apts");

  record::Engine engine(Data());
  files::DataFiles files(engine);
  ASSERT_EQ(OpenShared(files), "");
  files::AppointFile& APP = files.APP;
  APP.Set(APP.DATETIMEKEY);
  int seen = 0;
  for (APP.Next(); engine.ErrorCode() == 0; APP.Next()) {
    char day[16], when[32];
    std::snprintf(day, sizeof day, "%02d/%02d/%04d", dates::Month(APP.DATE), dates::Day(APP.DATE), dates::Year(APP.DATE));
    std::snprintf(when, sizeof when, "%s @ %02d:%02d -> ", day, dates::Hours(APP.TIME), dates::Minutes(APP.TIME));
    // A time of zero is expected as a whole-day entry: 20 December 2026 is looked for as
    // 12/20/2026 [1], and at half past nine as 12/20/2026 @ 09:30 ->.
    const std::string start = APP.TIME != 0 ? when : std::string(day) + " [1] ";
    bool found = false;
    // Several appointments can have the same start, so each hit's line is tried until one has the
    // name.
    for (size_t at = apts.find(start); at != std::string::npos && !found; at = apts.find(start, at + 1)) {
      const std::string line = apts.substr(at, apts.find('\n', at) - at);
      found = line.find("Appointment: " + APP.NAME.str()) != std::string::npos;
    }
    EXPECT_TRUE(found) << start << APP.NAME.str() << "\n" << apts;
    ++seen;
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace brinmore::exchange
