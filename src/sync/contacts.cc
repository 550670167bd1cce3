// The contact sync, in phases, each leaving both sides consistent if the
// sync dies after it:
//   1. read: every contact and other contact as a card, with the state the
//      last sync agreed on; the server's changes (by the sync token, else
//      every ETag) and the text of each changed card;
//   2. decide, and stop before any change when more than a tenth of a side
//      would be deleted (unless --force);
//   3. the server's side: our changes sent (PUT with If-Match), our deletes
//      (DELETE with If-Match), each only if the server's card is still the
//      one we saw; a 412 leaves the card for the next sync;
//   4. our side, in one joined write: the server's changes taken, its new
//      cards added, conflict copies made, with every state written in the
//      same passes; then the server's deletes, each as a station deletes;
//   5. what is new here sent (PUT with If-None-Match at a name made of its
//      UID, so that a sync killed after the PUT finds it there next time);
//   6. the states of what was written here read back as the next sync will
//      read it.
// A card is compared by what our fields hold of it (its text as we would
// write it), so a sync killed between a PUT and its state takes the card it
// finds on the server as agreed instead of calling it a conflict.
#include "sync/contacts.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "exchange/read.h"
#include "exchange/write.h"
#include "files/joined_write.h"
#include "sync/merge.h"
#include "sync/state.h"
#include "text/dates.h"
#include "text/text.h"

namespace brinmore::sync {
namespace {

using exchange::Card;

constexpr std::string_view kTokenMark = "sync-token contacts";
constexpr size_t kMultigetBatch = 100;

// A card as our fields hold it, without what identifies it: what the last
// sync agreed on is compared in these terms.
std::string Canonical(Card c) {
  c.uid.clear();
  c.related_uid.clear();
  c.number = 0;
  c.company_number = 0;
  c.record = 0;
  return exchange::VcardText(c, exchange::VcardVersion::k3);
}

bool ReadServerCard(const std::string& text, exchange::ReadCard& out, std::string& why) {
  std::vector<exchange::ParsedCard> parsed;
  if (!exchange::ParseVcards(text, parsed, why)) return false;
  if (parsed.size() != 1) {
    why = parsed.empty() ? "no card in it" : "more than one card in it";
    return false;
  }
  return exchange::CardFromVcard(parsed[0], 1, out, why);
}

std::string CanonicalOfText(const std::string& text) {
  exchange::ReadCard rc;
  std::string why;
  if (!ReadServerCard(text, rc, why)) return {};
  return Canonical(rc.card);
}

// An object's name in the collection for a UID: its characters that are
// safe in a path, the "urn:uuid:" of ours left off.
std::string ObjectName(std::string uid) {
  if (uid.starts_with("urn:uuid:")) uid = uid.substr(9);
  std::string out;
  for (char c : uid) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
  return out + ".vcf";
}

struct Local {
  Card card;           // with the UID it syncs under
  std::string canon;
  bool other = false;
  std::optional<SyncState> state;
};

struct Gone {
  bool other = false;
  int64_t record = 0;
  SyncState state;
};

struct Remote {
  std::string href;  // as the server spells it
  std::string etag;
  std::string text;  // read when needed
  bool removed = false;
};

std::string FormattedWho(const Card& c) { return c.FormattedName(); }

class Run {
 public:
  Run(files::DataFiles& files, Dav& dav, const std::string& url, const SyncOptions& options, Summary& summary)
      : files_(files), dav_(dav), url_(url), options_(options), summary_(summary) {}

  CollectionSync::Outcome Go(std::string& why) {
    if (!ReadLocal(why) || !ReadServer(why)) return CollectionSync::Outcome::kFailed;
    Decide();
    if (!Guard(why)) return CollectionSync::Outcome::kStopped;
    const bool server_whole = SendChanges();
    if (!WriteHere(why)) return CollectionSync::Outcome::kFailed;
    const bool new_whole = server_whole && SendNew();
    if (!Settle(why)) return CollectionSync::Outcome::kFailed;
    if (server_whole && new_whole) TokenPastOurWrites();
    if (!server_whole || !new_whole) {
      why = "stopped part-way: " + dav_.error().text + "; what was done is kept, the next sync goes on from there";
      return CollectionSync::Outcome::kFailed;
    }
    return CollectionSync::Outcome::kDone;
  }

