// A damaged data file: pages of one file of a small data set overwritten
// with what the input says, then opened and read through the engine, in
// record order and along every key, checked and repaired. Damage may be
// refused or reported, never a crash, a read out of bounds or a leak.
//
// Input layout:
//   offset  width  meaning
//   0       1      which of the ten files (mod 10)
//   1       ...    patches, each: page (1), offset in the page (2, little
//                  endian), length n (1), then n bytes written there
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/check_files.h"
#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "record/record.h"

namespace fs = std::filesystem;
namespace rec = brinmore::record;

namespace {

constexpr size_t kPage = 4096;

struct Fixture {
  fs::path pristine, work;
  std::vector<std::string> names;   // COMPANY.DAT ...
  std::vector<std::string> bytes;   // each file as made
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const Fixture& TheFixture() {
  static const Fixture f = [] {
    Fixture x;
    char name[] = "/tmp/brinmore-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    x.pristine = fs::path(name) / "pristine";
    x.work = fs::path(name) / "work";
    if (!brinmore::files::CreateDemoFiles(x.pristine, 6, brinmore::dates::FromCivil(2026, 12, 20))) std::abort();
    rec::Engine engine(x.pristine);
    brinmore::files::DataFiles files(engine);
    for (rec::File* file : files.order) {
      x.names.push_back(file->path().filename().string());
      x.bytes.push_back(Slurp(file->path()));
      if (x.bytes.back().empty()) std::abort();
    }
    return x;
  }();
  return f;
}

void ReadEverything(rec::File& f) {
  f.Share();
  if (f.engine().ErrorCode() != 0) return;
  f.Records();
  f.Set();
  for (int i = 0; i < 10000; ++i) {
    f.Next();
    if (f.engine().ErrorCode() != 0) break;
  }
  for (const rec::Key* k : f.keys()) {
    f.Set(*k);
    for (int i = 0; i < 10000; ++i) {
      f.Next();
      if (f.engine().ErrorCode() != 0) break;
    }
  }
  f.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Fixture& fx = TheFixture();
  const size_t which = data[0] % fx.bytes.size();
  std::string damaged = fx.bytes[which];
  for (size_t at = 1; at + 4 <= size;) {
    const size_t page = data[at];
    const size_t offset = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
    size_t n = data[at + 3];
    at += 4;
    n = std::min(n, size - at);
    const size_t to = page * kPage + offset % kPage;
    if (to < damaged.size()) damaged.replace(to, std::min(n, damaged.size() - to), reinterpret_cast<const char*>(data + at), std::min(n, damaged.size() - to));
    at += n;
  }
  std::error_code ec;
  fs::remove_all(fx.work, ec);
  fs::create_directories(fx.work);
  for (size_t i = 0; i < fx.bytes.size(); ++i)
    std::ofstream(fx.work / fx.names[i], std::ios::binary) << (i == which ? damaged : fx.bytes[i]);

  {
    rec::Engine engine(fx.work);
    brinmore::files::DataFiles files(engine);
    ReadEverything(*files.order[which]);
  }
  std::FILE* out = std::fopen("/dev/null", "w");
  brinmore::files::CheckDataFiles(fx.work, false, "fuzz", out);
  brinmore::files::CheckDataFiles(fx.work, true, "fuzz", out);
  // What the repair left opens and reads, or is refused with a code.
  {
    rec::Engine engine(fx.work);
    brinmore::files::DataFiles files(engine);
    ReadEverything(*files.order[which]);
  }
  std::fclose(out);
  return 0;
}
