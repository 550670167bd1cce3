// The small helpers every member uses: the scoped ACTION and the engine's
// expected answers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "machinery/action.h"
#include "machinery/expect.h"
#include "support/station.h"

namespace brinmore::machinery {
namespace {

// The block and the throw cover both ways out of a scope: plain exit and stack unwinding. ACTION
// is changed again inside each, so a KeepAction that failed to restore kChange would be noticed.
TEST(KeepActionTest, PutsActionBackHoweverTheScopeEnds) {
  testing::TempDir dir;
  testing::Station s(dir.path());
  Program& p = s.p();
  p.ACTION = action::kChange;
  {
    const KeepAction keep(p, action::kLookup);
    EXPECT_EQ(p.ACTION, action::kLookup);
    p.ACTION = action::kDone;  // what a look-up leaves
  }
  EXPECT_EQ(p.ACTION, action::kChange);
  try {
    const KeepAction keep(p);
    p.ACTION = action::kDelete;
    throw std::runtime_error("a test's way out");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(p.ACTION, action::kChange);
}

class ExpectTest : public ::testing::Test {
 protected:
  // The data files are created in the directory before OpenAll opens them. dir_ is declared ahead
  // of s_ because s_ is built from its path and must be destroyed first.
  ExpectTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
  }
  Program& p() { return s_.p(); }
  testing::TempDir dir_;
  testing::Station s_;
};

TEST_F(ExpectTest, AnExpectedCodeIsAnsweredAndCleared) {
  EXPECT_EQ(Expect(p(), {record::kRecordNotFound}), 0);  // nothing happened yet
  p().COM.Get(int64_t{9999});
  // Of several expected codes, the one that occurred is returned, and the engine's error is
  // cleared with it.
  EXPECT_EQ(Expect(p(), {record::kRecordNotAvailable, record::kRecordNotFound}), record::kRecordNotFound);
  EXPECT_EQ(p().engine.ErrorCode(), 0);
}

TEST_F(ExpectTest, AnyOtherCodeEndsTheProgramWithTheCallersPosition) {
  p().COM.Get(int64_t{9999});
  s_.screen().Type("x");  // the key the STOP! window waits for
  // The Expect call must stay exactly two lines below this one, since the log entry is searched
  // for that line number.
  const int line = __LINE__ + 2;
  try {
    (void)Expect(p(), {record::kRecordNotAvailable});
    ADD_FAILURE() << "the program went on";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  std::ifstream log(dir_.path() / "ERROR.LOG", std::ios::binary);
  const std::string entry((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(entry.find("HELPERS_TEST " + std::to_string(line)), std::string::npos) << entry;
}

}  // namespace
}  // namespace brinmore::machinery
