/*
 * Keeps the cursor, holds and lock waits common to every store, and supplies check, repair and the
 * text and declaration helpers. A read starts from a position (order_, pos_, anchor_), goes
 * through the store's Scan into a batch of rows, and from there one row at a time into the file's
 * buffer, with current_ naming the loaded record. Moving the cursor drops the batch, and
 * write_seq_ outdates it after an own write. Hold only sets a flag, which the next loading read
 * uses up by taking the lock. Repair acts on the verdict of Check.
 */
#include "record/backend.h"

#include <map>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "record/sqlite/sqlite_file.h"
#include "record/postgres/pg_file.h"
#include "text/text.h"

namespace brinmore::record {

// The backend keeps a reference to the file, so the file has to outlive it.
std::unique_ptr<FileBackend> MakeBackend(File& file) {
  if (file.engine().store().is_database()) return std::make_unique<PgFile>(file);
  return std::make_unique<SqliteFile>(file);
}

// ---------------------------------------------------------------- rows

void Rows::Start(int64_t number) {
  const size_t nchars = StoreAccess::Chars(*file_).size(), nlongs = StoreAccess::Longs(*file_).size();
  // The offsets are taken before numbers_ grows: with 40 characters and 3 LONGs per record, the
  // third row starts at chars_[80] and longs_[6]. Text and Long write relative to them, so Start
  // has to come first for each row.
  row_chars_ = numbers_.size() * nchars;
  row_longs_ = numbers_.size() * nlongs;
  numbers_.push_back(number);
  chars_.resize(row_chars_ + nchars);
  longs_.resize(row_longs_ + nlongs);
}

void Rows::Text(const Field& field, const unsigned char* text, int bytes) {
  // A memo goes into a list of its own, which Load reads by row index, so the memo of row i has to
  // be the i-th one added.
  if (field.kind() == Field::Kind::kMemo) {
    std::u32string memo(static_cast<size_t>(field.width()), U' ');
    DecodeInto(text, bytes, memo.data(), field.width());
    memos_.push_back(std::move(memo));
    return;
  }
  DecodeInto(text, bytes, chars_.data() + row_chars_ + StoreAccess::Offset(field), field.width());
}

void Rows::KeyOf(size_t i, int n, std::vector<KeyValue>& out) const {
  // Keys lie flat, n to a row: with n = 2, row 3 is keys_[6] and keys_[7]. n has to be the
  // component count of the order the rows were scanned in.
  out.assign(keys_.begin() + static_cast<std::ptrdiff_t>(i) * n, keys_.begin() + static_cast<std::ptrdiff_t>(i + 1) * n);
}

void Rows::Load(File& file, size_t i) const {
  std::vector<char32_t>& chars = StoreAccess::Chars(file);
  std::vector<int32_t>& longs = StoreAccess::Longs(file);
  const size_t nchars = chars.size(), nlongs = longs.size();
  std::copy_n(chars_.begin() + static_cast<std::ptrdiff_t>(i * nchars), nchars, chars.begin());
  std::copy_n(longs_.begin() + static_cast<std::ptrdiff_t>(i * nlongs), nlongs, longs.begin());
  // Rows read without memo text leave the buffer's memo as it was.
  if (file.memo() && i < memos_.size()) StoreAccess::Memo(file) = memos_[i];
}

void Rows::Clear() {
  row_chars_ = row_longs_ = 0;
  numbers_.clear();
  keys_.clear();
  chars_.clear();
  longs_.clear();
  memos_.clear();
}

// ---------------------------------------------------------------- layout

FileBackend::FileBackend(File& file) : file_(file), batch_(file) {}

// Appends to the lists without clearing them, so a second call would double the columns.
// key_parts_ gets one entry per key in the order of keys(), which lets an order number index both.
void FileBackend::Layout() {
  for (const Field* f : file_.fields()) {
    if (f->kind() == Field::Kind::kGroup) continue;
    columns_.push_back({QuoteName(ColumnName(f->name(), file_.prefix())), f});
  }
  for (const Key* k : file_.keys()) {
    std::vector<std::string> parts;
    for (const Field* c : k->components()) {
      // A LONG is indexed by its own column; only text needs a folded copy beside it.
      if (c->kind() == Field::Kind::kLong) {
        parts.push_back(QuoteName(ColumnName(c->name(), file_.prefix())));
        continue;
      }
      std::string name = QuoteName("_" + ColumnName(c->name(), file_.prefix()));
      // A string field used by two keys gets one folded column, which the parts of both keys name.
      if (std::none_of(key_columns_.begin(), key_columns_.end(), [&](const Column& kc) { return kc.field == c; }))
        key_columns_.push_back({name, c});
      parts.push_back(name);
    }
    key_parts_.push_back(std::move(parts));
  }
}

// Record order has zero components, so KeyOf then gives an empty anchor and a position by value
// starts from the end of the order.
int FileBackend::ncomp(int order) const {
  return order < 0 ? 0 : static_cast<int>(file_.keys()[static_cast<size_t>(order)]->components().size());
}

std::vector<KeyValue> FileBackend::KeyOfBuffer(int order) const { return BufferKey(file_, order); }

// ---------------------------------------------------------------- the cursor

void FileBackend::ResetCursor() {
  order_ = -1;
  pos_ = Pos::kReset;
  current_ = 0;
  hold_pending_ = false;
  // This only forgets the hold; unlike Release, it gives up no lock.
  held_ = 0;
  Invalidate();
}

// No order has the number -2 (record order is -1), so the batch fails its validity test until the
// next fetch. The cursor's position is not touched.
void FileBackend::Invalidate() { batch_.order = -2; }

bool FileBackend::ReadAheadHolds() const {
  return batch_.order == order_ && batch_.write_seq == write_seq_;
}

// Call this after write_seq_ was raised, since it copies the present count into the batch.
void FileBackend::KeepReadAhead() { batch_.write_seq = write_seq_; }

void FileBackend::SetOrder(int order) {
  order_ = order;
  pos_ = Pos::kReset;
  Invalidate();
}

void FileBackend::SetByValue(int order) {
  order_ = order;
  // The key is copied out of the buffer now, so later changes to the fields do not move the
  // position.
  anchor_ = BufferKey(file_, order);
  pos_ = Pos::kAtValues;
  Invalidate();
}

void FileBackend::SetAt(int order, int64_t record_number) {
  order_ = order;
  anchor_ = BufferKey(file_, order);
  anchor_number_ = record_number;
  pos_ = Pos::kAtEntry;
  Invalidate();
}

// Rows read ahead stay good while nobody can have written: nothing of ours
// since, and the store's stamp says no other station can have either.
bool FileBackend::BatchValid(int dir) {
  // A change of direction also ends the batch, whose rows lie on the other side of the position.
  // The store is asked about its stamp only when the local tests pass.
  if (batch_.order != order_ || batch_.dir != dir || batch_.write_seq != write_seq_) return false;
  return StampHolds(batch_.stamp);
}

bool FileBackend::FetchInto(Batch& b, int dir, size_t limit) {
  b.dir = dir;
  b.order = order_;
  // The stamp comes before the scan, so that a write by another station during the scan outdates
  // it instead of passing unnoticed.
  b.stamp = ReadStamp();
  b.complete = false;
  b.next = 0;
  b.rows.Clear();
  const bool fwd = dir > 0;
  From from = From::kEnd;
  bool none = false;
  switch (pos_) {
    case Pos::kReset: break;
    // Beyond either end nothing is left to read outwards, so the scan is skipped and the batch
    // comes out empty and complete. Turning round scans from kEnd: PREVIOUS after the last entry
    // reads the last one.
    case Pos::kBeforeFirst: none = !fwd; break;
    case Pos::kAfterLast: none = fwd; break;
    case Pos::kAtValues: from = ncomp(order_) == 0 ? From::kEnd : From::kValues; break;
    case Pos::kAtEntry: from = From::kEntry; break;
    case Pos::kOnEntry: from = From::kPastEntry; break;
  }
  bool ok = true;
  if (!none) ok = Scan(order_, dir, from, anchor_, anchor_number_, limit, b.rows);
  // A store that mended its keys on the way wrote the file: the rows are
  // of the file as it is now.
  b.write_seq = write_seq_;
  // Fewer rows than asked for means the order has run out. If exactly 16 of 16 arrive, complete
  // stays false and the next fetch finds out.
  b.complete = b.rows.count() < limit;
  return ok;
}

bool FileBackend::Fetch(int dir, size_t limit) {
  const bool ok = FetchInto(batch_, dir, limit);
  // A failed scan may have left some rows behind; they must not be served as a good batch.
  if (!ok) Invalidate();
  return ok;
}

size_t FileBackend::ReadAhead(bool going_on) const {
  const size_t first = FirstReadAhead();
  // With a first size of 8, a pass that goes on reads 8, 16, 32 rows and so on up to batch_max_. A
  // first size above batch_max_ becomes the cap itself.
  return going_on ? std::min(std::max(batch_.rows.count() * 2, first), std::max(batch_max_, first)) : first;
}

// Anchors the cursor on key and number rather than on a place in the batch, so a new fetch goes on
// just past this entry, even among equal keys. order_ has to be the order the rows were read in.
void FileBackend::OnEntry(const Rows& rows, size_t i) {
  pos_ = Pos::kOnEntry;
  rows.KeyOf(i, ncomp(order_), anchor_);
  anchor_number_ = rows.number(i);
}

// A held read always reads the record as it is once the lock is ours.
bool FileBackend::HeldStep(int dir) {
  // Finds one entry, waits for its lock, then reads the record again, since another station may
  // have changed it during the wait. The anchor comes from the second read, so a changed key moves
  // the pass to its new place. The count bounds the loop when one record after another is deleted
  // during the wait.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Batch found(file_);
    const bool ok = FetchInto(found, dir, 1);
    // The position is about to move without taking a row from batch_, whose next row would then be
    // the wrong one.
    Invalidate();
    if (!ok) return false;
    if (found.rows.count() == 0) {
      pos_ = dir > 0 ? Pos::kAfterLast : Pos::kBeforeFirst;
      Error(kRecordNotAvailable);
      return false;
    }
    const int64_t number = found.rows.number(0);
    if (!LockWaiting(Space::kHold, number)) {
      // An error already set while locking is kept; kRecordHeld stands for a wait that merely
      // ended without the lock.
      if (engine().ErrorCode() == kOk) Error(kRecordHeld);
      return false;
    }
    Rows fresh(file_);
    if (!ReadNumber(number, order_, fresh)) {
      // Only a lock newly taken by this read is given back; a record held before it stays held.
      if (number != held_) UnlockAt(Space::kHold, number);
      return false;
    }
    if (fresh.count() == 0) {  // deleted while we waited: the next entry then
      if (number != held_) UnlockAt(Space::kHold, number);
      continue;
    }
    // The earlier hold ends only after the new record was read, so a step that fails before this
    // leaves it in place.
    if (held_ && held_ != number) UnlockAt(Space::kHold, held_);
    held_ = number;
    OnEntry(fresh, 0);
    fresh.Load(file_, 0);
    current_ = number;
    Loaded(number, false);
    return true;
  }
  Error(kRecordNotAvailable);
  return false;
}

