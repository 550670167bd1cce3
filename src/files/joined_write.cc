#include "files/joined_write.h"

#include <algorithm>
#include <charconv>
#include <random>

#include "text/text.h"

namespace brinmore::files {

namespace {

// Where the marks live in each file, and the one on COMPANY that says which
// joined write finished.
constexpr std::string_view kUndoMark = "joined-write";
constexpr std::string_view kDoneMark = "joined-write-done";
// A long write's chunks are marks of their own ("joined-write.1",
// "joined-write.2", ...) written into the file's pass as they fill; the last
// mark names how many there are in a line "N count".

std::string ChunkName(int n) { return std::string(kUndoMark) + "." + std::to_string(n); }

// How many chunks the last mark says were written before it.
int ChunksOf(std::string_view mark) {
  const size_t at = mark.find("\nN ");
  if (at == std::string_view::npos) return 0;
  int n = 0;
  const std::string_view digits = mark.substr(at + 3);
  std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return n;
}
// The lock a joined writer holds, in COMPANY's numbering: contact numbers
// start at 1, so no numbering ever takes 0.
constexpr int64_t kWriterLock = 0;

void Escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
}

std::string Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      default: out += text[i];
    }
  }
  return out;
}

// An image as one line: the numbers, the characters and the memo, tab apart.
std::string ImageText(const record::Image& image) {
  std::string out;
  for (size_t i = 0; i < image.longs.size(); ++i) out += (i ? "," : "") + std::to_string(image.longs[i]);
  out += '\t';
  Escaped(out, ToUtf8(std::u32string_view(image.chars.data(), image.chars.size())));
  out += '\t';
  Escaped(out, ToUtf8(image.memo));
  return out;
}

bool ParseImage(std::string_view text, const record::Image& shape, record::Image& image) {
  const size_t tab1 = text.find('\t');
  const size_t tab2 = tab1 == std::string_view::npos ? tab1 : text.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos) return false;
  image = {};
  std::string_view longs = text.substr(0, tab1);
  while (!longs.empty()) {
    const size_t comma = longs.find(',');
    const std::string_view one = longs.substr(0, comma);
    int32_t v = 0;
    if (std::from_chars(one.data(), one.data() + one.size(), v).ec != std::errc()) return false;
    image.longs.push_back(v);
    longs = comma == std::string_view::npos ? std::string_view() : longs.substr(comma + 1);
  }
  const std::u32string chars = FromUtf8(Unescaped(text.substr(tab1 + 1, tab2 - tab1 - 1)));
  image.chars.assign(chars.begin(), chars.end());
  image.memo = FromUtf8(Unescaped(text.substr(tab2 + 1)));
  // A mark written for another declaration of the file is not ours to apply.
  return image.longs.size() == shape.longs.size() && image.chars.size() == shape.chars.size();
}

uint64_t Digest(const record::Image& image) {
  uint64_t h = 1469598103934665603ULL;
  const auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ULL;
  };
  for (int32_t v : image.longs) mix(static_cast<uint32_t>(v));
  mix(0x100000000ULL);
  for (char32_t c : image.chars) mix(c);
  mix(0x100000001ULL);
  for (char32_t c : image.memo) mix(c);
  return h;
}

bool Ok(const record::File& f) { return f.engine().ErrorCode() == record::kOk; }

// One line of an undo mark: "A number digest" or "C number digest image", or
// "G given 0": the highest number the file had given out before the write
// (a numbered file's), which the undo puts back, so that the numbers of an
// undone write are given out again by the write run anew.
struct MarkLine {
  bool numbers = false;
  bool added = false;
  int64_t number = 0;
  uint64_t after = 0;
  std::string_view image;  // the record as it was, for a changed one
};