 private:
  record::Engine& engine() { return files_.COM.engine(); }
  bool Ok() { return engine().ErrorCode() == record::kOk; }
  std::string Failed(const record::File& f) { return f.name() + ": " + f.engine().Error(); }
  record::File& FileOf(bool other) {
    return other ? static_cast<record::File&>(files_.CON) : static_cast<record::File&>(files_.COM);
  }
  std::string Url(const std::string& href) { return ResolveUrl(url_, href); }

  // ------------------------------------------------------------ 1. read
  bool ReadLocal(std::string& why) {
    data_set_ = files_.COM.DataSetId();
    if (data_set_.empty()) return why = Failed(files_.COM), false;
    for (const bool other : {false, true}) {
      const auto entries = FileOf(other).SideEntries(kContactState);
      if (!Ok()) return why = Failed(FileOf(other)), false;
      for (const auto& e : entries) {
        SyncState s;
        if (!DecodeState(e.value, s)) continue;  // not ours to read: written again below
        if (e.gone) gone_.push_back({other, e.record, s});
        else states_[{other, e.record}] = s;
      }
    }
    std::map<int32_t, std::string> company_uid;  // contact number -> the UID it syncs under
    const std::string failed = exchange::ForEachCard(files_, data_set_, [&](const Card& c) {
      Local l;
      l.card = c;
      l.other = c.kind == Card::Kind::kOther;
      if (const auto it = states_.find({l.other, c.record}); it != states_.end()) {
        l.state = it->second;
        if (std::string uid = UidOf(l.state->server); !uid.empty()) l.card.uid = uid;
      }
      if (!l.other) company_uid[c.number] = l.card.uid;
      else if (const auto co = company_uid.find(c.company_number); co != company_uid.end()) l.card.related_uid = co->second;
      l.canon = Canonical(l.card);
      by_uid_[l.card.uid] = locals_.size();
      locals_.push_back(std::move(l));
      return true;
    });
    if (!failed.empty()) return why = failed, false;
    return true;
  }

  bool ReadServer(std::string& why) {
    const std::string mark = files_.COM.Mark(kTokenMark);
    if (!Ok()) return why = Failed(files_.COM), false;
    std::string token;
    if (const size_t nl = mark.find('\n'); nl != std::string::npos && mark.substr(0, nl) == url_) token = mark.substr(nl + 1);
    Multistatus ms;
    full_ = token.empty();
    if (!full_ && !dav_.SyncCollection(url_, token, ms)) {
      if (!dav_.error().invalid_token) return why = dav_.error().text, false;
      full_ = true;
    }
    if (full_) {
      Multistatus tok;
      if (!dav_.SyncCollection(url_, "", tok)) tok = {};  // a server without sync tokens: ETags alone
      if (!dav_.ListObjects(url_, kAddressBooks, ms)) return why = dav_.error().text, false;
      ms.sync_token = tok.sync_token;
    }
    new_token_ = ms.sync_token;
    const std::string self = DecodedPath(url_);
    for (const DavResource& r : ms.responses) {
      const std::string path = DecodedPath(Url(r.href));
      if (path == self || path + "/" == self) continue;
      Remote& remote = remotes_[path];
      remote.href = PathOf(Url(r.href));
      remote.etag = r.etag();
      remote.removed = r.status == 404;
    }
    // Known here, not listed there: removed there (with ETags alone).
    if (full_) {
      for (const auto& [key, s] : states_)
        if (!remotes_.count(DecodedPath(Url(s.href)))) remotes_[DecodedPath(Url(s.href))] = {s.href, "", "", true};
      for (const Gone& g : gone_)
        if (!remotes_.count(DecodedPath(Url(g.state.href)))) remotes_[DecodedPath(Url(g.state.href))] = {g.state.href, "", "", true};
    }
    // The text of every card that changed from what we know of it.
    std::map<std::string, std::string> etag_known;
    for (const auto& [key, s] : states_) etag_known[DecodedPath(Url(s.href))] = s.etag;
    for (const Gone& g : gone_) etag_known[DecodedPath(Url(g.state.href))] = g.state.etag;
    std::vector<std::string> wanted;
    for (auto& [path, r] : remotes_) {
      if (r.removed) continue;
      const auto known = etag_known.find(path);
      if (known != etag_known.end() && !known->second.empty() && known->second == r.etag) continue;
      wanted.push_back(r.href);
    }
    for (size_t at = 0; at < wanted.size(); at += kMultigetBatch) {
      std::vector<std::string> batch(wanted.begin() + static_cast<long>(at),
                                     wanted.begin() + static_cast<long>(std::min(wanted.size(), at + kMultigetBatch)));
      Multistatus got;
      if (!dav_.Multiget(url_, kAddressBooks, batch, got)) return why = dav_.error().text, false;
      for (const DavResource& r : got.responses) {
        const auto it = remotes_.find(DecodedPath(Url(r.href)));
        if (it == remotes_.end()) continue;
        if (r.status == 404) {
          it->second.removed = true;
          continue;
        }
        it->second.text = r.Prop(kCardDavNs, "address-data");
        if (!r.etag().empty()) it->second.etag = r.etag();
        fetched_.insert(it->first);
      }
    }
    return true;
  }

