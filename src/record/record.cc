/*
 * Holds a file's record buffer and the calls that carry records between it and the storage backend
 * that MakeBackend supplies. Declaring a field reserves room in that buffer, so a field is an
 * offset into its file's characters or LONGs, and declaring a key gives it the index by which the
 * backend knows it. An operation such as Put clears the engine's error, checks that the file is
 * open and the key is its own, and then hands over to the backend; the outcome is read from the
 * engine's error code. KeyRange and Walk are built on these same calls and use the same buffer, so
 * they overwrite what it held unless they restore it.
 */
#include "record/record.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "record/backend.h"
#include "text/text.h"

namespace brinmore::record {

// ---------------------------------------------------------------- errors

unsigned NewFileMode(const std::filesystem::path& dir) {
  struct stat st {};
  // An empty path means the current directory. A directory its group may write (0775) gives 0660,
  // so the group's other users can write the file too; one of 0755, or one that cannot be
  // examined, gives 0600.
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) != 0) return 0660;
  return 0600;
}

std::string ErrorText(int code) {
  switch (code) {
    case kOk: return "";
    case kRecordNotAvailable: return "RECORD NOT AVAILABLE";
    case kRecordNotFound: return "RECORD NOT FOUND";
    case kDuplicateKey: return "CREATES DUPLICATE KEY";
    case kKeyMismatch: return "KEY DECLARATION DIFFERS";
    case kRecordHeld: return "RECORD IS ALREADY HELD";
    case kKeysMustBeRebuilt: return "KEY FILE MUST BE REBUILT";
    case kFileNotFound: return "FILE NOT FOUND";
    case kAccessDenied: return "PERMISSION DENIED";
    case kFileLocked: return "FILE LOCKED BY ANOTHER STATION";
    case kNotADataFile: return "NOT A DATA FILE";
    case kFileDamaged: return "DATA FILE IS DAMAGED";
    case kDiskFull: return "DISK FULL";
    case kFieldMismatch: return "FIELD DECLARATION DIFFERS";
    case kNotOpen: return "FILE NOT OPEN";
    case kFileExists: return "FILE ALREADY EXISTS";
    case kIoError: return "DISK READ OR WRITE ERROR";
    case kConnectionLost: return "DATABASE CONNECTION LOST";
    case kGrowthWaits: return "FILE GROWS: OTHERS MUST CLOSE";
    default: return "FILE ERROR " + std::to_string(code);
  }
}

const std::string& Store::schema_name() const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string kPublic = "public";
  return schema.empty() ? kPublic : schema;
}

Engine::Engine(std::filesystem::path directory) : store_{std::move(directory), {}, {}} {}
Engine::Engine(Store store) : store_(std::move(store)) {}
Engine::~Engine() = default;

void Engine::SetError(int code) { SetError(code, ErrorText(code)); }

void Engine::SetError(int code, std::string text) {
  error_code_ = code;
  error_text_ = std::move(text);
}

// ---------------------------------------------------------------- fields

Field::Field(File& file, std::string name, Kind kind, int width, int offset)
    : file_(file), name_(std::move(name)), kind_(kind), width_(width), offset_(offset) {}

StrField::StrField(File& file, std::string name, int width)
    : Field(file, std::move(name), Kind::kString, width, file.DeclareChars(width)) {
  file.DeclareField(this);
}

// A group takes no room of its own: it overlays the fields from first to last, so a change through
// either shows in the other. With first at offset 10 and last at offset 25, 5 wide, the group
// starts at 10 and is 25 + 5 - 10 = 20 wide. First must be declared before last.
StrField::StrField(File& file, std::string name, const StrField& first, const StrField& last)
    : Field(file, std::move(name), Kind::kGroup, last.offset_ + last.width_ - first.offset_,
            first.offset_) {
  file.DeclareField(this);
}

// For a memo, which lives outside the character buffer; hence offset 0. It is not entered in the
// file's field list here: MemoField does that once the memo's text has its size.
StrField::StrField(File& file, std::string name, Kind kind, int width)
    : Field(file, std::move(name), kind, width, 0) {}

// Worked out at each call, since declaring another field may move the buffer. Don't keep the
// pointer across a declaration.
char32_t* StrField::data() {
  if (kind_ == Kind::kMemo) return file_.memo_text_.data();
  return file_.chars_.data() + offset_;
}

const char32_t* StrField::data() const {
  if (kind_ == Kind::kMemo) return file_.memo_text_.data();
  return file_.chars_.data() + offset_;
}

std::string StrField::str() const { return ToUtf8(TrimRight(view())); }

