#include "exchange/agenda.h"

#include <algorithm>
#include <functional>

#include "exchange/cards.h"
#include "text/dates.h"

namespace brinmore::exchange {
namespace {

enum Kind { kAppointment, kFollowUp, kCall, kReminder };

// Reads `f` from where SetByValue put it while `more` holds for the record
// read; `each` takes every record read until then. Empty: all read.
// Records `unfinished` leaves out are skipped.
std::string WalkFrom(record::File& f, const record::Key& key, const std::function<bool()>& more,
                     const std::function<void()>& each, const files::UnfinishedWrites* unfinished) {
  f.SetByValue(key);
  while (true) {
    f.Next();
    const int code = f.engine().ErrorCode();
    if (code == record::kRecordNotAvailable) return {};
    if (code != record::kOk) return f.name() + ": " + f.engine().Error();
    if (unfinished != nullptr && !unfinished->Shown(f)) continue;
    if (!more()) return {};
    each();
  }
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::vector<AgendaItem> AgendaOf(files::DataFiles& files, int32_t first, int32_t last, std::string& error,
                                 const files::UnfinishedWrites* unfinished) {
  const auto walk = [unfinished](record::File& f, const record::Key& key, const std::function<bool()>& more,
                                 const std::function<void()>& each) { return WalkFrom(f, key, more, each, unfinished); };
  std::vector<AgendaItem> items;
  error.clear();

  files::AppointFile& APP = files.APP;
  APP.Clear(-1);
  APP.DATE = first;
  error = walk(
      APP, APP.DATETIMEKEY, [&] { return APP.DATE.get() <= last; },
      [&] {
        items.push_back({.date = APP.DATE.get(), .time = APP.TIME.get(), .kind = kAppointment, .name = APP.NAME.str(),
                         .company = APP.COMPANY.str(), .text = FirstLine(MemoText(APP.COMMENT))});
      });
  if (!error.empty()) return {};

  // Follow-ups have no key by date: one pass over the file.
  files::FollowupFile& FOL = files.FOL;
  FOL.Clear(-1);
  error = walk(
      FOL, FOL.COMKEY, [] { return true; },
      [&] {
        const int32_t date = FOL.DATE.get();
        if (date < first || date > last) return;
        items.push_back({.date = date, .kind = kFollowUp, .name = FOL.NAME.str(), .company = FOL.COMPANY.str(),
                         .text = FOL.ACTION.str()});
      });
  if (!error.empty()) return {};

  files::CompanyFile& COM = files.COM;
  COM.Clear(-1);
  COM.NEXTCONTACT = first;
  error = walk(
      COM, COM.NEXTKEY, [&] { return COM.NEXTCONTACT.get() <= last; },
      [&] {
        // The name as the hot list shows it.
        std::string name = COM.LASTNAME.str();
        if (!COM.FIRSTNAME.blank()) name += ", " + COM.FIRSTNAME.str();
        std::string phone = files::HasPhone(COM.PHONE1) ? COM.PHONE1.str() : std::string();
        if (!phone.empty() && !COM.EXT1.blank()) phone += " x" + COM.EXT1.str();
        items.push_back({.date = COM.NEXTCONTACT.get(), .kind = kCall, .name = name,
                         .company = COM.COMPANY.str(), .text = phone});
      });
  if (!error.empty()) return {};

  files::PersonalFile& PER = files.PER;
  PER.Clear(-1);
  PER.DATE = first;
  error = walk(
      PER, PER.DATEKEY, [&] { return PER.DATE.get() <= last; },
      [&] {
        const std::string text = MemoText(PER.NOTE);
        items.push_back({.date = PER.DATE.get(), .kind = kReminder, .text = FirstLine(text)});
      });
  if (!error.empty()) return {};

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
  line += time.empty() ? std::string(5, ' ') : time;
  std::string kind = kAgendaKinds[item.kind];
  kind.resize(11, ' ');
  line += "  " + kind + "  ";
  std::string who = item.name;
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
  const std::vector<AgendaItem> items = AgendaOf(files, today, today + days - 1, error, &unfinished);
  if (!error.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", error.c_str());
    return 1;
  }
  for (const AgendaItem& item : items) std::fprintf(out, "%s\n", AgendaLine(item).c_str());
  if (std::fflush(out) != 0) {
    std::fprintf(stderr, "brinmore: cannot write the agenda\n");
    return 1;
  }
  return 0;
}

}  // namespace brinmore::exchange