  // ------------------------------------------------------------ 2. decide
  struct Send {
    size_t local;
    std::string href, if_match, text;
    bool create = false;
  };
  struct Take {
    size_t local;            // the record the server's card goes to
    std::string path;        // of the remote
  };
  struct Add {
    std::string path;          // of the remote
    bool conflict_copy = false;
    std::string of;            // a conflict copy's original, by name
  };

  void Decide() {
    std::set<std::string> seen;
    for (size_t i = 0; i < locals_.size(); ++i) {
      Local& l = locals_[i];
      if (!l.state) continue;
      const std::string path = DecodedPath(Url(l.state->href));
      seen.insert(path);
      const auto it = remotes_.find(path);
      const bool listed = it != remotes_.end();
      // Our own PUT of a sync that died before its answer: agreed now.
      if (!l.state->sending.empty() && listed && fetched_.count(path) &&
          CanonicalOfText(it->second.text) == l.state->sending) {
        l.state->agreed = l.state->sending;
        l.state->etag = it->second.etag;
        l.state->server = it->second.text;
        fetched_.erase(path);
        restate_.push_back(i);
      }
      l.state->sending.clear();
      const bool changed_here = l.canon != l.state->agreed;
      if (listed && it->second.removed) {
        // Removed there: gone here too, unless changed here (then kept and
        // sent again).
        if (changed_here) sends_.push_back({i, l.state->href, "", Merged(l, l.state->server), true});
        else deletes_here_.push_back(i);
        continue;
      }
      const bool fetched = listed && fetched_.count(path);
      const std::string theirs = fetched ? CanonicalOfText(it->second.text) : std::string();
      const bool changed_there = fetched && theirs != l.state->agreed;
      if (fetched && !changed_there) {
        // Only its ETag moved (or our own write came back): agreed as it is.
        l.state->etag = it->second.etag;
        l.state->server = it->second.text;
        restate_.push_back(i);
      }
      if (changed_here && changed_there) {
        if (theirs == l.canon) {  // the same change on both sides
          l.state->etag = it->second.etag;
          l.state->server = it->second.text;
          l.state->agreed = l.canon;
          restate_.push_back(i);
        } else {
          // Ours stays and is sent; theirs becomes a record of its own.
          sends_.push_back({i, l.state->href, it->second.etag, Merged(l, it->second.text), false});
          adds_.push_back({path, true, FormattedWho(l.card)});
        }
      } else if (changed_here) {
        sends_.push_back({i, l.state->href, l.state->etag, Merged(l, l.state->server), false});
      } else if (changed_there) {
        takes_.push_back({i, path});
      }
    }
    for (const Gone& g : gone_) {
      const std::string path = DecodedPath(Url(g.state.href));
      seen.insert(path);
      const auto it = remotes_.find(path);
      const bool removed = it != remotes_.end() && it->second.removed;
      const bool changed_there = it != remotes_.end() && fetched_.count(path) &&
                                 CanonicalOfText(it->second.text) != g.state.agreed;
      if (removed) drop_.push_back(g);
      else if (changed_there) {
        // Deleted here, changed there: kept, as a new record here.
        drop_.push_back(g);
        adds_.push_back({path, false, {}});
      } else {
        deletes_there_.push_back(g);
      }
    }
    // New there: a card no state knows.
    std::set<std::string> copies;
    for (const Add& a : adds_)
      if (a.conflict_copy) copies.insert(a.path);
    for (const auto& [path, r] : remotes_) {
      if (r.removed || seen.count(path) || copies.count(path) || !fetched_.count(path)) continue;
      // Ours already (a sync killed after its PUT): linked, not added twice.
      const std::string uid = UidOf(r.text);
      if (const auto own = by_uid_.find(uid); !uid.empty() && own != by_uid_.end() && !locals_[own->second].state) {
        Local& l = locals_[own->second];
        l.state = SyncState{r.href, r.etag, CanonicalOfText(r.text), r.text};
        restate_.push_back(own->second);
        continue;
      }
      adds_.push_back({path, false, {}});
    }
  }

