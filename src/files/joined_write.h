// One write over several data files that a crash leaves whole or absent.
//
// Each data file is a database of its own, so a pass over several of them is
// several transactions, and a crash between two commits would leave, say,
// contacts without their notes. A joined write keeps, in each file's own
// pass, a mark of what undoes its part (the records it added, the records it
// changed as they were before), so the mark commits or vanishes with the
// records. Once every file is written, one small transaction on COMPANY marks
// the whole as done, and only then are the undo marks dropped. Marks found
// without that last one belong to a write that never finished: the next
// start-up (or the next joined write) undoes them file by file, each undo in
// one transaction with dropping its mark.
//
// A record the write added or changed that someone else changed after it is
// left as that station wrote it: the undo never throws away another
// station's work.
//
// One joined write runs at a time: the writer holds a lock the operating
// system drops with the process, and undoing waits for no live writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/files.h"

namespace brinmore::files {

class JoinedWrite {
 public:
  // A long write keeps its undo marks in chunks of this many records, each
  // written into its file's pass as it fills, so that its memory is that of
  // a chunk whatever the number of records it writes.
  static constexpr size_t kChunkEntries = 50000;

  // `files`: the files the write may change, each opened already.
  JoinedWrite(DataFiles& data, std::vector<record::File*> files, size_t chunk_entries = kChunkEntries);
  ~JoinedWrite();
  JoinedWrite(const JoinedWrite&) = delete;
  JoinedWrite& operator=(const JoinedWrite&) = delete;

  // Waits for a joined write of another station to end (`waiting` is called
  // once when it has to), undoes what an interrupted one left, and starts a
  // pass on every file. False with the engine's code set on a failure.
  bool Begin(const std::function<void()>& waiting = {});

  // Called right after the record in the buffer of `file` was added, right
  // before the record read into it is changed by PUT, and right after.
  void Added(record::File& file);
  void Changing(record::File& file);
  void Changed(record::File& file);

  // Writes every file with its undo mark, marks the whole done, and drops the
  // marks. False with the engine's code set when it could not: what was
  // written is undone again before it returns.
  bool Commit();
  // Gives the write up: what was written is undone.
  void Abandon();

 private:
  struct Entry {
    bool added = false;
    std::string before;  // the record as it was (changed ones)
    uint64_t after = 0;  // a digest of the record as the write left it
  };
  struct Part {
    record::File* file;
    std::map<int64_t, Entry> entries;  // by record number, since the last chunk written
    int chunks = 0;                    // chunks of the mark written into the pass
    int64_t numbers_before = -1;       // NumbersGivenOut at the start
  };
  Part& PartOf(record::File& file, bool may_spill = true);
  std::string MarkText(const Part& part) const;
  bool WriteMarked();

  DataFiles& data_;
  std::vector<Part> parts_;
  std::string id_;
  bool open_ = false;
  size_t chunk_entries_;
};

// What a reader that writes nothing (an export, a check, the source of a
// copy) sees of joined writes that never finished: their part as undone. A
// record such a write added is not there; a record it changed reads as it
// was before; what another station wrote since stays, as an undo would
// leave it. A write still running counts as unfinished until it marks the
// whole done.
class UnfinishedWrites {
 public:
  // Reads the marks of every open file of `data`. False with the engine's
  // code set on a failure.
  [[nodiscard]] bool Load(DataFiles& data);
  bool empty() const { return records_ == 0; }
  // The records the unfinished writes added or changed, all files together.
  int64_t records() const { return records_; }
  // Right after a read of `file` into its buffer: false when the record is
  // one an unfinished write added (the reader skips it); a record it changed
  // is put back into the buffer as it was before.
  bool Shown(record::File& file) const;

 private:
  struct Entry {
    bool added = false;
    uint64_t after = 0;
    record::Image before;
  };
  std::map<const record::File*, std::map<int64_t, Entry>> files_;
  int64_t records_ = 0;
};

// Undoes what joined writes that never finished left (see above); nothing
// when a live station is still writing one. For the start-up. False with the
// engine's code set on a failure.
[[nodiscard]] bool FinishJoinedWrites(DataFiles& data);

}  // namespace brinmore::files
