// Every procedure name the sources call through the Program (p.Call("X"),
// a key's or a menu item's .procedure = "X", a calendar's day list) is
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

namespace brinmore {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Register functions, by the name main.cc calls them with.
const std::map<std::string, std::function<void(Program&)>> kRegisters = {
    {"RegisterHome", RegisterHome},         {"RegisterSchedule", RegisterSchedule},
    {"RegisterLetters", RegisterLetters},   {"RegisterContacts", RegisterContacts},
    {"RegisterSelection", RegisterSelection}, {"RegisterPersonal", RegisterPersonal},
    {"RegisterUtilities", RegisterUtilities},
};

// Name -> the first file that calls it.
std::map<std::string, std::string> NamesCalled() {
  static const std::regex kCall(
      R"re((?:Call\(|\.procedure = |\.day_list = |Pick\([^;]*nullptr, )"([A-Z][A-Z0-9_]*)")re");
  std::map<std::string, std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(BRINMORE_SOURCE_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cc" && ext != ".h") continue;
    const std::string text = Read(entry.path());
    for (std::sregex_iterator m(text.begin(), text.end(), kCall), end; m != end; ++m)
      names.emplace((*m)[1].str(), fs::relative(entry.path(), BRINMORE_SOURCE_DIR).string());
  }
  return names;
}

std::set<std::string> NamesToCome() {
  std::istringstream in(Read(BRINMORE_NAMES_TO_COME));
  std::set<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    names.insert(line.substr(0, line.find_first_of(" \t")));
  }
  return names;
}

TEST(ProcedureNames, EveryNameCalledIsRegisteredOrStillToCome) {
  // main.cc's Register calls are the ones this test makes.
  const std::string main_cc = Read(fs::path(BRINMORE_SOURCE_DIR) / "main.cc");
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
  const std::set<std::string> to_come = NamesToCome();
  const std::map<std::string, std::string> called = NamesCalled();
  ASSERT_GT(called.size(), 20u) << "the scan finds too few names";
  for (const auto& [name, file] : called) {
    if (!s.p().Has(name)) EXPECT_TRUE(to_come.count(name)) << file << " calls " << name << ", which nobody registers";
  }
  for (const std::string& name : to_come)
    EXPECT_FALSE(s.p().Has(name)) << name << " is registered now: take it off names_to_come.txt";
}

// Has answers for exactly the names registered; a name nobody registered
// is called without harm (it says it is not available yet).
TEST(ProcedureNames, HasKnowsTheRegisteredNames) {
  testing::TempDir dir;
  testing::Station s(dir.path());
  int runs = 0;
  s.p().Register("PROBE", [&](Program&) { ++runs; });
  EXPECT_TRUE(s.p().Has("PROBE"));
  EXPECT_FALSE(s.p().Has("PROBE2"));
  s.p().Call("PROBE");
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace brinmore
