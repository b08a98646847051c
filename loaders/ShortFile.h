// What a file cut short lacks. A loader notes each pattern and sample whose
// stored bytes run past the file's end; Warning() then names them in one
// sentence with the bytes missing, so a listener hears why a song falls
// silent instead of taking it for the song.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ShortFile {
 public:
  explicit ShortFile(uint64_t fileBytes) : fileBytes_(fileBytes) {}

  // The record `number` (as the listener counts it: patterns from 0,
  // samples from 1) of `kind` ("pattern", "sample") stores `bytes` bytes
  // from offset `from`; it is noted when they run past the end.
  void Check(const char *kind, unsigned number, uint64_t from, uint64_t bytes);
  // A record the file ends before, whose size is not known.
  void Missing(const char *kind, unsigned number);

  bool Cut() const { return !records_.empty(); }
  // "the file ends before its data does: patterns 3 to 5 and sample 2 are
  // cut short, 4096 bytes missing"; empty when nothing was cut.
  std::string Warning() const;

 private:
  struct Record {
    std::string kind;
    unsigned number;
  };
  uint64_t fileBytes_;
  uint64_t missingBytes_ = 0;
  bool sizeUnknown_ = false;
  std::vector<Record> records_;
};