bool FileBackend::Step(int dir, bool load) {
  // A step that loads nothing leaves the hold pending for the next read that does.
  if (load && hold_pending_) {
    hold_pending_ = false;
    return HeldStep(dir);
  }
  const bool valid = BatchValid(dir);
  // A batch that is used up but complete is not fetched again; the test below then reports the
  // end.
  if (!valid || (batch_.next >= batch_.rows.count() && !batch_.complete)) {
    // Read ahead more the longer a pass goes on in one direction.
    if (!Fetch(dir, ReadAhead(valid))) return false;
  }
  if (batch_.next >= batch_.rows.count()) {
    // The buffer and current_ keep the last record read. Repeating the step gives an empty batch
    // without a scan, and the same error.
    pos_ = dir > 0 ? Pos::kAfterLast : Pos::kBeforeFirst;
    Invalidate();
    Error(kRecordNotAvailable);
    return false;
  }
  const size_t i = batch_.next++;
  OnEntry(batch_.rows, i);
  if (load) {
    batch_.rows.Load(file_, i);
    current_ = anchor_number_;
    Loaded(current_, true);
  }
  return true;
}

bool FileBackend::AtEnd(int dir) {
  // Fills the batch at most and leaves its next index and the position alone, so asking for the
  // end never skips a record.
  const bool valid = BatchValid(dir);
  if (valid) {
    if (batch_.next < batch_.rows.count()) return false;
    if (batch_.complete) return true;
  }
  // The rows it reads are the ones the next NEXT takes, so it reads ahead
  // as far as that would.
  if (!Fetch(dir, ReadAhead(valid))) return true;  // a loop until the end stops rather than spins on an error
  return batch_.rows.count() == 0;
}