  // Our card over the server's text: its properties we do not hold kept,
  // and our fields' values that a field cut kept whole where they still
  // say the same.
  std::string Merged(const Local& l, const std::string& server) {
    Card c = l.card;
    exchange::ReadCard rc;
    std::string why;
    if (!server.empty() && ReadServerCard(server, rc, why)) {
      for (const exchange::CardField& f : exchange::kCardFields) {
        if (f.text == nullptr) continue;
        const record::StrField* field = l.other ? (f.other ? &(files_.CON.*f.other) : nullptr)
                                                : (f.contact ? &(files_.COM.*f.contact) : nullptr);
        if (field == nullptr) continue;
        const std::string whole = rc.card.*f.text;
        std::u32string cut = FromUtf8(whole);
        if (cut.size() <= static_cast<size_t>(field->width())) continue;
        cut.resize(static_cast<size_t>(field->width()));
        while (!cut.empty() && cut.back() == U' ') cut.pop_back();
        if (ToUtf8(cut) == c.*f.text) c.*f.text = whole;
      }
    }
    const bool v4 = VersionOf(server) == "4.0";
    return MergeCard(exchange::VcardText(c, v4 ? exchange::VcardVersion::k4 : exchange::VcardVersion::k3), server);
  }

  bool Guard(std::string& why) {
    if (options_.force) return true;
    const size_t here = states_.size() + gone_.size();
    const size_t there = std::count_if(remotes_.begin(), remotes_.end(), [](const auto& r) { return !r.second.removed; }) +
                         deletes_there_.size() * 0;
    const auto over = [](size_t deleting, size_t of) { return of > 0 && deleting * 10 > of; };
    if (over(deletes_here_.size(), here) || over(deletes_there_.size(), there)) {
      why = "this sync would delete " + std::to_string(deletes_here_.size()) + " of " + std::to_string(here) +
            " synced cards here and " + std::to_string(deletes_there_.size()) + " of " + std::to_string(there) +
            " on the server, more than a tenth: nothing was changed; brinmore --sync --force deletes them";
      return false;
    }
    return true;
  }

  // ------------------------------------------------------------ 3. the server's side
  bool Transient() const { return dav_.error().transient; }

  bool SendChanges() {
    // What is about to be sent, noted first (see SyncState::sending).
    if (!sends_.empty()) {
      files_.COM.Stream();
      files_.CON.Stream();
      for (const Send& s : sends_) {
        SyncState noted = *locals_[s.local].state;
        noted.sending = locals_[s.local].canon;
        FileOf(locals_[s.local].other).SetSide(kContactState, locals_[s.local].card.record, EncodeState(noted));
      }
      files_.COM.Flush();
      files_.CON.Flush();
      if (!Ok()) return false;
    }
    for (const Send& s : sends_) {
      std::string etag;
      Local& l = locals_[s.local];
      if (!dav_.Put(Url(s.href), kAddressBooks, s.text, s.create ? "" : s.if_match, etag)) {
        if (Transient()) return false;
        ++summary_.later;  // changed there meanwhile (412), or refused: the next sync sees it
        summary_.lines.push_back("not sent now, " + FormattedWho(l.card) + ": " + dav_.error().text);
        continue;
      }
      ++summary_.sent;
      ours_[DecodedPath(Url(s.href))] = etag;
      l.state = SyncState{s.href, etag, l.canon, s.text};
      restate_.push_back(s.local);
    }
    for (const Gone& g : deletes_there_) {
      if (!dav_.Delete(Url(g.state.href), g.state.etag.empty() ? std::string() : g.state.etag)) {
        if (Transient()) return false;
        ++summary_.later;
        continue;
      }
      ++summary_.deleted_there;
      ours_[DecodedPath(Url(g.state.href))] = "";
      drop_.push_back(g);
    }
    return true;
  }

