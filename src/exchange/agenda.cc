/*
 * Collects the dated work of four files into one sorted list and prints it a line an item.
 * RunAgenda opens the files and hands the range of days to AgendaOf, which walks appointments,
 * follow-ups, contacts and reminders in turn and then sorts what they gave. The first read that
 * fails ends the run with a message on stderr, so a partial agenda is not printed.
 */
#include "exchange/agenda.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "exchange/cards.h"
#include "text/dates.h"

namespace brinmore::exchange {
namespace {

// The value is both the index into kAgendaKinds and the rank within the same date and time, so the
// two lists must keep the same order.
enum Kind { kAppointment, kFollowUp, kCall, kReminder };

// Gives `each` every record of `range` in its key's order, but those an
// unfinished import leaves out. Empty: all read.
std::string EachIn(record::File& f, record::KeyRange range, const std::function<void()>& each,
                   const files::UnfinishedWrites* unfinished) {
  for (record::Walk walk{std::move(range)}; walk.Next();)
    if (unfinished == nullptr || unfinished->Shown(f)) each();
  // The loop ends the same way at the end of the range and on a failed read; only the engine's
  // code tells a full list from a short one.
  if (f.engine().ErrorCode() != record::kOk) return f.name() + ": " + f.engine().Error();
  return {};
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::vector<AgendaItem> AgendaOf(files::DataFiles& files, int32_t first, int32_t last, std::string& error,
                                 const files::UnfinishedWrites* unfinished) {
  const auto walk = [unfinished](record::File& f, record::KeyRange range, const std::function<void()>& each) {
    return EachIn(f, std::move(range), each, unfinished);
  };
  std::vector<AgendaItem> items;
  error.clear();

  files::AppointFile& APP = files.APP;
  error = walk(
      APP, record::KeyRange(APP.DATETIMEKEY, first, last),
      [&] {
        items.push_back({.date = APP.DATE.get(), .time = APP.TIME.get(), .kind = kAppointment, .name = APP.NAME.str(),
                         .company = APP.COMPANY.str(), .text = FirstLine(MemoText(APP.COMMENT))});
      });
  if (!error.empty()) return {};

  // Follow-ups have no key by date: one pass over the file.
  files::FollowupFile& FOL = files.FOL;
  // The range spans every possible contact number, so follow-ups filed under no contact are read
  // too; the dates are then checked one by one.
  error = walk(
      FOL, record::KeyRange(FOL.COMKEY, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()),
      [&] {
        const int32_t date = FOL.DATE.get();
        if (date < first || date > last) return;
        items.push_back({.date = date, .kind = kFollowUp, .name = FOL.NAME.str(), .company = FOL.COMPANY.str(),
                         .text = FOL.ACTION.str()});
      });
  if (!error.empty()) return {};

  files::CompanyFile& COM = files.COM;
  error = walk(
      COM, record::KeyRange(COM.NEXTKEY, first, last),
      [&] {
        // The name as the hot list shows it.
        std::string name = COM.LASTNAME.str();
        if (!COM.FIRSTNAME.blank()) name += ", " + COM.FIRSTNAME.str();
        std::string phone = files::HasPhone(COM.PHONE1) ? COM.PHONE1.str() : std::string();
        // An extension is shown only behind a phone; a contact without a phone gets an empty text.
        if (!phone.empty() && !COM.EXT1.blank()) phone += " x" + COM.EXT1.str();
        items.push_back({.date = COM.NEXTCONTACT.get(), .kind = kCall, .name = name,
                         .company = COM.COMPANY.str(), .text = phone});
      });
  if (!error.empty()) return {};

  files::PersonalFile& PER = files.PER;
  error = walk(
      PER, record::KeyRange(PER.DATEKEY, first, last),
      [&] {
        const std::string text = MemoText(PER.NOTE);
        items.push_back({.date = PER.DATE.get(), .kind = kReminder, .text = FirstLine(text)});
      });
  if (!error.empty()) return {};

  // Time 0 sorts first, so whole-day items stand above the timed appointments of their date. Items
  // equal in all four parts keep the order they were read in.
  std::stable_sort(items.begin(), items.end(), [](const AgendaItem& a, const AgendaItem& b) {
    if (a.date != b.date) return a.date < b.date;
    if (a.time != b.time) return a.time < b.time;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.name < b.name;
  });
  return items;
}

std::string AgendaLine(const AgendaItem& item) {
  std::string line = IsoDate(item.date) + " ";
  const std::string time = item.time == 0 ? std::string() : dates::FormatTime24(item.time);
  // Five blanks are as wide as "09:30", which keeps the kinds in one column; 11 below is the
  // length of "Appointment", the longest kind.
  line += time.empty() ? std::string(5, ' ') : time;
  std::string kind = kAgendaKinds[item.kind];
  kind.resize(11, ' ');
  line += "  " + kind + "  ";
  std::string who = item.name;
  // With both parts this gives "NAME (COMPANY)", with the company alone "(COMPANY)" and no leading
  // blank.
  if (!item.company.empty()) who += (who.empty() ? "" : " ") + ("(" + item.company + ")");
  line += who;
  if (!item.text.empty()) line += (who.empty() ? "" : "  ") + item.text;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

int RunAgenda(const record::Store& store, int32_t today, int days, std::FILE* out) {
  record::Engine engine(store);
  files::DataFiles files(engine);
  // A reader: what an import that never finished left reads as undone.
  files::UnfinishedWrites unfinished;
  if (std::string why = OpenToRead(files, unfinished); !why.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", why.c_str());
    return 1;
  }
  std::string error;
  // Both ends are included, hence the minus one: 1 day gives today to today, 7 days today to today
  // + 6.
  const std::vector<AgendaItem> items = AgendaOf(files, today, today + days - 1, error, &unfinished);
  if (!error.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", error.c_str());
    return 1;
  }
  for (const AgendaItem& item : items) std::fprintf(out, "%s\n", AgendaLine(item).c_str());
  // Output is buffered, so a full disk may show up only here; without the flush the run would
  // still return 0.
  if (std::fflush(out) != 0) {
    std::fprintf(stderr, "brinmore: cannot write the agenda\n");
    return 1;
  }
  return 0;
}

}  // namespace brinmore::exchange
