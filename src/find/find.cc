/*
 * Searches the data files for records that hold every term of a query, and prints the hits for the
 * command line. ParseQuery cuts the text into terms; Find takes each wanted kind's file in turn,
 * reads its records through the index or by a full scan, and has Judge turn a matching one into a
 * hit with its context and marks. The hits are then ranked, cut to the limit and given the names
 * and companies that other files hold. All of this works on the files' shared record buffers,
 * where each read replaces the last record, so a hit takes what it needs from the buffer before
 * the next read.
 */
#include "find/find.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "exchange/cards.h"
#include "files/search_text.h"
#include "text/text.h"

namespace brinmore::find {
namespace {

// Indexed by the value of Kind, so the order here must be that of the enum.
constexpr std::string_view kKindNames[] = {"Contact", "Other", "Note", "History", "Follow-up", "Appt", "Personal"};

using files::PersonName;

// The span of the term's words when they stand at words[i] on.
std::optional<std::pair<size_t, size_t>> MatchAt(const std::vector<std::u32string>& term, const std::vector<Word>& words,
                                                 size_t i) {
  const size_t k = term.size();
  // A term without words matches nowhere, and one longer than the words left cannot match.
  if (k == 0 || i + k > words.size()) return std::nullopt;
  for (size_t j = 0; j < k; ++j) {
    const std::u32string& w = words[i + j].folded;
    // Every word but the last must be equal; the last need only begin the word, so a half-typed
    // query already finds. The term "new yo" matches "New York", and the span covers all of
    // "York"; "ne york" does not match.
    if (j + 1 < k ? w != term[j] : !w.starts_with(term[j])) return std::nullopt;
  }
  return std::make_pair(words[i].begin, words[i + k - 1].end);
}

std::optional<std::pair<size_t, size_t>> MatchTerm(const std::vector<std::u32string>& term,
                                                   const std::vector<Word>& words) {
  for (size_t i = 0; i < words.size(); ++i)
    if (auto m = MatchAt(term, words, i)) return m;
  return std::nullopt;
}

// The hit for a record of the given parts, or nothing when a term matches
// in none of them.
std::optional<Hit> Judge(const Query& q, Kind kind, const std::vector<files::TextPart>& parts, const FindOptions& options) {
  std::vector<std::vector<Word>> words;
  words.reserve(parts.size());
  for (const files::TextPart& p : parts) words.push_back(WordsOf(p.text));
  Hit hit;
  hit.kind = kind;
  // The part shown: where the first term matches, a field other than the
  // name where there is one (the name is shown anyway).
  int shown = -1;
  // Every term must match, but each may do so in a part of its own. With the parts "Smith, Ann" (a
  // name) and "Budget call", the query "smith budget" first sets tier 0 and shows the name, then
  // moves the part shown to the second one. Once a part that is no name is shown, later matches
  // leave it.
  for (size_t t = 0; t < q.terms.size(); ++t) {
    bool found = false;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (!MatchTerm(q.terms[t], words[i])) continue;
      found = true;
      if (parts[i].name) hit.tier = 0;
      if (shown < 0 || (parts[static_cast<size_t>(shown)].name && !parts[i].name)) shown = static_cast<int>(i);
    }
    if (!found) return std::nullopt;
  }
  if (shown < 0) return std::nullopt;
  const std::u32string& text = parts[static_cast<size_t>(shown)].text;
  const std::vector<Word>& shown_words = words[static_cast<size_t>(shown)];
  // Marks are wanted for all the matches in the part shown, not just the first of each term.
  // Sorting puts the earliest in front, and the context is placed by that one.
  std::vector<std::pair<size_t, size_t>> spans;
  for (const auto& term : q.terms)
    for (size_t i = 0; i < shown_words.size(); ++i)
      if (auto m = MatchAt(term, shown_words, i)) spans.push_back(*m);
  std::sort(spans.begin(), spans.end());
  // The context: from a little before the first match, as wide as asked.
  size_t from = 0;
  // With a width of 80 and the first match at 50, the context starts at 30. The loop below then
  // moves it back to the start of a word, but no further than 10, so that the match begins within
  // the first half.
  if (!spans.empty() && spans.front().first > options.context_width / 4)
    from = spans.front().first - options.context_width / 4;
  // Start at a word where one is near.
  while (from > 0 && from < text.size() && text[from - 1] != U' ' && text[from - 1] != U'\n' &&
         spans.front().first - from < options.context_width / 2)
    --from;
  hit.context = text.substr(from, options.context_width);
  // One character is replaced by one, so the offsets of the marks still hold.
  for (char32_t& c : hit.context)
    if (c == U'\n' || c == U'\t') c = U' ';
  for (auto [b, e] : spans) {
    // Spans count from the start of the text and marks from the start of the context: with the
    // context from 30, a span 50 to 56 becomes 20 to 26. A match past the end of the context is
    // dropped, and one that crosses the end is cut there.
    if (e <= from || b >= from + hit.context.size()) continue;
    hit.marks.push_back({std::max(b, from) - from, std::min(e, from + hit.context.size()) - from});
  }
  return hit;
}

// Reads every record of f in record order; `each` judges the buffer.
// Records `unfinished` leaves out are skipped.
std::string Scan(record::File& f, const std::function<void()>& each, const files::UnfinishedWrites* unfinished) {
  f.Set();
  while (true) {
    f.Next();
    const int code = f.engine().ErrorCode();
    // The end of the file is the normal way out and gives an empty string; any other code ends the
    // scan with a message.
    if (code == record::kRecordNotAvailable) return {};
    if (code != record::kOk) return f.name() + ": " + f.engine().Error();
    // Has to come before the judging, as it also puts a changed record back into the buffer as it
    // was.
    if (unfinished != nullptr && !unfinished->Shown(f)) continue;
    each();
  }
}

bool Wanted(const FindOptions& o, Kind k) { return !o.kind || *o.kind == k; }

// The name and company of contact `number` (nothing found: blanks).
void NameOfContact(files::DataFiles& files, int32_t number, Hit& hit) {
  // Number 0 stands for no contact, and the hit stays as it is.
  if (number == 0) return;
  files.COM.Clear();
  files.COM.NUMBER = number;
  files.COM.Get(files.COM.NUMBERKEY);
  if (files.COM.engine().ErrorCode() != record::kOk) {
    // A contact that cannot be read leaves the hit without its name or company; the code is
    // cleared so that it does not pass for a failure of the search.
    files.COM.engine().ClearError();
    return;
  }
  // Only what is still empty is filled, so a history record keeps the name written in it, and
  // NameOfOther can set the person's name first and take just the company from here.
  if (hit.name.empty()) hit.name = PersonName(files.COM.LASTNAME, files.COM.FIRSTNAME);
  if (hit.company.empty()) hit.company = TrimRight(files.COM.COMPANY.view());
}

void NameOfOther(files::DataFiles& files, int32_t number, Hit& hit) {
  files.CON.Clear();
  files.CON.NUMBER = number;
  files.CON.Get(files.CON.NUMBERKEY);
  if (files.CON.engine().ErrorCode() != record::kOk) {
    files.CON.engine().ClearError();
    return;
  }
  hit.name = PersonName(files.CON.LASTNAME, files.CON.FIRSTNAME);
  NameOfContact(files, files.CON.COMNUMBER.get(), hit);
}

// Turns control characters, tabs and line breaks among them, into blanks, so that a field cannot
// split a row or a column of the output.
std::string Clean(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& c : out)
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) c = U' ';
  return ToUtf8(TrimRight(out));
}

}  // namespace

