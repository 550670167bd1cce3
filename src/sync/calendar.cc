/*
 * Brings four kinds of dated records and the items of a calendar on a server into step, by
 * comparing each side with the entry both agreed on at the last sync. That entry is stored beside
 * the record together with the item's href, ETag and text. A run reads the records and the
 * server's list, pairs them by href, fetches what looks new or changed, weighs the deletions, and
 * only then writes. Records new here are sent last, because earlier steps add to them. An error
 * text in the summary ends the run; a refusal is counted and the run goes on.
 */
#include "sync/calendar.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "text/dates.h"
#include "exchange/cards.h"
#include "sync/state.h"

namespace brinmore::sync {

using exchange::CalendarEntry;
using exchange::ItemKind;

namespace {

// Keeps a value on one line of the state text, whose reader cuts at the first newline: a newline
// becomes a backslash and an n. The backslash itself is doubled so that one already in the value
// is not read back as the start of an escape.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      out += s[i] == 'n' ? '\n' : s[i] == 'r' ? '\r' : s[i];
    } else {
      out += s[i];
    }
  }
  return out;
}

// One record of the calendar with what the last sync agreed on for it.
struct Local {
  ItemKind kind = ItemKind::kAppointment;
  int64_t number = 0;                   // the record's
  std::optional<CalendarEntry> entry;   // what it holds now; none: deleted, or no longer dated
  std::optional<CalendarState> state;
  // A missing entry or a missing state counts as changed too, so callers that mean edited rather
  // than deleted test entry first.
  bool changed() const { return !entry || !state || *entry != state->agreed; }
};

// The records sharing one href (one, or the occurrences of a series).
struct Group {
  std::vector<Local*> members;
  bool on_server = false;
  std::string server_etag;
  // Null when the item was not fetched, which for an item still listed is read as unchanged there.
  // It points into fetched_, a map whose nodes stay put.
  const CalendarServer::Fetched* fetched = nullptr;
};

class Run {
 public:
  Run(files::DataFiles& files, std::string_view data_set, CalendarServer& server, const CalendarOptions& options)
      : f_(files), data_set_(data_set), server_(server), options_(options) {
    from_ = options.today;
    to_ = options.today + options.window_days;
    collection_ = server_.CollectionPath();
  }

  CalendarSummary Go() {
    if (!ReadLocal()) return summary_;
    std::vector<CalendarServer::Listed> listed;
    std::string error;
    if (!server_.List(listed, error)) {
      summary_.error = error;
      return summary_;
    }
    for (const auto& l : listed) server_items_[l.href] = l.etag;
    GroupByHref();
    if (!FetchChanged()) return summary_;
    if (!Guard()) return summary_;
    for (auto& [href, g] : groups_) {
      if (!summary_.error.empty()) break;
      // A group is a series when a member carries a recurrence id, or when a plain item has begun
      // to repeat on the server, which only its fetched text tells.
      const bool series = std::any_of(g.members.begin(), g.members.end(),
                                      [](const Local* l) { return !l->state->recurrence_id.empty(); });
      if (series || (g.fetched != nullptr && IsSeries(g.fetched->text))) ApplySeries(href, g);
      else ApplySingle(href, g);
    }
    for (const auto& [href, fetched] : fetched_) {
      if (!summary_.error.empty()) break;
      if (groups_.count(href) == 0 && claimed_.count(href) == 0) TakeNew(fetched);
    }
    // Last, since series and conflict copies put further records into fresh_ on the way.
    SendFresh();
    return summary_;
  }

 private:
  // -------------------------------------------------------------------------
  // The records.

  record::File& FileOf(ItemKind k) {
    switch (k) {
      case ItemKind::kAppointment: return f_.APP;
      case ItemKind::kFollowup: return f_.FOL;
      case ItemKind::kReminder: return f_.PER;
      case ItemKind::kNextContact: return f_.COM;
    }
    return f_.APP;
  }

  CalendarEntry EntryInBuffer(ItemKind k) {
    switch (k) {
      case ItemKind::kAppointment: return exchange::EntryOfAppointment(f_.APP);
      case ItemKind::kFollowup: return exchange::EntryOfFollowup(f_.FOL);
      case ItemKind::kReminder: return exchange::EntryOfReminder(f_.PER);
      case ItemKind::kNextContact: return exchange::EntryOfNextContact(f_.COM);
    }
    return {};
  }

  std::vector<std::string> PutInBuffer(const CalendarEntry& e) {
    switch (e.kind) {
      case ItemKind::kAppointment: return exchange::PutAppointment(e, f_.APP);
      case ItemKind::kFollowup: return exchange::PutFollowup(e, f_.FOL);
      case ItemKind::kReminder: return exchange::PutReminder(e, f_.PER);
      case ItemKind::kNextContact: exchange::PutNextContact(e, f_.COM); return {};
    }
    return {};
  }

