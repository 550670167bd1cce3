// The start on a database schema that holds no data set: said on the command
// line before any screen opens, exit code 2, nothing made; a schema that
// holds one goes on to the start-up.
#include <gtest/gtest.h>

#include <string>

#include "files/demo.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_store.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

TEST(FirstRunOnADatabase, AnEmptySchemaIsToldAndOneWithADataSetStarts) {
  testing::TempDir dir;
  testing::TestStore empty(testing::Backend::kPostgres, dir.path());
  if (!empty.usable(testing::Backend::kPostgres)) GTEST_SKIP() << testing::kNoServer;
  const record::Store& store = empty.store();
  const testing::RunOptions options{.dir = dir.path(),
                                    .set = {"BRINMORE_DATABASE=" + store.database, "BRINMORE_SCHEMA=" + store.schema},
                                    .unset = {"BRINMORE_DIR", "BRINMORE_SHARED"}};
  const testing::Run run = testing::RunProgram({testing::ProgramPath()}, options);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("brinmore: no data set in schema " + store.schema + " of the database"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("--init makes an empty one"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ERROR.LOG"));

  // With the data set made, the same start passes the check (and stops only
  // for want of a terminal here).
  ASSERT_TRUE(files::CreateEmptyFiles(store));
  const testing::Run started = testing::RunProgram({testing::ProgramPath()}, options);
  EXPECT_EQ(started.code, 1) << started.err;
  EXPECT_NE(started.err.find("needs a terminal"), std::string::npos) << started.err;
}

}  // namespace
}  // namespace brinmore
