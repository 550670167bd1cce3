// Control characters a hostile file brings in (escape sequences, a bell, a
// NUL, DEL, C1 codes, bidirectional overrides): replaced by '?' on import
// and told card by card; an export never carries one, whoever put it on
// file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "files/demo.h"
#include "files/files.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "text/text.h"

namespace brinmore::exchange {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status;
  std::string out;
};

Ran Brinmore(const std::string& args, const fs::path& cwd) {
  const std::string command = "cd '" + cwd.string() + "' && '" + testing::ProgramPath() + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Any character no field holds, but the CR LF line ends of the format and
// the tabs and line breaks a note holds.
bool HasControl(const std::string& text) {
  const std::u32string all = FromUtf8(text);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') {
      ++i;
      continue;
    }
    if (all[i] != U'\n' && all[i] != U'\t' && IsControl(all[i])) return true;
  }
  return false;
}

TEST(ImportControls, AreReplacedToldAndNeverExported) {
  testing::TempDir dir;
  ASSERT_TRUE(files::CreateEmptyFiles(dir.path()));
  const std::string esc = "\x1b[31m", bel = "\a", nul = std::string(1, '\0'), del = "\x7f";
  const std::string csi = "\xc2\x9b", rlo = "\xe2\x80\xae";
  std::ofstream(dir.path() / "hostile.vcf", std::ios::binary)
      << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith" << esc << ";Jo" << bel << ";;;\r\nFN:Jo Smith\r\nORG:Acme" << rlo
      << "Tools" << del << "\r\nNOTE:first line\\nsecond" << csi << "line\tend" << nul << "\r\nEND:VCARD\r\n"
      << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Clean;Cy;;;\r\nFN:Cy Clean\r\nEND:VCARD\r\n";
  const Ran imported = Brinmore("--import hostile.vcf", dir.path());
  ASSERT_EQ(imported.status, 0) << imported.out;
  EXPECT_NE(imported.out.find("(card 1, Jo? Smith?[31m): 6 control characters replaced by '?'"), std::string::npos)
      << imported.out;
  EXPECT_EQ(imported.out.find("card 2"), std::string::npos) << imported.out;
  EXPECT_FALSE(HasControl(imported.out));

  record::Engine engine(dir.path());
  files::DataFiles f(engine);
  for (record::File* file : f.order) file->Share();
  f.COM.Set(f.COM.NUMBERKEY);
  f.COM.Next();
  ASSERT_EQ(engine.ErrorCode(), 0);
  EXPECT_EQ(f.COM.LASTNAME.str(), "Smith?[31m");
  EXPECT_EQ(f.COM.FIRSTNAME.str(), "Jo?");
  EXPECT_EQ(f.COM.COMPANY.str(), "Acme?Tools?");
  f.NTS.Set(f.NTS.COMKEY);
  f.NTS.Next();
  ASSERT_EQ(engine.ErrorCode(), 0);
  const std::u32string note(f.NTS.NOTE.view());
  EXPECT_NE(note.find(U"second?line\tend?"), std::u32string::npos);

  // A control character another program wrote on file goes out as '?'.
  f.COM.Hold();
  f.COM.Get(f.COM.Pointer());
  f.COM.CITY = "Spr\x1bing\afld";
  f.COM.Put();
  ASSERT_EQ(engine.ErrorCode(), 0) << engine.Error();
  for (const char* format : {"vcard", "vcard3", "csv", "ical"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(Brinmore(std::string("--export ") + format + " out.txt", dir.path()).status, 0);
    const std::string out = Slurp(dir.path() / "out.txt");
    EXPECT_FALSE(HasControl(out));
    if (std::string(format) != "ical") EXPECT_NE(out.find("Spr?ing?fld"), std::string::npos);
  }
}

}  // namespace
}  // namespace brinmore::exchange
