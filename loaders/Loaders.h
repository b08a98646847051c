// The loader classes: each converts one file format into the common song.
#pragma once

#include <cstdint>

#include "engine/Console.h"
#include "loaders/ByteReader.h"

struct _QAVTransfer;
struct SourceSong;

class LoaderBase {
 public:
  // Opens `path` and decodes it into `transfer`. Returns false, after
  // printing why on standard error, when the file cannot be read.
  bool Load(const char *path, _QAVTransfer *transfer);

  // Decodes a module already in memory. Every read goes through `file`.
  virtual void Decode(ByteReader &file, _QAVTransfer *transfer) = 0;

  // Where the loader's lines go: standard output unless redirected.
  Console console;

  // Where the loader also keeps the file as stored, for the tracker rules
  // (loaders/SourceSong.h); null, the default, keeps nothing and changes
  // nothing. The MOD, S3M, 669, MTM, XM and PLM loaders fill it.
  SourceSong *source = nullptr;

 protected:
  ~LoaderBase() = default;
  // Reads the whole file at `path`; false, after printing why, when it
  // cannot be read.
  static bool ReadModule(const char *path, ByteReader &file);
};

class Loader669 : public LoaderBase {
 public:
  void Decode(ByteReader &file, _QAVTransfer *transfer) override;
};

class LoaderPLM : public LoaderBase {
 public:
  void Decode(ByteReader &file, _QAVTransfer *transfer) override;
};

// Describes an XM file on the console; converts nothing, so the song and the
// transfer record stay exactly as they were.
class LoaderXM : public LoaderBase {
 public:
  void Decode(ByteReader &file, _QAVTransfer *transfer) override;

 private:
  void Describe(ByteReader &file);
};

class LoaderMOD : public LoaderBase {
 public:
  void Decode(ByteReader &file, _QAVTransfer *transfer) override;
};

class LoaderMTM : public LoaderBase {
 public:
  void Decode(ByteReader &file, _QAVTransfer *transfer) override;
};

class LoaderS3M : public LoaderBase {
 public:
  void Decode(ByteReader &file, _QAVTransfer *transfer) override;
};

// One loader of each format the classic rules read, as a player holds
// them (the format table's classic loader column picks one).
struct ClassicLoaders {
  Loader669 loader669;
  LoaderPLM loaderPLM;
  LoaderXM loaderXM;
  LoaderMOD loaderMOD;
  LoaderMTM loaderMTM;
  LoaderS3M loaderS3M;
};

// Prints the start of a FAR file; no extension selects it.
class LoaderFAR : public LoaderBase {
 public:
  void Decode(ByteReader &file, _QAVTransfer *transfer) override;
};

// Prints the start of a LIQ file. It takes no transfer record and provides
// no Decode, so the class stays abstract; its Load hides the inherited one.
// Describe needs no object, so the header can be read without one.
class LoaderLIQ : public LoaderBase {
 public:
  bool Load(const char *path);
  static void Describe(ByteReader &file, Console &console);
};

// Reads a MOD file as stored into `song`, whatever its signature says.
void ReadModSource(ByteReader &file, SourceSong &song);
// Reads a 669 file as stored into `song`.
void Read669Source(ByteReader &file, SourceSong &song);
// Reads an MTM file as stored into `song`.
void ReadMTMSource(ByteReader &file, SourceSong &song);
// Reads an S3M file as stored into `song`.
void ReadS3MSource(ByteReader &file, SourceSong &song);
// Reads an XM file as stored into `song`; the format stays kNone for a file
// the tracker would not play (no channels, or more than 32).
void ReadXMSource(ByteReader &file, SourceSong &song);
// Reads an IT file as Impulse Tracker loads it into `song`; the format
// stays kNone for a file without the IMPM signature.
void ReadITSource(ByteReader &file, SourceSong &song);
// Reads a PLM file as stored into `song`.
void ReadPLMSource(ByteReader &file, SourceSong &song);
// The S3M decoding steps the tests look at directly.
uint16_t S3MNoteFromByte(uint8_t byte);
// Prints on `console` what cannot be played.
uint8_t S3MEffectFromCommand(uint8_t command, uint8_t parameter, Console &console);