// The first entry whose key equals the buffer's, read as a scan from
// (key, 0) would meet it.
void FileBackend::GetByKey(int order) {
  const bool hold = hold_pending_;
  // Cleared at once, so that a read that fails also uses up the hold.
  hold_pending_ = false;
  const std::vector<KeyValue> key = BufferKey(file_, order);
  // The rows are local and order_, pos_ and batch_ stay as they are, so a lookup does not disturb
  // a pass under way.
  Rows rows(file_);
  if (!Scan(order, 1, From::kEntry, key, 0, 1, rows)) return;
  std::vector<KeyValue> found;
  if (rows.count() > 0) rows.KeyOf(0, ncomp(order), found);
  // Where no entry has the key, the scan returns the next one beyond it, so a row alone proves
  // nothing. Looking for BAKER may meet BARNES, which is not found.
  if (rows.count() == 0 || found != key) {
    current_ = 0;
    return Error(kRecordNotFound);
  }
  if (!hold) {
    rows.Load(file_, 0);
    current_ = rows.number(0);
    Loaded(current_, false);
    return;
  }
  // Set again for GetByNumber, which takes the lock and reads the record afresh under it.
  hold_pending_ = true;
  GetByNumber(rows.number(0));
}

void FileBackend::GetByNumber(int64_t record_number) {
  const bool hold = hold_pending_;
  hold_pending_ = false;
  if (record_number <= 0) {
    current_ = 0;
    return Error(kRecordNotFound);
  }
  if (hold && !LockWaiting(Space::kHold, record_number)) {
    if (engine().ErrorCode() == kOk) Error(kRecordHeld);
    return;
  }
  Rows rows(file_);
  const bool ok = ReadNumber(record_number, -1, rows);
  if (!ok || rows.count() == 0) {
    if (hold && record_number != held_) UnlockAt(Space::kHold, record_number);
    // A failed read leaves current_ alone; only a record known to be missing clears it.
    if (!ok) return;
    current_ = 0;
    return Error(kRecordNotFound);
  }
  if (hold) {
    if (held_ && held_ != record_number) UnlockAt(Space::kHold, held_);
    held_ = record_number;
  }
  rows.Load(file_, 0);
  current_ = record_number;
  Loaded(current_, false);
}