std::string_view KindName(Kind kind) { return kKindNames[static_cast<int>(kind)]; }

std::optional<Kind> KindNamed(std::string_view name) {
  for (Kind k : kKinds) {
    const std::string_view n = KindName(k);
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return k;
  }
  return std::nullopt;
}

// The query smith "new york" 555-01 gives three terms: "smith", "new york" and "555 01". Words
// joined by punctuation thus have to stand side by side, as quoted ones do.
Query ParseQuery(std::u32string_view text) {
  Query q;
  const auto add = [&q](std::u32string_view chunk) {
    std::vector<std::u32string> term;
    for (const Word& w : WordsOf(chunk)) term.push_back(w.folded);
    // A chunk of punctuation alone has no words and is left out; kept, it would match nothing and
    // so rule out every record.
    if (!term.empty()) q.terms.push_back(std::move(term));
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == U'"') {
      const size_t close = text.find(U'"', i + 1);
      // A quote that is not closed runs to the end of the text.
      const size_t end = close == std::u32string_view::npos ? text.size() : close;
      add(text.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (text[i] == U' ' || text[i] == U'\t') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != U' ' && text[end] != U'\t' && text[end] != U'"') ++end;
    add(text.substr(i, end - i));
    i = end;
  }
  return q;
}

// Gives one span for each term, its first match, in the order of the terms. Unlike Judge it wants
// all the terms in the same list of words. A query without terms gives an empty list, not nothing.
std::optional<std::vector<std::pair<size_t, size_t>>> MatchAll(const Query& q, const std::vector<Word>& words) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (const auto& term : q.terms) {
    auto m = MatchTerm(term, words);
    if (!m) return std::nullopt;
    spans.push_back(*m);
  }
  return spans;
}