  // What a record would hold of `e`: cut to its fields.
  CalendarEntry Cut(const CalendarEntry& e) {
    // The entry goes through the file's own buffer and back, so it is shortened just as a stored
    // record is. Without this a name longer than its field would differ from the agreed entry at
    // each sync and look like a change. The snapshot puts the buffer back as it was. A
    // next-contact entry is returned untouched.
    if (e.kind == ItemKind::kNextContact) return e;
    record::File& file = FileOf(e.kind);
    const record::Image saved = file.Snapshot();
    file.Clear();
    PutInBuffer(e);
    CalendarEntry out = EntryInBuffer(e.kind);
    file.Restore(saved);
    return out;
  }

  bool Failed(record::File& file, const std::string& what) {
    // The text left in summary_.error is what stops the loops of Go, so a true result here ends
    // the run and not just the current item.
    const int code = file.engine().ErrorCode();
    if (code == record::kOk) return false;
    summary_.error = file.name() + ": " + what + ": " + file.engine().Error();
    return true;
  }

  bool ReadLocal() {
    for (ItemKind k : {ItemKind::kAppointment, ItemKind::kFollowup, ItemKind::kReminder, ItemKind::kNextContact}) {
      record::File& file = FileOf(k);
      std::map<int64_t, std::pair<CalendarState, bool>> states;
      for (const record::File::SideEntry& s : file.SideEntries(kCalendarSide)) {
        // What was agreed with another calendar (the account's was changed)
        // says nothing of this one: its records are new to it.
        std::optional<CalendarState> st = StateFromText(s.value);
        if (st && st->href.starts_with(collection_)) states[s.record] = {*st, s.gone};
      }
      if (Failed(file, "cannot read the sync state")) return false;
      file.Set();
      while (true) {
        file.Next();
        const int code = file.engine().ErrorCode();
        if (code == record::kRecordNotAvailable) break;
        if (Failed(file, "cannot read")) return false;
        const int64_t n = file.Pointer();
        auto st = states.find(n);
        CalendarEntry e = EntryInBuffer(k);
        // An undated record without a state has nothing to sync. With a state it goes on without
        // an entry and is then treated like a deleted one, so that its item can be removed from
        // the server.
        if (e.date == 0 && st == states.end()) continue;
        auto l = std::make_unique<Local>();
        l->kind = k;
        l->number = n;
        if (e.date != 0) l->entry = e;
        // A state flagged gone is not given to the record now found under its number, which
        // therefore counts as new.
        if (st != states.end() && !st->second.second) l->state = st->second.first;
        if (st != states.end()) states.erase(st);
        locals_.push_back(std::move(l));
      }
      // The records deleted since the last sync.
      for (auto& [n, st] : states) {
        auto l = std::make_unique<Local>();
        l->kind = k;
        l->number = n;
        l->state = st.first;
        locals_.push_back(std::move(l));
      }
    }
    return true;
  }

  // -------------------------------------------------------------------------
  // Planning.

  void GroupByHref() {
    for (auto& l : locals_) {
      if (!l->state) {
        if (l->entry) fresh_.push_back(l.get());
        continue;
      }
      Group& g = groups_[l->state->href];
      g.members.push_back(l.get());
    }
    for (auto& [href, g] : groups_) {
      auto it = server_items_.find(href);
      g.on_server = it != server_items_.end();
      if (g.on_server) g.server_etag = it->second;
    }
    // A new record whose item is on the server already: sent by a run that
    // ended before it could keep the state.
    for (Local* l : fresh_) {
      // The href follows from the UID, which is built from the data set and a number, so another
      // run arrives at the same one and can recognise its own item.
      const std::string href = server_.HrefFor(UidOf(*l));
      if (server_items_.count(href) != 0 && groups_.count(href) == 0) claimed_[href] = l;
    }
  }

  std::string UidOf(const Local& l) {
    using exchange::UidKind;
    switch (l.kind) {
      case ItemKind::kAppointment: return exchange::Uid(data_set_, UidKind::kAppointment, l.number);
      case ItemKind::kFollowup: return exchange::Uid(data_set_, UidKind::kFollowup, l.number);
      case ItemKind::kReminder: return exchange::Uid(data_set_, UidKind::kPersonal, l.number);
      // Built from the contact number the entry holds, not from the record number that serves the
      // other kinds.
      case ItemKind::kNextContact: return exchange::Uid(data_set_, UidKind::kNextContact, l.entry ? l.entry->contact : 0);
    }
    return {};
  }