// Also cancels a hold that no read has used yet.
void FileBackend::Release() {
  if (held_) UnlockAt(Space::kHold, held_);
  held_ = 0;
  hold_pending_ = false;
}

void FileBackend::Wrote(bool removed, bool gone) {
  // The hold and the ownership are both looked up by current_, so they have to end before it is
  // cleared.
  if (held_ == current_) Release();
  Disown(current_);  // completed or gone: no longer a record a form may abandon
  if (removed || gone) current_ = 0;
  if (gone) Error(kRecordNotAvailable);
}

void FileBackend::FlushKeepingError() {
  const int code = engine().ErrorCode();
  const std::string text = engine().Error();
  Flush();
  // The earlier error comes back only if Flush ended with kOk; a code standing after Flush is left
  // in place.
  if (engine().ErrorCode() == kOk && code != kOk) engine().SetError(code, text);
}

void FileBackend::Cache() {
  // This raises only the cap; a pass still has to double its way up to it.
  batch_max_ = 1024;
  KeepCached(true);
}

void FileBackend::FreeMemory() {
  batch_max_ = 256;
  Invalidate();
  // Clearing the rows would keep their capacity, while swapping in a new batch frees it when the
  // old one leaves scope. The position lies outside the batch, so a pass can go on.
  Batch empty(file_);
  std::swap(batch_, empty);
  KeepCached(false);
}