void StrField::set(std::string_view utf8) { set(std::u32string_view(FromUtf8(utf8))); }

// Fills the whole width, so nothing of a longer earlier value is left behind. In a field 5 wide,
// "AB" is stored with three blanks after it and "ABCDEFG" is cut to "ABCDE" without an error.
void StrField::set(std::u32string_view text) {
  char32_t* d = data();
  size_t n = std::min(text.size(), static_cast<size_t>(width_));
  std::copy_n(text.data(), n, d);
  std::fill(d + n, d + width_, U' ');
}

bool StrField::blank() const {
  std::u32string_view v = view();
  return std::all_of(v.begin(), v.end(), [](char32_t c) { return c == U' '; });
}

// The offset of a LONG counts entries of longs_, not characters, and its width of 1 is one such
// entry.
LongField::LongField(File& file, std::string name)
    : Field(file, std::move(name), Kind::kLong, 1, file.DeclareLong()) {
  file.DeclareField(this);
}

int32_t* LongField::data() { return file_.longs_.data() + offset_; }
const int32_t* LongField::data() const { return file_.longs_.data() + offset_; }

// The lines are one run of characters without separators: 10 lines of 60 make 600. The file keeps
// a single memo pointer and a single memo text, both set here.
MemoField::MemoField(File& file, std::string name, int lines, int line_width)
    : StrField(file, std::move(name), Kind::kMemo, lines * line_width),
      lines_(lines),
      line_width_(line_width) {
  file.memo_ = this;
  file.memo_text_.assign(static_cast<size_t>(width_), U' ');
  file.DeclareField(this);
}

// The components are pointers to the file's fields, not copies, so the fields must live as long as
// the key. The index is the key's place in the order of declaration.
Key::Key(File& file, std::string name, std::vector<const Field*> components, bool unique)
    : file_(file), name_(std::move(name)), components_(std::move(components)), unique_(unique) {
  index_ = file.DeclareKey(this);
}

// ---------------------------------------------------------------- file

File::File(Engine& engine, std::string name, std::string prefix)
    : engine_(engine),
      name_(std::move(name)),
      prefix_(std::move(prefix)),
      impl_(MakeBackend(*this)) {}

// The backend is closed while the buffer and the names it refers to still exist.
File::~File() { impl_->Close(); }

std::filesystem::path File::path() const { return engine_.directory() / (name_ + ".DAT"); }

// Returns the size before the growth: with 30 characters declared, a width of 20 returns 30 and
// leaves 50. A Snapshot taken before a declaration no longer fits the buffer, and Restore refuses
// it.
int File::DeclareChars(int width) {
  int offset = static_cast<int>(chars_.size());
  chars_.resize(chars_.size() + static_cast<size_t>(width), U' ');
  return offset;
}

int File::DeclareLong() {
  longs_.push_back(0);
  return static_cast<int>(longs_.size()) - 1;
}

void File::DeclareField(Field* f) { fields_.push_back(f); }

int File::DeclareKey(Key* k) {
  keys_.push_back(k);
  return static_cast<int>(keys_.size()) - 1;
}

namespace {
// A key of another file, or a file not open, is refused before the engine
// touches anything.
bool Usable(File& f, const Key* key) {
  if (!f.is_open()) {
    f.engine().SetError(kNotOpen);
    return false;
  }
  // The index alone would not do, as another file may have a key with the same one; the slot must
  // hold this very key. The code is kNotOpen here as well, and only the text tells the two cases
  // apart.
  if (key != nullptr && (&key->file() != &f || key->index() < 0 ||
                         key->index() >= static_cast<int>(f.keys().size()) ||
                         f.keys()[key->index()] != key)) {
    f.engine().SetError(kNotOpen, "KEY IS NOT OF THIS FILE");
    return false;
  }
  return true;
}
}  // namespace

void File::Create() {
  engine_.ClearError();
  impl_->Create();
}

void File::Remove() {
  engine_.ClearError();
  // Closed first, so that this station's own hold on the file is gone before it is removed.
  impl_->Close();
  impl_->Remove();
}

void File::Open() {
  engine_.ClearError();
  impl_->Open(true);
}