  // ------------------------------------------------------------ 4. our side
  bool WriteHere(std::string& why) {
    if (!takes_.empty() || !adds_.empty() || !restate_.empty() || !drop_.empty() || !new_token_.empty()) {
      files::JoinedWrite write(files_, {&files_.COM, &files_.CON, &files_.NTS, &files_.DSC});
      if (!write.Begin()) return why = Failed(files_.COM), false;
      write_ = &write;
      for (const Take& t : takes_)
        if (!TakeInto(t, why)) return write.Abandon(), false;
      for (const Add& a : adds_)
        if (!AddHere(a, why)) return write.Abandon(), false;
      for (size_t i : restate_) {
        const Local& l = locals_[i];
        FileOf(l.other).SetSide(kContactState, l.card.record, EncodeState(*l.state));
        if (!Ok()) return why = Failed(FileOf(l.other)), write.Abandon(), false;
      }
      for (const Gone& g : drop_) {
        FileOf(g.other).SetSide(kContactState, g.record, "");
        if (!Ok()) return why = Failed(FileOf(g.other)), write.Abandon(), false;
      }
      // The token only when every change it covers was taken: else the next
      // sync asks from the one before again.
      if (!new_token_.empty() && summary_.later == 0) {
        files_.COM.SetMark(kTokenMark, url_ + "\n" + new_token_);
        token_saved_ = true;
      }
      if (!Ok() || !write.Commit()) return why = Failed(files_.COM), false;
      write_ = nullptr;
    }
    for (size_t i : deletes_here_)
      if (!DeleteHere(locals_[i], why)) return false;
    return true;
  }

  // The record as the sync read it, still: else another station changed it
  // since, and the server's card waits for the next sync.
  bool Unchanged(const Local& l) {
    record::File& f = FileOf(l.other);
    f.Hold();
    f.Get(l.card.record);
    if (engine().ErrorCode() == record::kRecordHeld || engine().ErrorCode() == record::kRecordNotFound) {
      engine().ClearError();
      return false;
    }
    if (!Ok()) return false;
    const int32_t number = l.other ? files_.CON.NUMBER.get() : files_.COM.NUMBER.get();
    return number == l.card.number;
  }

  bool TakeInto(const Take& t, std::string& why) {
    Local& l = locals_[t.local];
    const Remote& r = remotes_[t.path];
    exchange::ReadCard rc;
    std::string bad;
    if (!ReadServerCard(r.text, rc, bad)) {
      ++summary_.refused;
      summary_.lines.push_back("refused " + r.href + ": " + bad);
      return true;
    }
    if (!Unchanged(l)) {
      if (!Ok()) return why = Failed(FileOf(l.other)), false;
      ++summary_.later;
      summary_.lines.push_back("in use here, taken next time: " + FormattedWho(l.card));
      return true;
    }
    record::File& f = FileOf(l.other);
    write_->Changing(f);
    if (l.other) {
      const int32_t company = files_.CON.COMNUMBER;
      exchange::FillOther(files_.CON, rc.card);
      files_.CON.COMNUMBER = company;
    } else {
      exchange::FillContact(files_.COM, rc.card);
    }
    f.Put();
    if (!Ok()) return why = Failed(f), false;
    write_->Changed(f);
    if (!Extras(rc.card, l.other ? files_.CON.COMNUMBER.get() : files_.COM.NUMBER.get(),
                l.other ? files_.CON.NUMBER.get() : 0, why))
      return false;
    f.SetSide(kContactState, l.card.record, EncodeState({r.href, r.etag, "", r.text}));
    if (!Ok()) return why = Failed(f), false;
    ++summary_.received;
    return true;
  }

  // The company a card from the server names: RELATED to a contact that
  // syncs, else our own company number of this data set.
  int32_t CompanyOf(const exchange::ReadCard& rc) {
    if (!rc.related.empty())
      if (const auto it = by_uid_.find(rc.related); it != by_uid_.end() && !locals_[it->second].other)
        return locals_[it->second].card.number;
    return 0;
  }