// ---------------------------------------------------------------- stations

void FileBackend::Disown(int64_t record_number) {
  // A number this station does not own is passed over, so callers need not test for it.
  if (owned_.erase(record_number) > 0) UnlockAt(Space::kOwner, record_number);
}

bool FileBackend::StillAbandoned(int64_t record_number) {
  // Own records are ruled out first. Another station's record counts as abandoned when it is still
  // marked pre-added and its owner lock can be had; that lock is only a probe and is given back at
  // once.
  if (owned_.count(record_number)) return false;
  if (!StillPreAdded(record_number) || !TryLockAt(Space::kOwner, record_number, true)) return false;
  UnlockAt(Space::kOwner, record_number);
  return true;
}

bool FileBackend::LockNumber(int64_t number) {
  if (LockWaiting(Space::kNumber, number)) return true;
  if (engine().ErrorCode() == kOk) Error(kRecordHeld);
  return false;
}

void FileBackend::UnlockNumber(int64_t number) { UnlockAt(Space::kNumber, number); }

void FileBackend::DeleteNoting(int64_t number) {
  // Delete takes no argument, so the number travels in this member. It is reset so that a later
  // plain Delete notes nothing.
  note_on_delete_ = number;
  Delete();
  note_on_delete_ = 0;
}

bool FileBackend::LockWaiting(Space space, int64_t n) {
  const bool got = RetryOverHoldSpan(
      engine().lock_retries(), [&] { return TryLockAt(space, n, true); },
      [this](int waited_ms) { return Waited(waited_ms); });
  // Runs whether or not the lock came, so that a wait reported to the handler is also ended after
  // giving up.
  EndWait();
  return got;
}

bool FileBackend::Waited(int waited_ms) {
  const Engine::WaitHandler& handler = engine().wait_handler();
  // Without a handler nobody can call the wait off, and it lasts the whole span.
  if (!handler.waiting) return true;
  wait_reported_ = true;
  return handler.waiting(waited_ms);
}

void FileBackend::EndWait() {
  if (!wait_reported_) return;
  wait_reported_ = false;
  const Engine::WaitHandler& handler = engine().wait_handler();
  if (handler.done) handler.done();
}

// ---------------------------------------------------------------- check and repair

FileBackend::CheckRead FileBackend::ReadForCheck() {
  CheckRead c;
  SetOrder(-1);
  while (Step(1, true)) ++c.records;
  // A pass that read every record ends with kRecordNotAvailable; any other code means it broke
  // off. The expected code is then cleared so that it does not look like a failure.
  c.whole = engine().ErrorCode() == kRecordNotAvailable;
  engine().ClearError();
  if (c.whole) c.counted = Records();
  return c;
}

CheckReport FileBackend::Check() {
  CheckReport r;
  Engine& e = engine();
  Open(true);
  const int code = e.ErrorCode();
  const std::string text = e.Error();
  // ReadForCheck judges by the engine's code, so the code from Open is set aside first.
  // kKeysMustBeRebuilt does not stop the check: it is reported further down, once the records have
  // proved readable.
  e.ClearError();
  if (code != kOk && code != kKeysMustBeRebuilt) {
    if (code == kFileDamaged) {
      r.verdict = CheckReport::Verdict::kRecordsDamaged;
      r.detail = "cannot be read: " + text;
    } else {
      r.verdict = CheckReport::Verdict::kNotUsable;
      r.code = code;
      r.detail = text;
    }
    if (is_open()) Close();
    return r;
  }
  const CheckRead c = ReadForCheck();
  r.records = c.records;
  auto verdict = [&r](CheckReport::Verdict v, const std::string& detail) {
    r.verdict = v;
    r.detail = detail;
  };
  // Records are judged before keys, because Repair rebuilds keys on kKeysDamaged and must not do
  // so over records that could not be read. If no branch applies, the verdict keeps its initial
  // value.
  if (!c.whole) {
    verdict(CheckReport::Verdict::kRecordsDamaged, c.damage.empty() ? "records cannot be read" : c.damage);
  } else if (!c.keys_readable) {
    verdict(CheckReport::Verdict::kKeysDamaged, c.damage.empty() ? "keys cannot be read" : c.damage);
  } else if (code == kKeysMustBeRebuilt) {
    verdict(CheckReport::Verdict::kKeysDamaged, "keys missing or out of step with the records");
  } else if (c.wrong_keys != 0) {
    verdict(CheckReport::Verdict::kKeysDamaged, c.wrong_keys < 0 ? "keys cannot be compared with the records"
                                                                 : std::to_string(c.wrong_keys) +
                                                                       " records with keys out of step");
  } else if (c.counted != c.records) {
    verdict(CheckReport::Verdict::kKeysDamaged, "record count out of step");
  }
  Close();
  e.ClearError();
  return r;
}