  bool FetchChanged() {
    std::vector<std::string> want;
    for (auto& [href, g] : groups_) {
      if (!g.on_server) continue;
      // One member is enough to want the whole item, and the break keeps its href from being asked
      // for twice. An empty ETag is a send that was never confirmed, so its item is fetched
      // whatever the list says.
      for (const Local* l : g.members)
        if (l->state->etag != g.server_etag || l->state->etag.empty()) {
          want.push_back(href);
          break;
        }
    }
    for (const auto& [href, etag] : server_items_)
      if (groups_.count(href) == 0) want.push_back(href);
    std::vector<CalendarServer::Fetched> got;
    std::string error;
    if (!want.empty() && !server_.Fetch(want, got, error)) {
      summary_.error = error;
      return false;
    }
    for (auto& item : got) fetched_[item.href] = std::move(item);
    for (auto& [href, g] : groups_) {
      auto it = fetched_.find(href);
      if (it != fetched_.end()) {
        g.fetched = &it->second;
        // The item may have changed between the list and the fetch, so the ETag that came with the
        // text replaces the listed one where there is one.
        g.server_etag = it->second.etag.empty() ? g.server_etag : it->second.etag;
      }
    }
    return true;
  }

  static bool IsSeries(const std::string& text) {
    const exchange::ServerItem item = exchange::ReadItem(text, nullptr, std::nullopt, 0, 0);
    return item.error.empty() && item.recurring;
  }

  // Stops the run before any change when it would delete more than a tenth
  // of either side.
  bool Guard() {
    // Deletions are foreseen with the tests ApplySingle uses: here, items gone from the server
    // whose record is unchanged and confirmed; there, records gone whose item is unchanged. Groups
    // with several members or a recurrence id are left out of the count.
    int here = 0, there = 0, records = 0;
    for (const auto& l : locals_) records += l->entry ? 1 : 0;
    for (auto& [href, g] : groups_) {
      if (g.members.size() != 1 || !g.members[0]->state->recurrence_id.empty()) continue;
      const Local& l = *g.members[0];
      if (!g.on_server && l.entry && !l.changed() && !l.state->etag.empty()) ++here;
      if (g.on_server && !l.entry && g.fetched == nullptr) ++there;
    }
    // Multiplying avoids the rounding of a division: 1 of 10 gives 10 > 10 and passes, 2 of 10
    // gives 20 > 10 and stops, and so does 1 of 9.
    const auto over = [](int deletes, int of) { return deletes > 0 && deletes * 10 > of; };
    if (options_.force || (!over(here, records) && !over(there, static_cast<int>(server_items_.size())))) return true;
    summary_.stopped = "the calendar sync would delete " +
                       (over(here, records) ? std::to_string(here) + " of " + std::to_string(records) + " records here"
                                            : std::to_string(there) + " of " + std::to_string(server_items_.size()) +
                                                  " items on the server") +
                       ", more than a tenth; nothing was changed (--force to go on)";
    return false;
  }

  // -------------------------------------------------------------------------
  // Writing the records.

  bool SaveState(ItemKind k, int64_t number, const std::optional<CalendarState>& s) {
    record::File& file = FileOf(k);
    file.SetSide(kCalendarSide, number, s ? StateText(*s) : std::string());
    return !Failed(file, "cannot keep the sync state");
  }

  // Reads record `number` held; false when another station holds it (refused).
  bool HoldRecord(record::File& file, int64_t number) {
    // On success the record stays held for the caller, who goes on to Put, Delete or Release. Each
    // kind of false leaves its own trace: none for a deleted record, a refusal line for a held
    // one, summary_.error for the rest.
    file.Hold();
    file.Get(number);
    const int code = file.engine().ErrorCode();
    if (code == record::kRecordNotFound) return false;  // deleted meanwhile: seen next time
    if (code == record::kRecordHeld) {
      ++summary_.refused;
      summary_.lines.push_back("refused: " + file.name() + " record " + std::to_string(number) +
                               " is being changed at another station; it syncs next time");
      return false;
    }
    return !Failed(file, "cannot read");
  }