  bool AddHere(const Add& a, std::string& why) {
    Remote& r = remotes_[a.path];
    exchange::ReadCard rc;
    std::string bad;
    if (!ReadServerCard(r.text, rc, bad)) {
      ++summary_.refused;
      summary_.lines.push_back("refused " + r.href + ": " + bad);
      return true;
    }
    const int32_t company = rc.card.kind == Card::Kind::kOther ? CompanyOf(rc) : 0;
    const bool other = company != 0;
    if (!other) rc.card.kind = Card::Kind::kContact;
    if (other) {
      files_.CON.Clear();
      exchange::FillOther(files_.CON, rc.card);
      files_.CON.COMNUMBER = company;
      if (!files::AddOtherContact(files_)) return why = Failed(files_.CON), false;
      write_->Added(files_.CON);
    } else {
      files_.COM.Clear();
      exchange::FillContact(files_.COM, rc.card);
      if (!files::AddContact(files_)) return why = Failed(files_.COM), false;
      write_->Added(files_.COM);
    }
    record::File& f = FileOf(other);
    const int64_t record = f.Pointer();
    const int32_t com_number = other ? company : files_.COM.NUMBER.get();
    const int32_t con_number = other ? files_.CON.NUMBER.get() : 0;
    if (a.conflict_copy) {
      // Its own record on both sides: sent as new by step 5, under a UID of
      // its own; the server's card stays with the record we kept.
      const std::string note = "Conflict copy: the server's version of " + a.of + " as the sync of " +
                               dates::FormatDate(today_) + " found it, changed there and here; the record named so keeps ours.";
      if (!AddNote(com_number, con_number, note, why)) return false;
      ++summary_.conflicts;
      summary_.lines.push_back("conflict: " + a.of + " changed here and on the server; ours kept and sent, the server's as a new " +
                               (other ? "other contact" : "contact") + " marked in its note");
    } else {
      f.SetSide(kContactState, record, EncodeState({r.href, r.etag, "", r.text}));
      if (!Ok()) return why = Failed(f), false;
      ++summary_.received;
    }
    return Extras(rc.card, com_number, con_number, why);
  }

  // A card's notes not on file yet, the phones no field can hold, and its
  // descriptions in the list of descriptions.
  bool Extras(const Card& card, int32_t company, int32_t other, std::string& why) {
    std::set<std::pair<int32_t, std::u32string>> present;
    files::NotesFile& NTS = files_.NTS;
    for (record::Walk notes{record::KeyRange(NTS.COMKEY, company, company)}; notes.Next();)
      if (NTS.CONNUMBER == other) present.insert({NTS.DATE, std::u32string(NTS.NOTE.view())});
    if (!Ok()) return why = Failed(NTS), false;
    std::vector<exchange::Note> notes = card.notes;
    for (const std::string& p : exchange::PhoneNotes(card)) notes.push_back({0, p});
    for (const exchange::Note& n : notes) {
      NTS.Clear();
      NTS.NOTE.set(exchange::NoteMemo(n.text, NTS.NOTE));
      const std::u32string stored(NTS.NOTE.view());
      const int32_t date = n.date != 0 ? n.date : today_;
      if (present.count({date, stored}) ||
          (n.date == 0 && std::any_of(present.begin(), present.end(), [&](const auto& p) { return p.second == stored; })))
        continue;
      if (!AddNote(company, other, n.text, why, date)) return false;
      present.insert({date, stored});
    }
    if (other == 0) {
      files::DescripFile& DSC = files_.DSC;
      for (const std::string& cat : card.categories) {
        DSC.Clear();
        DSC.DESCRIPTION = cat;
        DSC.Get(DSC.DESCKEY);
        if (Ok()) continue;
        if (engine().ErrorCode() != record::kRecordNotFound) return why = Failed(DSC), false;
        DSC.Clear();
        DSC.DESCRIPTION = cat;
        DSC.Add();
        if (!Ok()) return why = Failed(DSC), false;
        write_->Added(DSC);
      }
    }
    return true;
  }

  bool AddNote(int32_t company, int32_t other, const std::string& text, std::string& why, int32_t date = 0) {
    files::NotesFile& NTS = files_.NTS;
    NTS.Clear();
    NTS.NOTE.set(exchange::NoteMemo(text, NTS.NOTE));
    NTS.DATE = date != 0 ? date : today_;
    NTS.COMNUMBER = company;
    NTS.CONNUMBER = other;
    NTS.Add();
    if (!Ok()) return why = Failed(NTS), false;
    if (write_) write_->Added(NTS);
    return true;
  }