void File::Share() {
  engine_.ClearError();
  impl_->Open(false);
  if (engine_.ErrorCode() != kGrowthWaits) return;
  // The other station on a file to grow may be one of this version starting
  // at the same moment, holding the file shared as this one does, so that
  // neither can grow it. This one lets go and tries again at random moments
  // over the hold span: one of them grows it and the other finds it grown.
  std::minstd_rand random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                                reinterpret_cast<uintptr_t>(this)));
  const auto until = std::chrono::steady_clock::now() + kHoldSpan;
  // A locked file counts as a reason to wait here, because the other station may have the file to
  // itself while growing it. Success or a different error ends the loop, and when the time runs
  // out the last attempt's error stands. A file found locked at the very first attempt is not
  // retried.
  while (std::chrono::steady_clock::now() < until &&
         (engine_.ErrorCode() == kGrowthWaits || engine_.ErrorCode() == kFileLocked)) {
    // Waits 20 to 119 milliseconds, so that two stations that collided are unlikely to collide
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 100));
    engine_.ClearError();
    impl_->Open(false);
  }
}

void File::Close() {
  engine_.ClearError();
  impl_->Close();
}

bool File::is_open() const { return impl_->is_open(); }

void File::Build() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Build();
}

void File::Empty() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Empty();
}

void File::Set(const Key& key) {
  engine_.ClearError();
  if (Usable(*this, &key)) impl_->SetOrder(key.index());
}

void File::Set() {
  // Clears the error but passes no key: -1 is the order that belongs to none.
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->SetOrder(-1);
}

void File::SetByValue(const Key& key) {
  engine_.ClearError();
  if (Usable(*this, &key)) impl_->SetByValue(key.index());
}

void File::SetAt(const Key& key, int64_t record_number) {
  engine_.ClearError();
  if (Usable(*this, &key)) impl_->SetAt(key.index(), record_number);
}

void File::Next() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Step(1, true);
}

void File::Previous() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Step(-1, true);
}

// Only the sign of n gives the direction: -3 takes three steps back, and 0 takes none. A failure
// other than reaching an end stops the skip and stays in the engine.
void File::Skip(int n) {
  engine_.ClearError();
  if (!Usable(*this, nullptr)) return;
  int dir = n < 0 ? -1 : 1;
  for (int i = 0; i < (n < 0 ? -static_cast<int64_t>(n) : n); ++i) {
    if (!impl_->Step(dir, false)) {
      // Running into either end is where a skip stops, not a failure.
      if (engine_.ErrorCode() == kRecordNotAvailable) engine_.ClearError();
      break;
    }
  }
}

// False is also the answer for a file that is not open, with kNotOpen set, so a loop that runs
// until Eof must look at the error too.
bool File::Eof() {
  engine_.ClearError();
  return Usable(*this, nullptr) && impl_->AtEnd(1);
}

bool File::Bof() {
  engine_.ClearError();
  return Usable(*this, nullptr) && impl_->AtEnd(-1);
}

void File::Get(const Key& key) {
  engine_.ClearError();
  if (Usable(*this, &key)) impl_->GetByKey(key.index());
}

void File::Get(int64_t record_number) {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->GetByNumber(record_number);
}

void File::Add() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Add();
}

void File::AddNumbered(int64_t record_number) {
  engine_.ClearError();
  if (!Usable(*this, nullptr)) return;
  // Numbers start at 1. The check comes after Usable, so a closed file reports kNotOpen whatever
  // the number.
  if (record_number <= 0) return engine_.SetError(kRecordNotAvailable);
  impl_->AddNumbered(record_number);
}

int64_t File::NumbersGiven() {
  engine_.ClearError();
  return Usable(*this, nullptr) ? impl_->NumbersGiven() : 0;
}

void File::GiveNumbersAfter(int64_t record_number) {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->GiveNumbersAfter(record_number);
}

void File::Put() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Put();
}

void File::Delete() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Delete();
}

// False means that the index gave no answer and the caller must find the records another way; true
// with an empty list means that nothing matched. The hits are candidates: the PostgreSQL index
// holds words without their positions, so a phrase must be checked in the records. There the limit
// holds for name matches and for matches anywhere separately, so a limit of 50 can bring up to 100
// numbers.
bool File::SearchIndex(const std::vector<std::vector<std::u32string>>& terms, size_t limit, std::vector<int64_t>& out) {
  engine_.ClearError();
  out.clear();
  if (!search_ || !Usable(*this, nullptr)) return false;
  return impl_->Search(terms, limit, out);
}

void File::Hold() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Hold();
}

void File::Release() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Release();
}

// Leaves the engine's error alone, so it can be called between an operation and the check of its
// result.
int64_t File::Pointer() const { return impl_->pointer(); }

int64_t File::Records() {
  engine_.ClearError();
  return Usable(*this, nullptr) ? impl_->Records() : 0;
}

