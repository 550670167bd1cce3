// A station with the contact procedures registered, and probes: procedures
// of later subsystems that the contact screens call by name, standing in to
// record what the user saw at that moment.
//
//   "{F10}{Enter}{Esc}" in the contact form opens the Activity menu, runs
//   its first item (NOTETABLE, the probe) and closes the menu again.
//   "{F2}" in a contact list runs POPCAL, the probe, with the highlighted
//   contact loaded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contacts/register.h"
#include "files/files.h"
#include "text/text.h"
#include "shell/program.h"
#include "support/contacts.h"
#include "support/station.h"

namespace brinmore::testing {

inline constexpr const char* kLook = "{F10}{Enter}{Esc}";

// What a probe saw.
struct Seen {
  std::string screen;    // the whole screen as last shown
  std::string lastname;  // COMPANY buffer
  std::string company;
  std::string city;
  std::string desc1;
  int action = 0;
  std::string Row(int row) const {
    std::size_t at = 0;
    for (int r = 1; r < row && at != std::string::npos; ++r) at = screen.find('\n', at) + 1;
    return at == std::string::npos ? std::string() : screen.substr(at, screen.find('\n', at) - at);
  }
  // width cells of a row from column col (1-based).
  std::string Cells(int row, int col, int width) const {
    const std::u32string r = FromUtf8(Row(row));
    if (static_cast<int>(r.size()) < col) return {};
    return ToUtf8(r.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(width)));
  }
};

class ContactsTest : public ::testing::Test {
 public:
  ContactsTest() : s_(dir_.path()) {
    CreateFiles(dir_.path());
    s_.OpenAll();
    Prepare(s_, seen_);
  }

  // The contact procedures, the probes and a date finder that answers the
  // day after the date it is given.
  void Prepare(Station& s, std::vector<Seen>& seen) {
    RegisterContacts(s.p());
    auto probe = [&s, &seen, this](Program& p) {
      const files::CompanyFile& c = p.COM;
      seen.push_back({s.screen().Text(), c.LASTNAME.str(), c.COMPANY.str(), c.CITY.str(), c.DESC1.str(),
                      p.ACTION});
      if (during_probe) during_probe(p);
    };
    s.p().Register(proc::NOTETABLE, probe);
    s.p().Register(proc::POPCAL, probe);
    s.p().RegisterDateFinder([](Program&, int32_t given) { return given + 1; });
  }

  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  struct NewContact {
    std::string last;
    std::string first;
    std::string company;
  };
  // Adds a contact as the lists number them; returns its number.
  int32_t Add(const NewContact& c) { return AddTestContact(p(), {c.last, c.first, c.company}); }
  void AddDescriptions(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      p().DSC.Clear();
      p().DSC.DESCRIPTION = t;
      p().DSC.Add();
      ASSERT_EQ(p().engine.ErrorCode(), 0);
    }
  }
  // Reads the contact into the buffer, current, as a list leaves it for its form.
  void Load(Program& p, int32_t number) {
    p.COM.Clear();
    p.COM.NUMBER = number;
    p.COM.Get(p.COM.NUMBERKEY);
    ASSERT_EQ(p.engine.ErrorCode(), 0) << "contact " << number;
  }
  void Load(int32_t number) { Load(p(), number); }

  TempDir dir_;
  Station s_;
  std::vector<Seen> seen_;
  std::function<void(Program&)> during_probe;
};

}  // namespace brinmore::testing