  // Deleted on the server and not changed here: deleted as a station
  // deletes, its dependents after it, and its state dropped.
  bool DeleteHere(const Local& l, std::string& why) {
    if (!Unchanged(l)) {
      if (!Ok()) return why = Failed(FileOf(l.other)), false;
      ++summary_.later;
      return true;
    }
    record::File& f = FileOf(l.other);
    const int32_t number = l.card.number;
    f.DeleteNoting(number);
    if (!Ok()) return why = Failed(f), false;
    if (!files::KeepNumberGiven(f, number)) return why = Failed(f), false;
    const bool removed = l.other ? files::RemoveOtherContactNotes(files_.NTS, number)
                                 : files::RemoveContactDependents(files_, number);
    if (!removed) return why = Failed(files_.NTS), false;
    f.RemovalDone(number);
    f.SetSide(kContactState, l.card.record, "");
    if (!Ok()) return why = Failed(f), false;
    ++summary_.deleted_here;
    return true;
  }

  // ------------------------------------------------------------ 5. new here
  bool SendNew() {
    // Read again: step 4 added records (conflict copies) that are new here.
    std::vector<Local> fresh;
    std::map<std::pair<bool, int64_t>, bool> synced;
    for (const bool other : {false, true})
      for (const auto& e : FileOf(other).SideEntries(kContactState)) synced[{other, e.record}] = true;
    if (!Ok()) return false;
    std::map<int32_t, std::string> company_uid;
    for (const Local& l : locals_)
      if (!l.other) company_uid[l.card.number] = l.card.uid;
    const std::string failed = exchange::ForEachCard(files_, data_set_, [&](const Card& c) {
      const bool other = c.kind == Card::Kind::kOther;
      if (!other && !company_uid.count(c.number)) company_uid[c.number] = c.uid;
      if (synced.count({other, c.record})) return true;
      Local l;
      l.card = c;
      l.other = other;
      if (other)
        if (const auto co = company_uid.find(c.company_number); co != company_uid.end()) l.card.related_uid = co->second;
      l.canon = Canonical(l.card);
      fresh.push_back(std::move(l));
      return true;
    });
    if (!failed.empty()) return false;
    std::vector<std::pair<size_t, SyncState>> done;
    const auto save = [&] {
      if (done.empty()) return true;
      files_.COM.Stream();
      files_.CON.Stream();
      for (const auto& [i, s] : done) FileOf(fresh[i].other).SetSide(kContactState, fresh[i].card.record, EncodeState(s));
      files_.COM.Flush();
      files_.CON.Flush();
      done.clear();
      return Ok();
    };
    for (size_t i = 0; i < fresh.size(); ++i) {
      const Local& l = fresh[i];
      const std::string text = exchange::VcardText(l.card, exchange::VcardVersion::k3);
      const std::string href = PathOf(url_) + ObjectName(l.card.uid);
      std::string etag;
      if (dav_.Put(Url(href), kAddressBooks, text, "", etag)) {
        ours_[DecodedPath(Url(href))] = etag;
        done.push_back({i, {href, etag, l.canon, text}});
        ++summary_.sent;
      } else if (dav_.error().status == 412) {
        // There already: a sync killed after sending it. What is there is
        // taken as agreed, and ours goes again if it differs.
        std::string there;
        if (!dav_.Get(Url(href), there, etag)) {
          if (Transient()) return save() && false;
          continue;
        }
        done.push_back({i, {href, etag, CanonicalOfText(there), there}});
      } else if (Transient()) {
        save();
        return false;
      } else {
        ++summary_.refused;
        summary_.lines.push_back("refused by the server, " + FormattedWho(l.card) + ": " + dav_.error().text);
      }
      if (done.size() >= 200 && !save()) return false;
    }
    return save();
  }

  // The token moved past this sync's own writes, when the changes since the
  // token kept are those writes alone: else a card another client adds and
  // removes again before the next sync would never be told of, as one the
  // token saw neither come nor go (some servers report only what differs
  // between two tokens).
  void TokenPastOurWrites() {
    if (!token_saved_ || ours_.empty()) return;
    Multistatus ms;
    if (!dav_.SyncCollection(url_, new_token_, ms) || ms.sync_token.empty()) return;
    for (const DavResource& r : ms.responses) {
      const auto it = ours_.find(DecodedPath(Url(r.href)));
      if (it == ours_.end()) return;
      if (r.status == 404 ? !it->second.empty() : (it->second.empty() || it->second != r.etag())) return;
    }
    files_.COM.SetMark(kTokenMark, url_ + "\n" + ms.sync_token);
    engine().ClearError();
  }