// Calls each(line) for every line of the mark that reads as one.
template <typename Each>
bool ForEachMarkLine(std::string_view mark, Each each) {
  size_t at = mark.find('\n');
  while (at != std::string_view::npos && at + 1 < mark.size()) {
    const size_t end = mark.find('\n', at + 1);
    const std::string_view line = mark.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    at = end;
    if (line.size() < 2) continue;
    const size_t sp1 = line.find(' '), sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) continue;
    MarkLine m;
    const std::string_view n = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t sp3 = line.find(' ', sp2 + 1);
    const std::string_view d = line.substr(sp2 + 1, sp3 == std::string_view::npos ? sp3 : sp3 - sp2 - 1);
    if (std::from_chars(n.data(), n.data() + n.size(), m.number).ec != std::errc() ||
        std::from_chars(d.data(), d.data() + d.size(), m.after, 16).ec != std::errc())
      continue;
    m.added = line[0] == 'A';
    m.numbers = line[0] == 'G';
    if (!m.added && sp3 != std::string_view::npos) m.image = line.substr(sp3 + 1);
    if (!each(m)) return false;
  }
  return true;
}

// Undoes the part of the joined write a mark describes, in one pass that also
// drops the mark and its chunks. The chunks are undone newest first: a record
// the write changed again after an earlier chunk was written is put back
// step by step, each step finding the record as the step after it left it.
bool UndoPart(record::File& f, std::string_view mark) {
  record::Engine& engine = f.engine();
  const record::Image shape = f.Snapshot();
  f.Stream();
  if (!Ok(f)) return false;
  const auto undo = [&](const MarkLine& m) {
    if (m.numbers) {
      f.SetMark(kNumbersGivenMark, m.number > 0 ? std::to_string(m.number) : std::string());
      return Ok(f);
    }
    f.Get(m.number);
    if (engine.ErrorCode() == record::kRecordNotFound) return true;  // removed since
    if (!Ok(f)) return false;
    if (Digest(f.Snapshot()) != m.after) return true;  // another station's work since
    if (m.added) {
      f.Delete();
    } else {
      record::Image before;
      if (!ParseImage(m.image, shape, before)) return true;
      f.Restore(before);
      f.Put();
    }
    return Ok(f);
  };
  if (!ForEachMarkLine(mark, undo)) return false;
  for (int n = ChunksOf(mark); n >= 1; --n) {
    const std::string chunk = f.Mark(ChunkName(n));
    if (!Ok(f) || !ForEachMarkLine(chunk, undo)) return false;
    f.SetMark(ChunkName(n), "");
    if (!Ok(f)) return false;
  }
  f.SetMark(kUndoMark, "");
  if (!Ok(f)) return false;
  f.Flush();
  return Ok(f);
}

// Drops the marks of a part that finished, its chunks with it in one pass.
bool DropPart(record::File& f, std::string_view mark) {
  const int chunks = ChunksOf(mark);
  if (chunks == 0) {
    f.SetMark(kUndoMark, "");
    return Ok(f);
  }
  f.Stream();
  for (int n = 1; n <= chunks && Ok(f); ++n) f.SetMark(ChunkName(n), "");
  if (Ok(f)) f.SetMark(kUndoMark, "");
  if (!Ok(f)) return false;
  f.Flush();
  return Ok(f);
}

// With the writer's lock held: drops the marks of a write that finished and
// undoes those of one that did not.
bool SettleLocked(DataFiles& data) {
  const std::string done = data.COM.Mark(kDoneMark);
  if (!Ok(data.COM)) return false;
  for (record::File* f : data.order) {
    if (!f->is_open()) continue;
    const std::string mark = f->Mark(kUndoMark);
    if (!Ok(*f)) return false;
    if (mark.empty()) continue;
    const std::string id = mark.substr(0, mark.find('\n'));
    if (!done.empty() && id == done) {
      if (!DropPart(*f, mark)) return false;
    } else if (!UndoPart(*f, mark)) {
      return false;
    }
    if (!Ok(*f)) return false;
  }
  if (!done.empty()) data.COM.SetMark(kDoneMark, "");
  return Ok(data.COM);
}

}  // namespace