// The low end comes from the image and the high end from the buffer as the caller left it. The
// backend works out keys from the buffer alone, so the image is loaded just long enough to take
// its key, and the caller's values are put back before the count.
int64_t File::CountBetween(const Key& key, const Image& from) {
  engine_.ClearError();
  if (!Usable(*this, &key)) return 0;
  const Image to = Snapshot();
  Restore(from);
  // An image of the wrong size was refused and the buffer not touched, so there is nothing to put
  // back.
  if (engine_.ErrorCode() != kOk) return 0;
  const std::vector<KeyValue> low = impl_->KeyOfBuffer(key.index());
  Restore(to);
  return impl_->CountBetween(key.index(), low, impl_->KeyOfBuffer(key.index()));
}

std::string File::DataSetId(std::string_view proposed) {
  engine_.ClearError();
  return Usable(*this, nullptr) ? impl_->DataSetId(proposed) : std::string();
}

std::string File::Mark(std::string_view name) {
  engine_.ClearError();
  return Usable(*this, nullptr) ? impl_->Mark(name) : std::string();
}

void File::SetMark(std::string_view name, std::string_view value) {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->SetMark(name, value);
}

std::string File::Side(std::string_view name, int64_t record_number) {
  engine_.ClearError();
  return Usable(*this, nullptr) ? impl_->Side(name, record_number) : std::string();
}

void File::SetSide(std::string_view name, int64_t record_number, std::string_view value, bool gone) {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->SetSide(name, record_number, value, gone);
}

std::vector<File::SideEntry> File::SideEntries(std::string_view name) {
  engine_.ClearError();
  std::vector<SideEntry> out;
  // An empty name is stopped here because the backend takes it as a request for the entries under
  // every name, which is how AllSideEntries asks.
  if (name.empty() || !Usable(*this, nullptr)) return out;
  for (auto& [n, e] : impl_->SideEntries(name)) out.push_back(std::move(e));
  return out;
}

std::vector<std::pair<std::string, File::SideEntry>> File::AllSideEntries() {
  engine_.ClearError();
  return Usable(*this, nullptr) ? impl_->SideEntries({}) : std::vector<std::pair<std::string, SideEntry>>{};
}

// Sets only the buffer, open file or not; the current position and the stored record stay as they
// are. The memo is blanked whatever the sign of n.
void File::Clear(int n) {
  engine_.ClearError();
  // U+10FFFF and U+0000 are the highest and lowest code points: no text a
  // user can type folds to a key above or below them.
  char32_t c = n > 0 ? U'\U0010FFFF' : n < 0 ? U'\0' : U' ';
  int32_t v = n > 0 ? INT32_MAX : n < 0 ? INT32_MIN : 0;
  std::fill(chars_.begin(), chars_.end(), c);
  std::fill(longs_.begin(), longs_.end(), v);
  std::fill(memo_text_.begin(), memo_text_.end(), U' ');
}

void File::Stream() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Stream();
}

void File::Flush() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->Flush();
}

void File::Buffer() { Stream(); }

void File::BeginSteadyRead() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->BeginSteadyRead();
}

// Does not clear the error first, so a failure during the steady read is not wiped here before the
// caller looks.
void File::EndSteadyRead() {
  if (is_open()) impl_->EndSteadyRead();
}

// The key is checked but not passed on.
void File::Cache(const Key& key) {
  engine_.ClearError();
  if (Usable(*this, &key)) impl_->Cache();
}

bool File::AwaitOtherStationsWrite(std::chrono::milliseconds limit) {
  // A closed file answers true at once, without waiting out the limit.
  return !is_open() || impl_->AwaitNotice(limit);
}

void File::FreeMemory() {
  engine_.ClearError();
  if (Usable(*this, nullptr)) impl_->FreeMemory();
}

// Copies the field values only: neither the position in the file nor the record's number is kept.
Image File::Snapshot() const { return Image{chars_, longs_, memo_text_}; }

void File::Restore(const Image& image) {
  // An image of another file is refused whole rather than half copied.
  if (image.chars.size() != chars_.size() || image.longs.size() != longs_.size() ||
      image.memo.size() != memo_text_.size()) {
    engine_.SetError(kFieldMismatch);
    return;
  }
  // Wipes an earlier error as well, so a caller that restores the buffer after a failure must save
  // the error first, as KeyRange::Count does.
  engine_.ClearError();
  chars_ = image.chars;
  longs_ = image.longs;
  memo_text_ = image.memo;
}

// ---------------------------------------------------------------- key ranges