  // The appointment's date and time free, a minute later each time it is
  // taken; false when the day has no free minute left.
  // A conflict copy (`copy`) is moved without a second mark.
  bool FreeTime(CalendarEntry& e, int64_t self, bool copy = false) {
    files::AppointFile& APP = f_.APP;
    // The lookups by key read other appointments into APP's buffer, so the caller's contents are
    // saved and put back.
    const record::Image saved = APP.Snapshot();
    const int32_t wanted = e.time;
    bool ok = true;
    while (true) {
      APP.DATE.set(e.date);
      APP.TIME.set(e.time);
      APP.Get(APP.DATETIMEKEY);
      // A time is free when the key finds nothing or finds the very appointment being moved;
      // AddRecord passes -1, as its record has no number yet.
      if (APP.engine().ErrorCode() != record::kOk || APP.Pointer() == self) break;
      // Time 0 is the whole day, so its first step counts from midnight and lands on 00:01. With
      // 09:00 and 09:01 booked, an entry for 09:00 ends at 09:02; past 23:59 the search gives up.
      const int32_t next = (e.time == 0 ? dates::TimeOf(0, 0) : e.time) + 6000;
      if (next > dates::TimeOf(23, 59)) {
        ok = false;
        break;
      }
      e.time = next;
    }
    APP.Restore(saved);
    if (ok && e.time != wanted && !copy) {
      const std::string was = wanted == 0 ? "the whole day" : Trim(dates::FormatTime(wanted));
      exchange::MarkConflictCopy(e, options_.today, was + " booked");
      ++summary_.conflicts;
      summary_.lines.push_back("conflict: appointment \"" + e.name + "\" on " + Trim(dates::FormatDate(e.date)) + " " +
                               was + " was booked; kept at " + Trim(dates::FormatTime(e.time)));
    }
    return ok;
  }

  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  }

  // Adds `e` as a new record with its state in one transaction. Returns the
  // entry as the record holds it, or nullopt (refused or failed).
  std::optional<CalendarEntry> AddRecord(CalendarEntry e, std::optional<CalendarState> state, bool copy = false) {
    if (e.kind == ItemKind::kNextContact) return std::nullopt;
    if (e.kind == ItemKind::kAppointment && !FreeTime(e, -1, copy)) {
      ++summary_.refused;
      summary_.lines.push_back("refused: appointment \"" + e.name + "\" on " + Trim(dates::FormatDate(e.date)) +
                               ": no free minute left that day");
      return std::nullopt;
    }
    record::File& file = FileOf(e.kind);
    file.Clear();
    PutInBuffer(e);
    file.Stream();
    file.Add();
    // Another station may have taken the time between FreeTime and Add, and the key then rejects
    // the record. Flush closes the stream begun above before leaving.
    if (file.engine().ErrorCode() == record::kDuplicateKey) {
      file.Flush();
      ++summary_.refused;
      summary_.lines.push_back("refused: appointment \"" + e.name + "\" on " + Trim(dates::FormatDate(e.date)) +
                               ": its time was booked meanwhile; it syncs next time");
      return std::nullopt;
    }
    if (Failed(file, "cannot add")) return std::nullopt;
    // Read back after the cut to the field widths: the agreed entry has to be what the record
    // holds, or the next sync would see a change nobody made.
    const CalendarEntry held = EntryInBuffer(e.kind);
    const int64_t number = file.Pointer();
    if (state) {
      state->agreed = held;
      file.SetSide(kCalendarSide, number, StateText(*state));
    }
    file.Flush();
    if (Failed(file, "cannot add")) return std::nullopt;
    if (!state) {
      // A copy of ours: sent as a new item in this run.
      auto l = std::make_unique<Local>();
      l->kind = e.kind;
      l->number = number;
      l->entry = held;
      // The pointer is taken before the move below empties l.
      fresh_.push_back(l.get());
      locals_.push_back(std::move(l));
    }
    return held;
  }

  // Writes `e` into record l (held); its new state, if any, after.
  std::optional<CalendarEntry> ChangeRecord(Local& l, CalendarEntry e) {
    record::File& file = FileOf(l.kind);
    if (!HoldRecord(file, l.number)) return std::nullopt;
    // Only a moved appointment looks for a free time; one that keeps its date and time already
    // owns them. FreeTime gets the record's number so that its own slot does not count as taken.
    if (e.kind == ItemKind::kAppointment && (e.date != f_.APP.DATE.get() || e.time != f_.APP.TIME.get())) {
      const record::Image mine = file.Snapshot();
      if (!FreeTime(e, l.number)) {
        file.Release();
        ++summary_.refused;
        summary_.lines.push_back("refused: appointment \"" + e.name + "\": no free minute left on " +
                                 Trim(dates::FormatDate(e.date)));
        return std::nullopt;
      }
      file.Restore(mine);
    }
    PutInBuffer(e);
    file.Put();
    if (Failed(file, "cannot write")) return std::nullopt;
    return EntryInBuffer(l.kind);
  }

  bool DeleteRecord(Local& l) {
    if (!l.entry) return SaveState(l.kind, l.number, std::nullopt);  // gone here already
    record::File& file = FileOf(l.kind);
    if (!HoldRecord(file, l.number)) return false;
    // Only the date is cleared, since deleting the record would take the whole company with it.
    if (l.kind == ItemKind::kNextContact) {
      f_.COM.NEXTCONTACT.set(0);
      file.Put();
    } else {
      file.Delete();
    }
    if (Failed(file, "cannot delete")) return false;
    return SaveState(l.kind, l.number, std::nullopt);
  }

  // Theirs, kept beside ours as a new record, marked.
  void ConflictCopy(CalendarEntry theirs, const std::string& what) {
    if (theirs.kind == ItemKind::kNextContact) {
      // A next-contact date cannot have a copy: theirs becomes a follow-up.
      theirs.kind = ItemKind::kFollowup;
      theirs.text = "Call";
    }
    exchange::MarkConflictCopy(theirs, options_.today, "both changed");
    if (AddRecord(theirs, std::nullopt, true)) {
      ++summary_.conflicts;
      summary_.lines.push_back("conflict: " + what + " changed on both sides; ours kept and sent, theirs kept as a copy");
    }
  }

  static std::string Describe(const CalendarEntry& e) {
    switch (e.kind) {
      case ItemKind::kAppointment: return "appointment \"" + e.name + "\"";
      case ItemKind::kFollowup: return "follow-up \"" + e.name + "\"";
      case ItemKind::kReminder: return "reminder \"" + e.text.substr(0, e.text.find('\n')) + "\"";
      case ItemKind::kNextContact: return "next-contact date of " + e.name;
    }
    return {};
  }

  // -------------------------------------------------------------------------
  // Sending.

  // PUT; the new ETag in `etag`. False when it was refused (412: the item
  // changed meanwhile, it syncs next time) or failed (the run stops).
  bool Send(const std::string& href, const std::string& text, const std::string& if_match, std::string& etag) {
    std::string error;
    const CalendarServer::Outcome o = server_.Put(href, text, if_match, etag, error);
    if (o == CalendarServer::Outcome::kDone) {
      ++summary_.sent;
      return true;
    }
    // Of the two failures only this one leaves summary_.error empty: the caller drops the one item
    // and the run continues. The caller also returns before saving a new state, so the next sync
    // compares again from the same point.
    if (o == CalendarServer::Outcome::kPreconditionFailed) {
      ++summary_.refused;
      summary_.lines.push_back("refused: " + href + " changed on the server meanwhile; it syncs next time");
    } else {
      summary_.error = error;
    }
    return false;
  }

  bool Remove(const std::string& href, const std::string& if_match) {
    std::string error;
    const CalendarServer::Outcome o = server_.Delete(href, if_match, error);
    if (o == CalendarServer::Outcome::kDone) {
      ++summary_.deleted_there;
      return true;
    }
    if (o == CalendarServer::Outcome::kPreconditionFailed) {
      ++summary_.refused;
      summary_.lines.push_back("refused: " + href + " changed on the server meanwhile; it syncs next time");
    } else {
      summary_.error = error;
    }
    return false;
  }

  // -------------------------------------------------------------------------
  // One item.

  void ApplySingle(const std::string& href, Group& g) {
    // st is a working copy, saved once the step it describes has been done. Three cases follow:
    // the item is gone from the server, it is unchanged there, or its text was fetched.
    Local& l = *g.members.front();
    CalendarState st = *l.state;
    // An empty ETag means that SendFresh kept the state but the send was never confirmed.
    const bool pending = st.etag.empty();
    if (!g.on_server) {
      if (!l.entry) {
        SaveState(l.kind, l.number, std::nullopt);
      } else if (!pending && !l.changed()) {
        if (DeleteRecord(l)) ++summary_.deleted_here;
      } else {
        // Deleted there, changed here (or never confirmed): sent again.
        std::string etag;
        const std::string text = exchange::WriteItem(*l.entry, st.uid, st.stored, pending ? &st.agreed : nullptr);
        if (!Send(href, text, "", etag)) return;
        st.etag = etag;
        st.stored = text;
        st.agreed = *l.entry;
        SaveState(l.kind, l.number, st);
      }
      return;
    }
    if (g.fetched == nullptr) {
      // Unchanged on the server.
      if (!l.entry) {
        // The kept ETag guards the deletion; when it is refused the state stays, and the next sync
        // finds the record still missing and decides again.
        if (Remove(href, st.etag)) SaveState(l.kind, l.number, std::nullopt);
      } else if (l.changed()) {
        std::string etag;
        const std::string text = exchange::WriteItem(*l.entry, st.uid, st.stored, &st.agreed);
        // The ETag of the last sync makes the server refuse the write if the item has changed
        // since the list was read; the state is saved only after the write is accepted.
        if (!Send(href, text, st.etag, etag)) return;
        st.etag = etag;
        st.stored = text;
        st.agreed = *l.entry;
        SaveState(l.kind, l.number, st);
      }
      return;
    }
    const std::string& text = g.fetched->text;
    const CalendarEntry& basis = pending && l.entry ? *l.entry : st.agreed;
    const exchange::ServerItem item = exchange::ReadItem(text, &basis, l.kind, from_, to_);
    if (!item.error.empty()) {
      ++summary_.refused;
      summary_.lines.push_back("refused: " + href + ": " + item.error);
      return;
    }
    const CalendarEntry theirs = Cut(item.entry);
    // The states saved below carry the server's present version, so an item settled here is not
    // fetched again until it changes.
    st.etag = g.server_etag;
    st.stored = text;
    if (!l.entry) {
      SaveState(l.kind, l.number, std::nullopt);
      if (l.kind == ItemKind::kNextContact) {
        // A date cleared here goes there too, unless the phone moved it.
        record::File& file = FileOf(l.kind);
        if (theirs.date != 0 && theirs.date != st.agreed.date && HoldRecord(file, l.number)) {
          file.Release();
          if (std::optional<CalendarEntry> now = ChangeRecord(l, item.entry)) {
            ++summary_.received;
            st.agreed = *now;
            SaveState(l.kind, l.number, st);
          }
          return;
        }
        Remove(href, g.server_etag);
        return;
      }
      // Deleted here, changed there: kept.
      if (AddRecord(item.entry, st)) ++summary_.received;
      return;
    }
    const CalendarEntry mine = *l.entry;
    // Unconfirmed counts as changed here and never as changed there, so after an interrupted first
    // send a differing item is overwritten with ours and gives no conflict copy.
    const bool mine_changed = pending || mine != st.agreed;
    const bool theirs_changed = !pending && theirs != st.agreed;
    if (mine == theirs) {
      st.agreed = mine;
      SaveState(l.kind, l.number, st);
    } else if (!mine_changed) {
      if (l.kind == ItemKind::kNextContact && theirs.date == 0) {
        // Done on the phone: the date is cleared and the to-do goes.
        if (!DeleteRecord(l)) return;
        ++summary_.received;
        Remove(href, g.server_etag);
        return;
      }
      // ChangeRecord gets the uncut entry and hands back what the record then holds, perhaps
      // shortened or moved to a free time; that becomes the agreed entry.
      std::optional<CalendarEntry> now = ChangeRecord(l, item.entry);
      if (!now) return;
      ++summary_.received;
      st.agreed = *now;
      SaveState(l.kind, l.number, st);
    } else if (!theirs_changed) {
      std::string etag;
      const std::string sent = exchange::WriteItem(mine, st.uid, text, &st.agreed);
      if (!Send(href, sent, g.server_etag, etag)) return;
      st.etag = etag;
      st.stored = sent;
      st.agreed = mine;
      SaveState(l.kind, l.number, st);
    } else {
      std::string etag;
      // Both changed. With 09:00 agreed, ours at 10:00 and theirs at 11:00, the item is sent as
      // 10:00 and 11:00 becomes a marked copy. The send comes first: if it is refused nothing has
      // been added here, and the next sync can settle the conflict without a stray copy. The
      // agreed entry is not passed on, as the server's text no longer says it.
      const std::string sent = exchange::WriteItem(mine, st.uid, text, nullptr);
      if (!Send(href, sent, g.server_etag, etag)) return;
      st.etag = etag;
      st.stored = sent;
      st.agreed = mine;
      SaveState(l.kind, l.number, st);
      ConflictCopy(theirs, Describe(mine));
    }
  }

  // -------------------------------------------------------------------------
  // A series: its occurrences within the window, one appointment each.

  void ApplySeries(const std::string& href, Group& g) {
    std::map<std::string, Local*> by_id;
    std::set<std::string> deleted_here;
    std::string text, uid;
    for (Local* l : g.members) {
      // The text kept at the last sync serves when the server's is unchanged: the series is worked
      // through again at each run, because the window moves on with today and lets further
      // occurrences in.
      if (text.empty()) text = l->state->stored;
      uid = l->state->uid;
      if (l->entry) by_id[l->state->recurrence_id] = l;
      else deleted_here.insert(l->state->recurrence_id);
    }
    const bool changed_there = g.fetched != nullptr;
    if (changed_there) text = g.fetched->text;
    if (!g.on_server) {
      // The series is gone there: what is unchanged here goes too; a changed
      // occurrence stays, as an appointment of its own from now on.
      for (Local* l : g.members) {
        // changed() is also true for a missing entry, hence the separate test. For such a member
        // DeleteRecord only drops the state, and it is not counted.
        if (!l->entry || !l->changed()) {
          if (DeleteRecord(*l) && l->entry) ++summary_.deleted_here;
        } else {
          SaveState(l->kind, l->number, std::nullopt);
          l->state.reset();
          fresh_.push_back(l);
        }
      }
      return;
    }
    int32_t from = from_;
    // The window is stretched back to the oldest agreed date: with from_ at day 100 and a member
    // agreed at day 80 it starts at 80. Otherwise a past occurrence would be missing from the list
    // below, look removed from the series, and be deleted here.
    for (Local* l : g.members) from = std::min(from, l->state->agreed.date == 0 ? from : l->state->agreed.date);
    const exchange::AgreedOccurrence agreed_of = [&](const std::string& id) -> const CalendarEntry* {
      for (Local* l : g.members)
        if (l->state->recurrence_id == id) return &l->state->agreed;
      return nullptr;
    };
    const exchange::ServerItem item = exchange::ReadItem(text, nullptr, std::nullopt, from, to_, agreed_of);
    if (!item.error.empty() || !item.recurring) {
      ++summary_.refused;
      summary_.lines.push_back("refused: " + href + ": " + (item.error.empty() ? "no longer repeats" : item.error));
      return;
    }
    if (uid.empty()) uid = item.uid;
    // Edits to all occurrences pile up in this one text, so the item is sent once with all of
    // them.
    std::string out = text;
    bool send = false;
    struct Later {
      Local* l;
      CalendarEntry agreed;
    };
    // Records to keep and records to add wait in these lists until the send has settled the ETag
    // and the text their states must carry; a refused send returns before any of them is saved.
    std::vector<Later> keep;
    std::vector<std::pair<CalendarEntry, std::string>> add;  // theirs, recurrence id
    std::set<std::string> seen;
    for (const exchange::Occurrence& o : item.occurrences) {
      seen.insert(o.recurrence_id);
      const CalendarEntry theirs = Cut(o.entry);
      auto it = by_id.find(o.recurrence_id);
      if (deleted_here.count(o.recurrence_id) != 0) {
        const CalendarEntry* agreed = agreed_of(o.recurrence_id);
        if (!changed_there || (agreed != nullptr && theirs == *agreed)) {
          const std::string dropped = exchange::DropOccurrence(o.recurrence_id, out);
          if (!dropped.empty()) out = dropped, send = true;
        } else {
          add.emplace_back(o.entry, o.recurrence_id);  // deleted here, changed there: kept
        }
        continue;
      }
      if (it == by_id.end()) {
        add.emplace_back(o.entry, o.recurrence_id);
        continue;
      }
      Local& l = *it->second;
      const CalendarEntry& agreed = l.state->agreed;
      const CalendarEntry mine = *l.entry;
      if (mine == theirs) {
        keep.push_back({&l, mine});
      } else if (mine == agreed) {
        std::optional<CalendarEntry> now = ChangeRecord(l, o.entry);
        if (now) {
          ++summary_.received;
          keep.push_back({&l, *now});
        }
      } else {
        // The agreed entry is passed only while the server's occurrence still says it; when both
        // have changed, null is passed and theirs is kept as a copy.
        const std::string changed = exchange::WriteOccurrence(mine, o.recurrence_id, out, theirs == agreed ? &agreed : nullptr);
        if (changed.empty()) continue;
        out = changed;
        send = true;
        keep.push_back({&l, mine});
        if (theirs != agreed) ConflictCopy(theirs, Describe(mine));
      }
    }
    // Occurrences no longer in the series there.
    for (auto& [id, l] : by_id) {
      if (seen.count(id) != 0) continue;
      if (!l->changed()) {
        if (DeleteRecord(*l)) ++summary_.deleted_here;
      } else {
        SaveState(l->kind, l->number, std::nullopt);
        l->state.reset();
        fresh_.push_back(l);
      }
    }
    std::string etag = g.server_etag;
    if (send) {
      if (!Send(href, out, g.server_etag, etag)) return;
    }
    for (const std::string& id : deleted_here) SaveState(ItemKind::kAppointment, Number(g, id), std::nullopt);
    // The text kept must be the one the ETag belongs to: ours after a send, otherwise the one the
    // occurrences were read from.
    const std::string stored = send ? out : text;
    // The members share one item, so each one kept gets the same ETag; a differing one left on any
    // member makes FetchChanged ask for the whole item again.
    for (const Later& k : keep) {
      CalendarState st = *k.l->state;
      st.etag = etag;
      st.stored = stored;
      st.agreed = k.agreed;
      st.uid = uid;
      SaveState(k.l->kind, k.l->number, st);
    }
    for (auto& [entry, id] : add) {
      // The agreed entry is left empty here; AddRecord fills it with what the record holds after
      // the cut.
      CalendarState st{.uid = uid, .href = href, .etag = etag, .recurrence_id = id, .agreed = {}, .stored = stored};
      if (AddRecord(entry, st)) ++summary_.received;
    }
  }

  static int64_t Number(const Group& g, const std::string& id) {
    for (const Local* l : g.members)
      if (l->state->recurrence_id == id && !l->entry) return l->number;
    return 0;
  }

  // -------------------------------------------------------------------------
  // New on either side.

  void TakeNew(const CalendarServer::Fetched& fetched) {
    const exchange::ServerItem item = exchange::ReadItem(fetched.text, nullptr, std::nullopt, from_, to_);
    if (!item.error.empty()) {
      ++summary_.refused;
      summary_.lines.push_back("refused: " + fetched.href + ": " + item.error);
      return;
    }
    if (item.recurring) {
      // Each occurrence becomes a record of its own; they share href, ETag and text, differ in
      // recurrence id, and form one group at the next sync. The series counts as one item
      // received.
      for (const exchange::Occurrence& o : item.occurrences) {
        CalendarState st{.uid = item.uid, .href = fetched.href, .etag = fetched.etag, .recurrence_id = o.recurrence_id,
                         .agreed = {}, .stored = fetched.text};
        // Occurrences after a failed one wait: once a sibling has a state, ApplySeries adds those
        // it finds without a record.
        if (!AddRecord(o.entry, st)) return;
      }
      ++summary_.received;
      return;
    }
    CalendarState st{.uid = item.uid, .href = fetched.href, .etag = fetched.etag, .recurrence_id = {}, .agreed = {},
                     .stored = fetched.text};
    if (AddRecord(item.entry, st)) ++summary_.received;
  }

  void SendFresh() {
    // Each new record's state first, in one pass a file, so a run killed
    // while sending finds them on the next.
    std::vector<std::pair<Local*, CalendarState>> todo;
    for (Local* l : fresh_) {
      if (!summary_.error.empty()) return;
      CalendarState st;
      st.uid = UidOf(*l);
      st.href = server_.HrefFor(st.uid);
      // Only records that hold an entry are put into fresh_, so it is read here without a test.
      st.agreed = *l->entry;
      todo.emplace_back(l, st);
    }
    for (ItemKind k : {ItemKind::kAppointment, ItemKind::kFollowup, ItemKind::kReminder, ItemKind::kNextContact}) {
      record::File& file = FileOf(k);
      bool any = false;
      for (auto& [l, st] : todo) {
        if (l->kind != k) continue;
        if (!any) file.Stream();
        any = true;
        // These states have no ETag yet. A later run reads that as unconfirmed, fetches the item
        // if it is listed, and sends ours if the two differ.
        file.SetSide(kCalendarSide, l->number, StateText(st));
      }
      if (!any) continue;
      file.Flush();
      if (Failed(file, "cannot keep the sync state")) return;
    }
    for (auto& [l, st] : todo) {
      if (!summary_.error.empty()) return;
      auto claimed = claimed_.find(st.href);
      if (claimed != claimed_.end()) {
        // Sent by a run that ended before it kept the ETag: ours if it
        // still says what the record does.
        const auto got = fetched_.find(st.href);
        if (got != fetched_.end()) {
          const exchange::ServerItem item = exchange::ReadItem(got->second.text, &st.agreed, l->kind, from_, to_);
          st.stored = got->second.text;
          // The same content means the interrupted send arrived, so keeping its ETag completes it
          // without another write.
          if (item.error.empty() && Cut(item.entry) == *l->entry) {
            st.etag = got->second.etag;
            SaveState(l->kind, l->number, st);
            continue;
          }
          std::string etag;
          const std::string text = exchange::WriteItem(*l->entry, st.uid, st.stored, nullptr);
          if (!Send(st.href, text, got->second.etag, etag)) continue;
          st.etag = etag;
          st.stored = text;
          SaveState(l->kind, l->number, st);
          continue;
        }
      }
      std::string etag;
      const std::string text = exchange::WriteItem(*l->entry, st.uid, "", nullptr);
      // On a refusal the state without an ETag stays in the file, and the next run takes it up in
      // ApplySingle.
      if (!Send(st.href, text, "", etag)) continue;
      st.etag = etag;
      st.stored = text;
      SaveState(l->kind, l->number, st);
    }
  }

  files::DataFiles& f_;
  std::string data_set_;
  CalendarServer& server_;
  CalendarOptions options_;
  int32_t from_ = 0, to_ = 0;
  std::string collection_;  // the path every href of the calendar starts with
  CalendarSummary summary_;
  // Owned through pointers because AddRecord appends while the groups are being worked through:
  // fresh_, claimed_ and the groups hold raw pointers to these objects, which must stay valid when
  // the vector grows.
  std::vector<std::unique_ptr<Local>> locals_;
  std::vector<Local*> fresh_;
  std::map<std::string, Group> groups_;
  std::map<std::string, std::string> server_items_;  // href -> ETag
  std::map<std::string, CalendarServer::Fetched> fetched_;
  std::map<std::string, Local*> claimed_;
};

}  // namespace