bool UnfinishedWrites::Load(DataFiles& data) {
  files_.clear();
  records_ = 0;
  const std::string done = data.COM.Mark(kDoneMark);
  if (!Ok(data.COM)) return false;
  for (record::File* f : data.order) {
    if (!f->is_open()) continue;
    const std::string mark = f->Mark(kUndoMark);
    if (!Ok(*f)) return false;
    if (mark.empty()) continue;
    if (!done.empty() && mark.substr(0, mark.find('\n')) == done) continue;  // finished, its marks not yet dropped
    const record::Image shape = f->Snapshot();
    auto& entries = files_[f];
    // Oldest chunk first: a record met again keeps what it was before the
    // write and takes what the write left it as last.
    const auto load = [&](const MarkLine& m) {
      if (m.numbers) return true;  // the numbers given: nothing a reader shows
      if (const auto it = entries.find(m.number); it != entries.end()) {
        it->second.after = m.after;
        return true;
      }
      Entry e;
      e.added = m.added;
      e.after = m.after;
      if (!m.added && (!ParseImage(m.image, shape, e.before) || e.before.memo.size() != shape.memo.size())) return true;
      entries[m.number] = std::move(e);
      ++records_;
      return true;
    };
    for (int n = 1, chunks = ChunksOf(mark); n <= chunks; ++n) {
      const std::string chunk = f->Mark(ChunkName(n));
      if (!Ok(*f)) return false;
      ForEachMarkLine(chunk, load);
    }
    ForEachMarkLine(mark, load);
  }
  return true;
}

bool UnfinishedWrites::Shown(record::File& file) const {
  const auto in_file = files_.find(&file);
  if (in_file == files_.end()) return true;
  const auto it = in_file->second.find(file.Pointer());
  if (it == in_file->second.end()) return true;
  const Entry& e = it->second;
  if (Digest(file.Snapshot()) != e.after) return true;  // another station's work since
  if (e.added) return false;
  file.Restore(e.before);
  return true;
}

bool FinishJoinedWrites(DataFiles& data) {
  bool any = !data.COM.Mark(kDoneMark).empty();
  if (!Ok(data.COM)) return false;
  for (record::File* f : data.order) {
    if (any) break;
    if (!f->is_open()) continue;
    any = !f->Mark(kUndoMark).empty();
    if (!Ok(*f)) return false;
  }
  if (!any) return true;
  if (!data.COM.LockNumber(kWriterLock)) {
    if (data.COM.engine().ErrorCode() != record::kRecordHeld) return false;
    data.COM.engine().ClearError();  // a live station is writing it: its own to finish
    return true;
  }
  const bool ok = SettleLocked(data);
  const int code = data.COM.engine().ErrorCode();
  data.COM.UnlockNumber(kWriterLock);
  if (!ok && code != record::kOk) data.COM.engine().SetError(code);
  return ok;
}

JoinedWrite::JoinedWrite(DataFiles& data, std::vector<record::File*> files, size_t chunk_entries)
    : data_(data), chunk_entries_(std::max<size_t>(chunk_entries, 1)) {
  for (record::File* f : files) parts_.push_back({f, {}});
}

JoinedWrite::~JoinedWrite() {
  if (open_) Abandon();
}