  // ------------------------------------------------------------ 6. settle
  // The states written with the server's card and no agreed text yet get
  // the record's text as the next sync will read it.
  bool Settle(std::string& why) {
    std::map<std::pair<bool, int64_t>, SyncState> open;
    for (const bool other : {false, true})
      for (const auto& e : FileOf(other).SideEntries(kContactState)) {
        SyncState s;
        if (!e.gone && DecodeState(e.value, s) && s.agreed.empty()) open[{other, e.record}] = s;
      }
    if (!Ok()) return why = Failed(files_.COM), false;
    if (open.empty()) return true;
    std::vector<std::pair<std::pair<bool, int64_t>, SyncState>> settled;
    std::map<int32_t, std::string> company_uid;
    const std::string failed = exchange::ForEachCard(files_, data_set_, [&](const Card& c) {
      const bool other = c.kind == Card::Kind::kOther;
      Card card = c;
      const auto it = open.find({other, c.record});
      if (it != open.end())
        if (std::string uid = UidOf(it->second.server); !uid.empty()) card.uid = uid;
      if (!other) company_uid[c.number] = card.uid;
      if (it == open.end()) return true;
      it->second.agreed = Canonical(card);
      settled.push_back(*it);
      return true;
    });
    if (!failed.empty()) return why = failed, false;
    files_.COM.Stream();
    files_.CON.Stream();
    for (const auto& [key, s] : settled) FileOf(key.first).SetSide(kContactState, key.second, EncodeState(s));
    files_.COM.Flush();
    files_.CON.Flush();
    if (!Ok()) return why = Failed(files_.COM), false;
    return true;
  }

  files::DataFiles& files_;
  Dav& dav_;
  const std::string url_;
  const SyncOptions options_;
  Summary& summary_;
  std::string data_set_;
  int32_t today_ = options_.today;
  std::map<std::pair<bool, int64_t>, SyncState> states_;
  std::vector<Gone> gone_;
  std::vector<Local> locals_;
  std::map<std::string, size_t> by_uid_;
  std::map<std::string, Remote> remotes_;  // by decoded path
  std::set<std::string> fetched_;
  bool full_ = false;
  std::string new_token_;
  bool token_saved_ = false;
  std::map<std::string, std::string> ours_;  // what this sync wrote there: path -> ETag ("" deleted)
  std::vector<Send> sends_;
  std::vector<Take> takes_;
  std::vector<Add> adds_;
  std::vector<size_t> restate_, deletes_here_;
  std::vector<Gone> drop_, deletes_there_;
  files::JoinedWrite* write_ = nullptr;
};

}  // namespace

CollectionSync::Outcome ContactSync::Run(files::DataFiles& files, Dav& dav, const std::string& url,
                                         const SyncOptions& options, Summary& summary, std::string& why) {
  const int deleted = summary.deleted_here;
  Outcome outcome = [&] {
    class Run run(files, dav, url, options, summary);
    return run.Go(why);
  }();
  // A contact deleted here for the server took its other contacts with it:
  // their cards go from the server in the same sync.
  if (outcome == Outcome::kDone && summary.deleted_here > deleted) {
    SyncOptions again = options;
    again.force = true;
    class Run run(files, dav, url, again, summary);
    outcome = run.Go(why);
  }
  return outcome;
}

std::string ContactSync::Choose(files::DataFiles& files, Dav& dav, const std::string& url,
                                const std::vector<Collection>& found, const std::string& before,
                                const std::string& wanted, std::string& why) {
  if (!found.empty() || !wanted.empty()) return CollectionSync::Choose(files, dav, url, found, before, wanted, why);
  DataSetName data_set;
  if (!DataSetNameOf(files, data_set, why)) return {};
  const std::string home = HomeOf(dav, url, kAddressBooks);
  if (!home.empty()) {
    // Beside the data set's own calendar, which may share the home.
    const std::string made = home + OwnCollectionName(data_set) + "-contacts/";
    if (dav.MakeCollection(made, kAddressBooks, data_set.name)) return made;
  }
  why = "the server shows none for this user, and it would not make one";
  return {};
}

}  // namespace brinmore::sync