// What a station can put right without a salvage of its own: the keys, and
// the count.
RepairReport FileBackend::Repair(const std::string&) {
  RepairReport r;
  Engine& e = engine();
  CheckReport found = Check();
  if (found.verdict == CheckReport::Verdict::kWell) return r;
  // A mismatched declaration stops Check before it reads a record. Once the names are rewritten, a
  // second Check sees the contents: a well file ends here, and damaged keys go on to the rebuild
  // below.
  if (found.verdict == CheckReport::Verdict::kNotUsable &&
      (found.code == kFieldMismatch || found.code == kKeyMismatch) && RewriteDeclarationOfNames()) {
    found = Check();
    if (found.verdict == CheckReport::Verdict::kWell) {
      r.repaired = true;
      r.saved = found.records;
      r.lost = 0;
      r.detail = "the stored declaration differed in names only and was rewritten";
      return r;
    }
  }
  // Build can only mend keys, so any other finding is handed back with its detail.
  if (found.verdict != CheckReport::Verdict::kKeysDamaged) {
    r.detail = found.detail;
    return r;
  }
  Open(true);
  // Open reports the very state that is to be mended. Clearing it lets Build run and leaves the
  // code to show how Build went.
  if (e.ErrorCode() == kKeysMustBeRebuilt) e.ClearError();
  if (e.ErrorCode() == kOk) Build();
  const bool built = e.ErrorCode() == kOk;
  // The text has to be taken before Close and ClearError can replace it.
  r.detail = built ? "" : e.Error();
  Close();
  e.ClearError();
  if (built) {
    r.repaired = true;
    r.saved = found.records;
    r.lost = 0;
  }
  return r;
}

std::string NewDataSetId(std::string_view proposed) {
  // Only lower-case digits pass; an identifier with A to F in capitals is replaced by a random
  // one.
  if (proposed.size() == 32 && proposed.find_first_not_of("0123456789abcdef") == std::string_view::npos)
    return std::string(proposed);
  std::random_device random;
  char made[33];
  // The passes write eight digits each at 0, 8, 16 and 24, and each terminator is overwritten by
  // the next pass. The last one lands in made[32], hence 33 characters.
  for (int i = 0; i < 4; ++i) std::snprintf(made + 8 * i, 9, "%08x", static_cast<unsigned>(random()));
  return std::string(made, 32);
}

std::string QuoteName(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string ColumnName(const std::string& field, const std::string& prefix) {
  std::string p = prefix + ":";
  // With the prefix COM, INV:CITY becomes INV_CITY. The size test keeps a bare "COM:" from giving
  // an empty name; it becomes COM_.
  if (field.compare(0, p.size(), p) == 0 && field.size() > p.size()) return field.substr(p.size());
  std::string s = field;
  std::replace(s.begin(), s.end(), ':', '_');
  return s;
}

// Most text is ASCII, which needs no conversion.
void DecodeInto(const unsigned char* s, int n, char32_t* out, int width) {
  // The first byte outside ASCII starts a character, so the rest can be converted from there. With
  // width 5, the four bytes of "Zoë" give two characters here, one from the conversion, and two
  // blanks.
  int i = 0, o = 0;
  while (i < n && o < width && s[i] < 0x80) out[o++] = s[i++];
  if (i < n && o < width) {
    std::u32string rest = FromUtf8(std::string_view(reinterpret_cast<const char*>(s + i), n - i));
    for (size_t j = 0; j < rest.size() && o < width; ++j) out[o++] = rest[j];
  }
  std::fill(out + o, out + width, U' ');
}

// Trailing blanks stay in the key. The result can have more bytes than width, as a character
// outside ASCII takes several.
std::string FoldKey(const char32_t* p, int width) {
  std::string out;
  out.reserve(static_cast<size_t>(width));
  for (int i = 0; i < width; ++i) {
    char32_t c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    } else {
      out += ToUtf8(UpperChar(c));
    }
  }
  return out;
}