bool JoinedWrite::Begin(const std::function<void()>& waiting) {
  record::Engine& engine = data_.COM.engine();
  bool told = false;
  while (!data_.COM.LockNumber(kWriterLock)) {
    if (engine.ErrorCode() != record::kRecordHeld) return false;
    if (!told && waiting) waiting();
    told = true;
  }
  if (!SettleLocked(data_)) {
    const int code = engine.ErrorCode();
    data_.COM.UnlockNumber(kWriterLock);
    engine.SetError(code);
    return false;
  }
  std::random_device random;
  char id[17];
  std::snprintf(id, sizeof id, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
  id_ = id;
  open_ = true;
  for (Part& p : parts_) {
    p.file->Stream();
    if (Ok(*p.file)) p.numbers_before = NumbersGivenOut(*p.file);
    if (!Ok(*p.file)) {
      Abandon();
      return false;
    }
  }
  return true;
}

JoinedWrite::Part& JoinedWrite::PartOf(record::File& file, bool may_spill) {
  Part* part = nullptr;
  for (Part& p : parts_)
    if (p.file == &file) part = &p;
  if (part == nullptr) {
    parts_.push_back({&file, {}});  // a file the caller did not name: joined all the same
    file.Stream();
    parts_.back().numbers_before = NumbersGivenOut(file);
    part = &parts_.back();
  }
  // Never between Changing and Changed, which fill one entry together.
  if (may_spill && part->entries.size() >= chunk_entries_) {
    // Written into the pass, so it commits or vanishes with the records. On
    // a failure the entries stay for the next chunk or the last mark.
    file.SetMark(ChunkName(part->chunks + 1), MarkText(*part));
    if (Ok(file)) {
      ++part->chunks;
      part->entries.clear();
    } else {
      file.engine().ClearError();
    }
  }
  return *part;
}

void JoinedWrite::Added(record::File& file) {
  Entry& e = PartOf(file).entries[file.Pointer()];
  e.added = true;
  e.after = Digest(file.Snapshot());
}

void JoinedWrite::Changing(record::File& file) {
  auto [it, fresh] = PartOf(file).entries.try_emplace(file.Pointer());
  if (fresh) it->second.before = ImageText(file.Snapshot());
}

void JoinedWrite::Changed(record::File& file) { PartOf(file, false).entries[file.Pointer()].after = Digest(file.Snapshot()); }

std::string JoinedWrite::MarkText(const Part& part) const {
  std::string out = id_ + "\n";
  out.reserve(part.entries.size() * 32);
  if (part.numbers_before >= 0 && part.file->Mark(kNumbersGivenMark) != (part.numbers_before > 0 ? std::to_string(part.numbers_before) : ""))
    out += "G " + std::to_string(part.numbers_before) + " 0\n";
  char digest[17];
  for (const auto& [number, e] : part.entries) {
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(e.after));
    out += (e.added ? "A " : "C ") + std::to_string(number) + " " + digest;
    if (!e.added) out += " " + e.before;
    out += '\n';
  }
  return out;
}

// Every file written out with its mark; false (the first failure's code set)
// when one could not be. A part whose pass failed was rolled back whole.
bool JoinedWrite::WriteMarked() {
  record::Engine& engine = data_.COM.engine();
  int first_failure = record::kOk;
  for (Part& p : parts_) {
    if (!p.entries.empty() || p.chunks > 0)
      p.file->SetMark(kUndoMark, MarkText(p) + (p.chunks > 0 ? "N " + std::to_string(p.chunks) + "\n" : ""));
    p.file->Flush();
    if (engine.ErrorCode() != record::kOk && first_failure == record::kOk) first_failure = engine.ErrorCode();
    engine.ClearError();
  }
  if (first_failure != record::kOk) engine.SetError(first_failure);
  return first_failure == record::kOk;
}

bool JoinedWrite::Commit() {
  if (!open_) return false;
  record::Engine& engine = data_.COM.engine();
  bool ok = WriteMarked();
  if (ok) {
    data_.COM.SetMark(kDoneMark, id_);
    ok = Ok(data_.COM);
  }
  open_ = false;
  if (!ok) {
    const int code = engine.ErrorCode();
    engine.ClearError();
    SettleLocked(data_);
    data_.COM.UnlockNumber(kWriterLock);
    engine.SetError(code);
    return false;
  }
  // Whole now: what follows only tidies, and a crash in it is tidied by the
  // next start-up.
  SettleLocked(data_);
  engine.ClearError();
  data_.COM.UnlockNumber(kWriterLock);
  return true;
}

void JoinedWrite::Abandon() {
  if (!open_) return;
  open_ = false;
  record::Engine& engine = data_.COM.engine();
  const int code = engine.ErrorCode();
  WriteMarked();
  engine.ClearError();
  SettleLocked(data_);
  data_.COM.UnlockNumber(kWriterLock);
  engine.ClearError();
  if (code != record::kOk) engine.SetError(code);
}

}  // namespace brinmore::files