namespace {
const Field& FirstComponent(const Key& key) { return *key.components().front(); }
bool IsLong(const Field& f) { return f.kind() == Field::Kind::kLong; }
// Brought to the component's width because Side compares it with the field's whole view: a bare
// "AB" would sort below "AB" followed by blanks and never equal it.
std::u32string Folded(std::u32string_view text, int width) { return Upper(Fit(text, static_cast<size_t>(width))); }
}  // namespace

// A range of one value, the one in the buffer at this moment; later changes to the buffer don't
// move it.
KeyRange::KeyRange(const Key& key) : key_(&key) {
  const Field& f = FirstComponent(key);
  if (IsLong(f)) {
    low_ = high_ = static_cast<const LongField&>(f).get();
  } else {
    text_ = Folded(static_cast<const StrField&>(f).view(), f.width());
  }
}

// For a key whose first component is a LONG. Both ends belong to the range, and a low above the
// high makes it empty.
KeyRange::KeyRange(const Key& key, int32_t low, int32_t high) : key_(&key), low_(low), high_(high) {}

KeyRange::KeyRange(const Key& key, std::u32string_view text)
    : key_(&key), text_(Folded(text, FirstComponent(key).width())) {}

// Judges the record in the buffer by the key's first component alone. For 10 to 20, a value of 9
// gives -1, 20 gives 0 and 21 gives 1. Without a key the answer is 0.
int KeyRange::Side() const {
  if (!key_) return 0;
  const Field& f = FirstComponent(*key_);
  if (IsLong(f)) {
    const int32_t v = static_cast<const LongField&>(f).get();
    return v < low_ ? -1 : (v > high_ ? 1 : 0);
  }
  const std::u32string v = Upper(static_cast<const StrField&>(f).view());
  return v < text_ ? -1 : (v > text_ ? 1 : 0);
}

// Writes the first component and nothing else, so Clear must come before it: the other components
// then keep their lowest or highest values. For a key of two LONGs and the value 7, the start is
// (7, INT32_MIN) and the end (7, INT32_MAX), which takes in every record with 7.
void KeyRange::Put(bool high) const {
  if (!key_) return;
  // A key's components are the file's own fields, declared writable.
  Field& f = const_cast<Field&>(FirstComponent(*key_));
  if (IsLong(f)) {
    static_cast<LongField&>(f).set(high ? high_ : low_);
  } else {
    static_cast<StrField&>(f).set(std::u32string_view(text_));
  }
}

// Overwrites the whole buffer, so changes not yet written with Put are lost.
void KeyRange::SetToStart() const {
  if (!key_) return;
  key_->file().Clear(-1);
  Put(false);
  key_->file().SetByValue(*key_);
}

void KeyRange::SetToEnd() const {
  if (!key_) return;
  key_->file().Clear(1);
  Put(true);
  key_->file().SetByValue(*key_);
}

// Builds both ends in the buffer, the low one kept as an image and the high one left in place, as
// CountBetween expects, and then gives the caller its buffer back.
int64_t KeyRange::Count() const {
  if (!key_) return 0;
  File& file = key_->file();
  const Image kept = file.Snapshot();
  file.Clear(-1);
  Put(false);
  const Image from = file.Snapshot();
  file.Clear(1);
  Put(true);
  const int64_t n = file.CountBetween(*key_, from);
  // Saved before the buffer is restored, because Restore clears the error and a failed count would
  // pass for a real one.
  const int code = file.engine().ErrorCode();
  const std::string text = file.engine().Error();
  file.Restore(kept);
  if (code != kOk) file.engine().SetError(code, text);
  return n;
}

// Reads the next record of the range into the buffer; the first call also positions the file. The
// walk has no position of its own, so moving the file between calls moves the walk. False ends it
// for good, whether through the range's end or a failure, so the caller must look at the error
// after the loop.
bool Walk::Next() {
  if (done_ || !range_) return false;
  File& file = range_.key()->file();
  Engine& engine = file.engine();
  if (!started_) {
    started_ = true;
    range_.SetToStart();
    if (engine.ErrorCode() != kOk) return done_ = true, false;
  }
  file.Next();
  if (engine.ErrorCode() == kRecordNotAvailable) {  // the end of the file
    engine.ClearError();
    return done_ = true, false;
  }
  // The error is tested first, since after a failed read the buffer need not hold the next record.
  // Leaving the range is noticed only by reading past it: with 10 to 20 and records 10, 15 and 25,
  // the third call returns false with 25 in the buffer.
  done_ = engine.ErrorCode() != kOk || range_.Side() != 0;
  return !done_;
}

}  // namespace brinmore::record