// The state as the contacts keep theirs (sync/state.h); the agreed object
// is the entry's text after the UID and the recurrence id.
std::string StateText(const CalendarState& s) {
  return EncodeState({.href = s.href,
                      .etag = s.etag,
                      .agreed = "uid:" + Escape(s.uid) + "\nrecurrence-id:" + Escape(s.recurrence_id) + "\n" +
                                exchange::EntryText(s.agreed),
                      .server = s.stored});
}

std::optional<CalendarState> StateFromText(std::string_view text) {
  SyncState kept;
  if (!DecodeState(text, kept)) return std::nullopt;
  CalendarState s{.uid = {}, .href = kept.href, .etag = kept.etag, .recurrence_id = {}, .agreed = {},
                  .stored = kept.server};
  std::string_view agreed = kept.agreed;
  // The two lines must come first and in this order. For "uid:x" and its newline, end is 5, so the
  // value is the one character at position 4, and 6 characters are removed to bring the next line
  // to the front.
  for (const auto& [name, to] : {std::pair<std::string_view, std::string*>{"uid:", &s.uid},
                                 {"recurrence-id:", &s.recurrence_id}}) {
    if (!agreed.starts_with(name)) return std::nullopt;
    const size_t end = agreed.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    *to = Unescape(agreed.substr(name.size(), end - name.size()));
    agreed.remove_prefix(end + 1);
  }
  std::optional<CalendarEntry> e = exchange::EntryFromText(agreed);
  if (!e) return std::nullopt;
  s.agreed = *e;
  return s;
}

CalendarSummary SyncCalendar(files::DataFiles& files, std::string_view data_set, CalendarServer& server,
                             const CalendarOptions& options) {
  // A Run serves one sync: its lists and summary fill up as it goes and are not reset.
  return Run(files, data_set, server, options).Go();
}

}  // namespace brinmore::sync
