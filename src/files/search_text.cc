/*
 * Turns the record standing in a file's buffer into text for searching. TextParts picks the fields
 * by the file's concrete class and returns them as trimmed pieces, some flagged as names;
 * SearchEntryOf folds those into two strings of words, names and the rest, and adds the date from
 * SearchDate. Nothing here reads a record, so the caller must have the wanted one in the buffer
 * first. Find judges records by the same TextParts, so a field added or dropped there changes both
 * what an index entry holds and what a hit can match.
 */
#include "files/search_text.h"

#include <algorithm>

#include "text/text.h"
#include "text/words.h"

namespace brinmore::files {
namespace {

std::u32string Trimmed(std::u32string_view s) { return TrimRight(s); }

// A memo's lines joined with line breaks: stored as fixed-width lines with
// no separator, a word at the end of a line would otherwise run into the
// first word of the next.
std::u32string MemoLines(const record::MemoField& memo) {
  // Steps through the text by the line width: at width 10, "call back " and "tomorrow  " come out
  // as two lines without their padding. A blank line between others stays as an empty line; those
  // at the end are dropped.
  const std::u32string_view all = memo.view();
  const size_t width = static_cast<size_t>(memo.line_width());
  std::u32string out;
  for (size_t at = 0; at < all.size(); at += width) {
    if (at != 0) out += U'\n';
    out += TrimRight(all.substr(at, width));
  }
  while (!out.empty() && (out.back() == U'\n' || out.back() == U' ')) out.pop_back();
  return out;
}

std::u32string Phone(const record::StrField& phone, const record::StrField& ext) {
  // An extension without a number gives nothing; 555-0100 with extension 12 gives "555-0100 x12".
  if (phone.blank()) return {};
  std::u32string s = Trimmed(phone.view());
  if (!ext.blank()) s += U" x" + Trimmed(ext.view());
  return s;
}

void AppendWords(std::u32string& to, std::u32string_view text) {
  // Plain ASCII, most text: its words are its runs of letters and digits in
  // lower case, as WordsOf gives them, without a Word made for each.
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; })) {
    bool in_word = false;
    for (char32_t c : text) {
      const bool alnum = (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
      // The blank goes in before a word, not after it, so that a second call on the same string
      // keeps its first word apart: "smith" and then "O'Brien-2" give "smith o brien 2".
      if (alnum && !in_word && !to.empty()) to += U' ';
      in_word = alnum;
      if (alnum) to += c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
    }
    return;
  }
  for (const text::Word& w : text::WordsOf(text)) {
    if (!to.empty()) to += U' ';
    to += w.folded;
  }
}

}  // namespace

std::u32string PersonName(const record::StrField& last, const record::StrField& first) {
  std::u32string name = Trimmed(last.view());
  if (!first.blank()) name += U", " + Trimmed(first.view());
  return name;
}

std::vector<TextPart> TextParts(const record::File& f) {
  if (const auto* c = dynamic_cast<const CompanyFile*>(&f)) {
    std::vector<TextPart> parts = {
        {PersonName(c->LASTNAME, c->FIRSTNAME) + (c->INITIAL.blank() ? U"" : U" " + Trimmed(c->INITIAL.view())), true},
        {Trimmed(c->COMPANY.view()), true},
        {Trimmed(c->POSITION.view())},
        {Trimmed(c->SUITE.view())},
        {Trimmed(c->STREET.view())},
        {Trimmed(c->CITY.view()) + U" " + Trimmed(c->STATE.view()) + U" " + Trimmed(c->ZIP.view())},
        {Phone(c->PHONE1, c->EXT1)},
        {Phone(c->PHONE2, c->EXT2)},
        {Phone(c->PHONE3, c->EXT3)}};
    // The filled descriptions make one part, so a quoted phrase may run from one into the next,
    // which it cannot do between two parts.
    std::u32string descriptions;
    for (const record::StrField* d : {&c->DESC1, &c->DESC2, &c->DESC3, &c->DESC4, &c->DESC5, &c->DESC6})
      if (!d->blank()) descriptions += (descriptions.empty() ? U"" : U", ") + Trimmed(d->view());
    parts.push_back({descriptions});
    parts.push_back({Trimmed(c->EMAIL.view())});
    return parts;
  }
  if (const auto* c = dynamic_cast<const ContactFile*>(&f))
    return {{PersonName(c->LASTNAME, c->FIRSTNAME), true},
            {Trimmed(c->POSITION.view())},
            {Phone(c->PHONE, c->EXT)},
            {Trimmed(c->COMMENT.view())},
            {Trimmed(c->EMAIL.view())}};
  if (const auto* n = dynamic_cast<const NotesFile*>(&f)) return {{MemoLines(n->NOTE)}};
  if (const auto* h = dynamic_cast<const HistoryFile*>(&f))
    return {{Trimmed(h->NAME.view()), true}, {Trimmed(h->ACTIVITY.view())}, {Trimmed(h->ACTION.view())}};
  if (const auto* fo = dynamic_cast<const FollowupFile*>(&f))
    return {{Trimmed(fo->NAME.view()), true}, {Trimmed(fo->COMPANY.view()), true}, {Trimmed(fo->ACTION.view())}};
  if (const auto* a = dynamic_cast<const AppointFile*>(&f))
    return {{Trimmed(a->NAME.view()), true},
            {Trimmed(a->COMPANY.view()), true},
            {Trimmed(a->STREET.view())},
            {Trimmed(a->CITYSTATEZIP.view())},
            {Trimmed(a->COMPHONE.view())},
            {Phone(a->CONPHONE, a->EXT)},
            {MemoLines(a->COMMENT)}};
  if (const auto* r = dynamic_cast<const PersonalFile*>(&f)) return {{MemoLines(r->NOTE)}};
  return {};
}

int32_t SearchDate(const record::File& f) {
  if (const auto* c = dynamic_cast<const CompanyFile*>(&f)) return c->LASTCONTACT.get();
  if (const auto* n = dynamic_cast<const NotesFile*>(&f)) return n->DATE.get();
  if (const auto* h = dynamic_cast<const HistoryFile*>(&f)) return h->DATE.get();
  if (const auto* fo = dynamic_cast<const FollowupFile*>(&f)) return fo->DATE.get();
  if (const auto* a = dynamic_cast<const AppointFile*>(&f)) return a->DATE.get();
  if (const auto* r = dynamic_cast<const PersonalFile*>(&f)) return r->DATE.get();
  return 0;
}

record::SearchEntry SearchEntryOf(const record::File& f) {
  record::SearchEntry entry;
  // The border between two parts is lost here: "Smith, Ann" at Acme gives the names "smith ann
  // acme". The entry then holds the phrase "ann acme" though no single part does, which is why
  // Find judges each candidate again by its parts.
  for (const TextPart& part : TextParts(f)) AppendWords(part.name ? entry.name : entry.body, part.text);
  entry.date = SearchDate(f);
  return entry;
}

}  // namespace brinmore::files