std::vector<KeyValue> BufferKey(const File& file, int order) {
  std::vector<KeyValue> key;
  if (order < 0) return key;
  // GetByKey compares these values for equality with those of a scan, so a store has to return the
  // same form: a LONG in i with is_int set, text folded and padded in s.
  for (const Field* c : file.keys()[order]->components()) {
    KeyValue v;
    if (c->kind() == Field::Kind::kLong) {
      v.is_int = true;
      v.i = *static_cast<const LongField*>(c)->data();
    } else {
      v.s = FoldKey(static_cast<const StrField*>(c)->data(), c->width());
    }
    key.push_back(std::move(v));
  }
  return key;
}

// Stored texts are compared with this one as they are, so a change of format makes existing files
// differ. Examples are "CUSTOMER COM; COM:CITY STRING(30); COM:AGE LONG" and, for keys,
// "BY_CITY(COM:CITY) UNIQUE"; a file without keys gives an empty key text.
std::string DeclarationText(const File& file, bool keys) {
  std::string d;
  if (!keys) {
    d = file.name() + " " + file.prefix();
    for (const Field* f : file.fields()) {
      switch (f->kind()) {
        case Field::Kind::kString: d += "; " + f->name() + " STRING(" + std::to_string(f->width()) + ")"; break;
        case Field::Kind::kLong: d += "; " + f->name() + " LONG"; break;
        case Field::Kind::kMemo: {
          auto* m = static_cast<const MemoField*>(f);
          d += "; " + f->name() + " MEMO(" + std::to_string(m->lines()) + "x" + std::to_string(m->line_width()) + ")";
          break;
        }
        case Field::Kind::kGroup: break;
      }
    }
    return d;
  }
  for (const Key* k : file.keys()) {
    if (!d.empty()) d += "; ";
    d += k->name() + "(";
    for (size_t i = 0; i < k->components().size(); ++i) d += (i ? "," : "") + k->components()[i]->name();
    d += ")";
    if (k->unique()) d += " UNIQUE";
  }
  return d;
}

StoredDeclaration CompareStored(const File& file, const std::string& fields, const std::string& keys,
                                std::string* added) {
  const std::string program_fields = DeclarationText(file, false);
  const std::string program_keys = DeclarationText(file, true);
  // Items are joined by "; ", so a declaration that starts with another one
  // and "; " has all of its items, then more.
  const auto appended = [](const std::string& program, const std::string& stored) {
    // The separator belongs to the test: without it, BY_CITY(COM:CITY) would pass as the start of
    // BY_CITY(COM:CITY) UNIQUE. Empty stored text counts as grown once the program declares
    // something.
    return stored.empty() ? !program.empty() : program.starts_with(stored + "; ");
  };
  const bool keys_same = keys == program_keys;
  // Keys appended while the fields are the same give kKeysDiffer; kGrows needs new fields.
  if (fields == program_fields) return keys_same ? StoredDeclaration::kSame : StoredDeclaration::kKeysDiffer;
  // Even a file without fields stores its name and prefix, so an empty field text is no earlier
  // form of the declaration.
  if (!appended(program_fields, fields) || fields.empty()) return StoredDeclaration::kFieldsDiffer;
  if (!keys_same && !appended(program_keys, keys)) return StoredDeclaration::kKeysDiffer;
  if (added != nullptr) {
    added->clear();
    // Skips the separator after the stored part. From "COM:EMAIL STRING(40); COM:AGE LONG" the
    // loop makes "COM:EMAIL, COM:AGE".
    std::string_view rest = std::string_view(program_fields).substr(fields.size() + 2);
    while (!rest.empty()) {
      const size_t end = rest.find("; ");
      const std::string_view item = rest.substr(0, end);
      *added += (added->empty() ? "" : ", ") + std::string(item.substr(0, item.find(' ')));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
  }
  return StoredDeclaration::kGrows;
}

namespace {

// The items of a declaration text, which joins them by "; ".
std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = text.find("; ", at);
    items.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return items;
}

}  // namespace

