// brinmore --query: the answer mail programs read, on both stores.
#include "find/query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "exchange/cards.h"
#include "files/demo.h"
#include "files/files.h"
#include "support/temp_dir.h"
#include "support/test_store.h"
#include "text/text.h"

namespace brinmore::find {
namespace {

class QueryTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    if (!store_.usable(GetParam())) GTEST_SKIP() << testing::kNoServer;
    ASSERT_TRUE(files::CreateEmptyFiles(store_.store()));
    record::Engine engine(store_.store());
    files::DataFiles files(engine);
    ASSERT_EQ(exchange::OpenShared(files), "");
    auto contact = [&](const char* first, const char* last, const char* company, const char* email) {
      files.COM.Clear();
      files.COM.FIRSTNAME = first;
      files.COM.LASTNAME = last;
      files.COM.COMPANY = company;
      files.COM.EMAIL = email;
      EXPECT_TRUE(files::AddContact(files)) << engine.Error();
      return files.COM.NUMBER.get();
    };
    auto other = [&](int32_t company, const char* first, const char* last, const char* email) {
      files.CON.Clear();
      files.CON.COMNUMBER = company;
      files.CON.FIRSTNAME = first;
      files.CON.LASTNAME = last;
      files.CON.EMAIL = email;
      EXPECT_TRUE(files::AddOtherContact(files)) << engine.Error();
    };
    const int32_t hill = contact("Ann", "Smith", "Hill Office Supply", "ann.smith@hill.example");
    other(hill, "Bob", "Jones", "bob@hill.example");
    other(hill, "Carl", "Smithers", "");  // no address: never listed
    const int32_t smith = contact("Dora", "Black", "Smith & Co", "dora@smithco.example");
    other(smith, "Jos\xc3\xa9", "M\xc3\xbcller", "jm@smithco.example");
    contact("Eve", "Blacksmith", "Forge\tWorks", "eve@forge.example");
    contact("Fred", "Smith", "No Mail Inc", "");
  }
  // The exit code and what was printed.
  std::pair<int, std::string> Query(const char* text) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    const int rc = RunQuery(store_.store(), text, out);
    std::fclose(out);
    std::string printed(buffer, size);
    std::free(buffer);
    return {rc, printed};
  }
  testing::TempDir temp_;
  testing::TestStore store_{GetParam(), temp_.path()};
};

TEST_P(QueryTest, NamesCompaniesAndAddressesMatchByTheStartOfAWord) {
  const std::pair<const char*, const char*> cases[] = {
      {"smi",
       "brinmore: 3 addresses for \"smi\"\n"
       "ann.smith@hill.example\tAnn Smith\tHill Office Supply\n"
       "dora@smithco.example\tDora Black\tSmith & Co\n"
       "jm@smithco.example\tJos\xc3\xa9 M\xc3\xbcller\tSmith & Co\n"},
      // An other contact's company is its contact's.
      {"HILL",
       "brinmore: 2 addresses for \"HILL\"\n"
       "ann.smith@hill.example\tAnn Smith\tHill Office Supply\n"
       "bob@hill.example\tBob Jones\tHill Office Supply\n"},
      // Accents and letter case aside, either way round.
      {"jose", "brinmore: 1 address for \"jose\"\njm@smithco.example\tJos\xc3\xa9 M\xc3\xbcller\tSmith & Co\n"},
      {"M\xc3\x9cL", "brinmore: 1 address for \"M\xc3\x9cL\"\njm@smithco.example\tJos\xc3\xa9 M\xc3\xbcller\tSmith & Co\n"},
      // A tab in a field would start a column of its own.
      {"forge", "brinmore: 1 address for \"forge\"\neve@forge.example\tEve Blacksmith\tForge Works\n"},
      {"eve@f", "brinmore: 1 address for \"eve@f\"\neve@forge.example\tEve Blacksmith\tForge Works\n"},
      // Every word typed must match, in any of the three.
      {"ann hill", "brinmore: 1 address for \"ann hill\"\nann.smith@hill.example\tAnn Smith\tHill Office Supply\n"},
      // An other contact's words with its company's, or its own alone.
      {"bob hill", "brinmore: 1 address for \"bob hill\"\nbob@hill.example\tBob Jones\tHill Office Supply\n"},
      {"smith jos", "brinmore: 1 address for \"smith jos\"\njm@smithco.example\tJos\xc3\xa9 M\xc3\xbcller\tSmith & Co\n"},
      {"bob jones", "brinmore: 1 address for \"bob jones\"\nbob@hill.example\tBob Jones\tHill Office Supply\n"},
  };
  for (const auto& [text, answer] : cases) EXPECT_EQ(Query(text), std::make_pair(0, std::string(answer))) << text;
}

TEST_P(QueryTest, NothingMatchedIsExitOneWithAStatusLine) {
  // Carl Smithers and Fred Smith have no address; no word of Eve
  // Blacksmith starts with "smith".
  for (const char* text : {"smithers", "fred", "zzz", "ann bob"})
    EXPECT_EQ(Query(text), std::make_pair(1, "brinmore: no address for \"" + std::string(text) + "\"\n")) << text;
}

INSTANTIATE_TEST_SUITE_P(Stores, QueryTest, ::testing::Values(testing::Backend::kSqlite, testing::Backend::kPostgres),
                         testing::BackendName);

}  // namespace
}  // namespace brinmore::find
