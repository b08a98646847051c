// The loader classes: each converts one file format into the common song.
#pragma once

#include <cstdint>

#include "loaders/ByteReader.h"

struct _QAVTransfer;

class LoaderBase {
 public:
  // Opens `path` and decodes it into `transfer`. Returns false, after
  // printing why, when the file cannot be read.
  bool Load(const char *path, _QAVTransfer *transfer);

  // Decodes a module already in memory. Every read goes through `file`.
  virtual void Decode(ByteReader &file, _QAVTransfer *transfer) = 0;

 protected:
  ~LoaderBase() = default;
};

class LoaderMOD : public LoaderBase {
 public:
  void Decode(ByteReader &file, _QAVTransfer *transfer) override;
};

class LoaderS3M : public LoaderBase {
 public:
  void Decode(ByteReader &file, _QAVTransfer *transfer) override;
};

// Format details the tests look at directly.
uint16_t ModPeriodToNote(unsigned period);
uint16_t S3MNoteFromByte(uint8_t byte);
uint8_t S3MEffectFromCommand(uint8_t command, uint8_t parameter);