bool DiffersInNamesOnly(const File& file, const std::string& fields, const std::string& keys) {
  const std::vector<std::string> want = Items(DeclarationText(file, false)), have = Items(fields);
  if (want.size() != have.size() || want.empty()) return false;
  // "NAME PREFIX" first, then "FIELD KIND": a field's name, then what it is.
  std::map<std::string, std::string> renamed;  // stored field name -> the program's
  // Item 0, the file's name and prefix, may differ freely and is passed over.
  for (size_t i = 1; i < want.size(); ++i) {
    // The last blank parts the name from the kind: in "COM:CITY STRING(30)" the kind and width
    // have to match, while the name only goes into the map.
    const size_t w = want[i].rfind(' '), h = have[i].rfind(' ');
    if (w == std::string::npos || h == std::string::npos || want[i].substr(w) != have[i].substr(h)) return false;
    renamed[have[i].substr(0, h)] = want[i].substr(0, w);
  }
  // "KEY(FIELD,FIELD) UNIQUE": the fields by place, and the rest as it is.
  const std::vector<std::string> want_keys = Items(DeclarationText(file, true)), have_keys = Items(keys);
  if (want_keys.size() != have_keys.size()) return false;
  for (size_t i = 0; i < want_keys.size(); ++i) {
    const std::string& w = want_keys[i];
    const std::string& h = have_keys[i];
    const size_t wo = w.find('('), wc = w.find(')'), ho = h.find('('), hc = h.find(')');
    // Comparing from the closing bracket on tells ") UNIQUE" from ")". The key's own name, before
    // the opening bracket, is not compared.
    if (wo == std::string::npos || wc == std::string::npos || ho == std::string::npos || hc == std::string::npos ||
        w.substr(wc) != h.substr(hc))
      return false;
    const auto split = [](const std::string& list) {
      std::vector<std::string> names;
      for (size_t at = 0; at <= list.size();) {
        const size_t end = list.find(',', at);
        names.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
      }
      return names;
    };
    const std::vector<std::string> stored = split(h.substr(ho + 1, hc - ho - 1));
    const std::vector<std::string> program = split(w.substr(wo + 1, wc - wo - 1));
    if (stored.size() != program.size()) return false;
    for (size_t c = 0; c < stored.size(); ++c) {
      // A stored field's name stands for the program's field at its place;
      // a name no stored field has (the flipped bit is here) for whatever
      // the program's key has there.
      const auto it = renamed.find(stored[c]);
      if (it != renamed.end() && it->second != program[c]) return false;
    }
  }
  return true;
}

bool RetryOverHoldSpan(int retries, const std::function<bool()>& attempt,
                       const std::function<bool(int waited_ms)>& waited) {
  if (attempt()) return true;
  const auto start = std::chrono::steady_clock::now();
  // At least one retry keeps the division below from dividing by zero. Three retries pause 500 ms
  // each, fifteen 100 ms, so the span stays the same.
  retries = std::max(retries, 1);
  const auto pause = kHoldSpan / retries;
  for (int i = 0; i < retries; ++i) {
    // Slept in short steps, so that a station that reports the wait can
    // give up within a few milliseconds of the user asking.
    const auto until = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < until) {
      // The minimum keeps the last short sleep from running past the next attempt.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
      const auto so_far = std::chrono::steady_clock::now() - start;
      // From one second on, waited is called after each short sleep, and false ends the wait
      // without another attempt.
      if (so_far >= kReportAfter &&
          !waited(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(so_far).count())))
        return false;
    }
    // Each attempt follows its pause, so the last one comes when the whole span has passed.
    if (attempt()) return true;
  }
  return false;
}

}  // namespace brinmore::record