std::vector<Hit> Find(files::DataFiles& files, const Query& q, const FindOptions& options, std::string& error) {
  std::vector<Hit> hits;
  error.clear();
  if (q.empty()) return hits;
  // Each wanted kind's file: the candidates its index gives, read by
  // number, or every record where the store keeps no index.
  const auto search = [&](Kind kind, record::File& f, const std::function<void(Hit&)>& fill) {
    // A kind that is not wanted counts as done, so that the chain of searches below goes on to the
    // next.
    if (!Wanted(options, kind)) return true;
    // Works on the record now in the buffer of f, so both ways of reading below can use it.
    const auto judge = [&] {
      std::optional<Hit> hit = Judge(q, kind, files::TextParts(f), options);
      if (!hit) return;
      hit->record = f.Pointer();
      hit->date = files::SearchDate(f);
      fill(*hit);
      hits.push_back(std::move(*hit));
    };
    std::vector<int64_t> candidates;
    if (f.SearchIndex(q.terms, options.index_limit, candidates)) {
      // In record order, as a scan meets them: hits the ranking holds equal
      // stay in the same order whichever way they were found.
      std::sort(candidates.begin(), candidates.end());
      for (int64_t n : candidates) {
        f.Get(n);
        const int code = f.engine().ErrorCode();
        if (code == record::kRecordNotFound) continue;  // deleted since
        if (code != record::kOk) {
          error = f.name() + ": " + f.engine().Error();
          return false;
        }
        if (options.unfinished != nullptr && !options.unfinished->Shown(f)) continue;
        judge();
      }
      return true;
    }
    // Without an index the code it left is cleared first, and then every record is read.
    f.engine().ClearError();
    error = Scan(f, judge, options.unfinished);
    return error.empty();
  };
  files::CompanyFile& COM = files.COM;
  files::ContactFile& CON = files.CON;
  files::HistoryFile& HIS = files.HIS;
  files::FollowupFile& FOL = files.FOL;
  files::AppointFile& APP = files.APP;
  files::NotesFile& NTS = files.NTS;
  // The first search that fails ends the chain, with its message in error; the hits found until
  // then are not returned.
  const bool all =
      search(Kind::kContact, COM,
             [&](Hit& h) {
               h.number = COM.NUMBER.get();
               h.name = PersonName(COM.LASTNAME, COM.FIRSTNAME);
               h.company = TrimRight(COM.COMPANY.view());
             }) &&
      search(Kind::kOther, CON,
             [&](Hit& h) {
               h.number = CON.NUMBER.get();
               h.name = PersonName(CON.LASTNAME, CON.FIRSTNAME);
             }) &&
      search(Kind::kNote, NTS, [&](Hit& h) { h.number = NTS.COMNUMBER.get(); }) &&
      search(Kind::kHistory, HIS,
             [&](Hit& h) {
               h.number = HIS.COMNUMBER.get();
               h.name = TrimRight(HIS.NAME.view());
             }) &&
      search(Kind::kFollowUp, FOL,
             [&](Hit& h) {
               h.number = FOL.COMNUMBER.get();
               h.name = TrimRight(FOL.NAME.view());
               h.company = TrimRight(FOL.COMPANY.view());
             }) &&
      search(Kind::kAppt, APP,
             [&](Hit& h) {
               h.number = APP.COMNUMBER.get();
               h.name = TrimRight(APP.NAME.view());
               h.company = TrimRight(APP.COMPANY.view());
             }) &&
      search(Kind::kPersonal, files.PER, [](Hit&) {});
  if (!all) return {};

  // Names compare folded, so that Müller sorts with Muller.
  std::vector<std::pair<std::u32string, size_t>> order;
  // The folded names are made once, beside the index of their hit, and not anew at each
  // comparison.
  order.reserve(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) order.push_back({Fold(hits[i].name), i});
  // Tier counts first, then the newer date, then the kind, and the name last. Notes have no name
  // yet at this point, so those of the same tier and date stay in record order, which the stable
  // sort keeps.
  std::stable_sort(order.begin(), order.end(), [&hits](const auto& x, const auto& y) {
    const Hit& a = hits[x.second];
    const Hit& b = hits[y.second];
    if (a.tier != b.tier) return a.tier < b.tier;
    if (a.date != b.date) return a.date > b.date;
    if (a.kind != b.kind) return a.kind < b.kind;
    return x.first < y.first;
  });
  std::vector<Hit> sorted;
  sorted.reserve(hits.size());
  for (const auto& [name, i] : order) sorted.push_back(std::move(hits[i]));
  hits = std::move(sorted);
  // Cutting comes before the lookups below, so contacts are read only for hits that are returned.
  if (hits.size() > options.limit) hits.resize(options.limit);
  // Names and companies of the hits that take them from their contact.
  for (Hit& h : hits) {
    if (h.kind == Kind::kNote) {
      // A note of an other contact is that person's, at the contact's company.
      files.NTS.Get(h.record);
      if (files.NTS.engine().ErrorCode() == record::kOk && files.NTS.CONNUMBER.get() != 0)
        NameOfOther(files, files.NTS.CONNUMBER.get(), h);
      else
        NameOfContact(files, h.number, h);
      // Clears what a failed read of the note may have left; the hit then takes its name from the
      // contact.
      files.NTS.engine().ClearError();
    } else if (h.kind == Kind::kOther || h.kind == Kind::kHistory) {
      // An other contact already has its name and lacks only the company, which is that of the
      // contact it belongs to.
      if (h.kind == Kind::kOther) {
        files.CON.Get(h.record);
        if (files.CON.engine().ErrorCode() == record::kOk) NameOfContact(files, files.CON.COMNUMBER.get(), h);
        else files.CON.engine().ClearError();
      } else {
        NameOfContact(files, h.number, h);
      }
    }
  }
  return hits;
}

