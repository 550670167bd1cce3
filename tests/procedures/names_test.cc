// Every procedure of the table (shell/procedures.h: the only names a
// Register, a Call, a key's or a menu item's .procedure can take) is
// registered by one of the Register functions main.cc calls, or is on the
// list of names still to come; a name on that list that is registered by
// now must leave it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "contacts/register.h"
#include "home/main_menu.h"
#include "letters/register.h"
#include "personal/register.h"
#include "schedule/register.h"
#include "selection/register.h"
#include "support/station.h"
#include "utilities/utilities_menu.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ReadFile;

namespace fs = std::filesystem;

// The Register functions, by the name main.cc calls them with.
const std::map<std::string, std::function<void(Program&)>> kRegisters = {
    {"RegisterHome", RegisterHome},         {"RegisterSchedule", RegisterSchedule},
    {"RegisterLetters", RegisterLetters},   {"RegisterContacts", RegisterContacts},
    {"RegisterSelection", RegisterSelection}, {"RegisterPersonal", RegisterPersonal},
    {"RegisterUtilities", RegisterUtilities},
};

std::set<std::string> NamesToCome() {
  std::istringstream in(ReadFile(BRINMORE_NAMES_TO_COME));
  std::set<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    names.insert(line.substr(0, line.find_first_of(" \t")));
  }
  return names;
}

TEST(ProcedureNames, EveryNameCalledIsRegisteredOrStillToCome) {
  // main.cc's Register calls are the ones this test makes.
  const std::string main_cc = ReadFile(fs::path(BRINMORE_SOURCE_DIR) / "main.cc");
  static const std::regex kRegisterCall(R"(brinmore::(Register[A-Za-z]+)\(p\))");
  std::set<std::string> called_in_main;
  for (std::sregex_iterator m(main_cc.begin(), main_cc.end(), kRegisterCall), end; m != end; ++m)
    called_in_main.insert((*m)[1].str());
  ASSERT_FALSE(called_in_main.empty());
  for (const std::string& name : called_in_main)
    EXPECT_TRUE(kRegisters.count(name)) << "main.cc calls " << name << "; add it to kRegisters here";

  testing::TempDir dir;
  testing::Station s(dir.path());
  for (const auto& [name, registers] : kRegisters) {
    EXPECT_TRUE(called_in_main.count(name)) << name << " is no longer called by main.cc";
    registers(s.p());
  }
  // Every name of the table is registered by then, or still to come; a
  // name still to come that is registered now must leave that list.
  const std::set<std::string> to_come = NamesToCome();
  std::set<std::string> names;
  for (ProcName name : proc::kAll) {
    const std::string text(name.view());
    EXPECT_TRUE(names.insert(text).second) << text << " stands twice in the table";
    if (!s.p().Has(name)) {
      EXPECT_TRUE(to_come.count(text)) << text << " is in the table, but nobody registers it";
    }
  }
  for (const std::string& name : to_come) {
    EXPECT_TRUE(names.count(name)) << name << " is still to come but not in shell/procedures.h";
    for (ProcName known : proc::kAll) {
      if (known.view() == name) {
        EXPECT_FALSE(s.p().Has(known)) << name << " is registered now: take it off names_to_come.txt";
      }
    }
  }
}

// Has answers for exactly the names registered.
TEST(ProcedureNames, HasKnowsTheRegisteredNames) {
  testing::TempDir dir;
  testing::Station s(dir.path());
  int runs = 0;
  s.p().Register(proc::POPCAL, [&](Program&) { ++runs; });
  EXPECT_TRUE(s.p().Has(proc::POPCAL));
  EXPECT_FALSE(s.p().Has(proc::CLIENT));
  s.p().Call(proc::POPCAL);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace brinmore