// Returns 0 with hits, 1 without any and 2 on a failure, so that a script can tell "nothing found"
// from "could not look".
int RunFind(const record::Store& store, std::string_view text, std::optional<Kind> kind, bool tsv, std::FILE* out) {
  const Query q = ParseQuery(FromUtf8(text));
  if (q.empty()) {
    std::fprintf(stderr, "brinmore: --find needs a word to look for\n");
    return 2;
  }
  record::Engine engine(store);
  files::DataFiles files(engine);
  // A reader: what an import that never finished left reads as undone.
  files::UnfinishedWrites unfinished;
  if (std::string why = exchange::OpenToRead(files, unfinished); !why.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", why.c_str());
    return 2;
  }
  std::string error;
  const std::vector<Hit> hits = Find(files, q, {.kind = kind, .limit = 1000, .unfinished = &unfinished}, error);
  if (!error.empty()) {
    std::fprintf(stderr, "brinmore: %s\n", error.c_str());
    return 2;
  }
  if (tsv) std::fputs("kind\tnumber\tname\tcompany\tdate\ttext\n", out);
  for (const Hit& h : hits) {
    const std::string number = h.number == 0 ? std::string() : std::to_string(h.number);
    const std::string date = exchange::IsoDate(h.date);
    if (tsv) {
      std::fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\n", std::string(KindName(h.kind)).c_str(), number.c_str(),
                   Clean(h.name).c_str(), Clean(h.company).c_str(), date.c_str(), Clean(h.context).c_str());
    } else {
      // Names are cleaned before they are fitted to 22 places, so that no control character upsets
      // the columns.
      std::fprintf(out, "%-9s %6s  %s  %s  %-10s  %s\n", std::string(KindName(h.kind)).c_str(), number.c_str(),
                   ToUtf8(Fit(FromUtf8(Clean(h.name)), 22)).c_str(), ToUtf8(Fit(FromUtf8(Clean(h.company)), 22)).c_str(),
                   date.c_str(), Clean(h.context).c_str());
    }
  }
  // Output is buffered, so a write that fails, on a full disk for instance, may show only here.
  if (std::fflush(out) != 0) {
    std::fprintf(stderr, "brinmore: cannot write the hits\n");
    return 2;
  }
  return hits.empty() ? 1 : 0;
}

}  // namespace brinmore::find
