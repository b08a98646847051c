// The bounded reader: a file streamed from disk reads exactly like the same
// bytes held in memory, and files too large for a module are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/Song.h"
#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "tests/Console.h"
#include "tests/ScratchDir.h"
#include "tests/builders/ExampleSongs.h"

namespace {

using qavtest::ScratchFile;
using qavtest::ScratchPath;

ByteReader Open(const std::string &path, uint64_t cap = ByteReader::kMaxFileBytes) {
  ByteReader reader;
  std::string error;
  EXPECT_TRUE(ByteReader::FromFile(path.c_str(), reader, error, cap)) << error;
  return reader;
}

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}

// Everything a loader can observe of one call.
struct Observed {
  uint64_t tell, remaining;
  int result;
  std::vector<uint8_t> buffer;
  bool operator==(const Observed &o) const {
    return tell == o.tell && remaining == o.remaining && result == o.result && buffer == o.buffer;
  }
};

// Random seeks (also past the end and back into the window), block reads
// small and larger than the window that run over the end, single characters
// and 16-bit fields, the same on both readers.
TEST(ByteReader, StreamedFileReadsLikeTheSameBytesInMemory) {
  const std::vector<uint8_t> bytes = Counting(3 * ByteReader::kWindowBytes + 1234);
  ScratchFile file("_stream.bin", bytes);
  ByteReader memory(bytes);
  ByteReader streamed = Open(file.path());
  ASSERT_EQ(streamed.size(), memory.size());

  uint32_t state = 12345;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  auto step = [](ByteReader &r, uint32_t op, uint32_t arg) {
    const uint64_t size = r.size();
    Observed o{0, 0, 0, {}};
    auto readBlock = [&](size_t count) {
      o.buffer.assign(count, 0xEE);
      o.result = int(r.read(o.buffer.data(), count));
    };
    switch (op % 8) {
      case 0: r.seek(arg % (size + 1000)); break;
      case 1: r.skip(arg % 300); break;
      case 2: readBlock(arg % 600); break;
      case 3: o.result = r.getc(); break;
      case 4: o.result = r.readU16LE(uint16_t(arg)); break;
      case 5: r.seek(size - arg % 4); break;
      case 6: readBlock(arg % (2 * ByteReader::kWindowBytes)); break;
      case 7: r.seek(r.tell() - std::min<uint64_t>(r.tell(), arg % 5000)); break;
    }
    o.tell = r.tell();
    o.remaining = r.remaining();
    return o;
  };
  for (int i = 0; i < 5000; i++) {
    const uint32_t op = next(), arg = next();
    ASSERT_TRUE(step(memory, op, arg) == step(streamed, op, arg)) << "operation " << i;
  }
}

// The decoded fields of the song model, side by side.
auto Fields(const _QAVSong &s) {
  return std::make_tuple(s.name, s.numChannels, s.numSamples, s.numPatterns, s.numOrders,
                         s.initialSpeed, s.initialTempo,
                         std::vector<uint8_t>(s.orders, s.orders + 256));
}
auto Fields(const _QAVSample &s) {
  return std::make_tuple(s.name, s.length, s.finetune, s.volume, s.loopStart, s.loopEnd,
                         s.c4Speed, s.bits, s.data);
}
auto Fields(const _QAVNote &n) {
  return std::make_tuple(n.note, n.sample, n.volume, n.effect, n.data);
}

void ExpectSameSong(const _QAVSong &a, const _QAVSong &b, const _QAVTransfer &ta,
                    const _QAVTransfer &tb) {
  EXPECT_EQ(Fields(a), Fields(b));
  ASSERT_EQ(ta.samples.size(), tb.samples.size());
  for (size_t i = 0; i < ta.samples.size(); i++)
    EXPECT_EQ(Fields(ta.samples[i]), Fields(tb.samples[i])) << "sample " << i;
  ASSERT_EQ(ta.patterns.size(), tb.patterns.size());
  for (size_t p = 0; p < ta.patterns.size(); p++) {
    ASSERT_EQ(ta.patterns[p].tracks.size(), tb.patterns[p].tracks.size());
    for (size_t t = 0; t < ta.patterns[p].tracks.size(); t++) {
      const _QAVTrack &x = ta.patterns[p].tracks[t], &y = tb.patterns[p].tracks[t];
      ASSERT_EQ(x.numRows, y.numRows);
      ASSERT_EQ(x.notes.size(), y.notes.size());
      for (size_t r = 0; r < x.notes.size(); r++)
        ASSERT_EQ(Fields(x.notes[r]), Fields(y.notes[r]))
            << "pattern " << p << " track " << t << " row " << r;
    }
  }
}

LoaderBase *LoaderFor(const std::string &format) {
  static LoaderMOD mod;
  static LoaderS3M s3m;
  if (format == "MOD") return &mod;
  if (format == "S3M") return &s3m;
  return nullptr;
}

// Whole example songs and cut-off ones: a loader decodes the same song
// whether the file is streamed or held in memory.
TEST(ByteReader, LoadersDecodeTheSameSongFromBothForms) {
  for (const examplesongs::FormatSongs &format : examplesongs::ExampleSongsByFormat()) {
    LoaderBase *loader = LoaderFor(format.format);
    if (!loader) continue;
    for (const examplesongs::Bytes &whole : format.songs()) {
      for (size_t cut : {whole.size(), whole.size() * 2 / 3, whole.size() / 5}) {
        SCOPED_TRACE(std::string(format.format) + " cut at " + std::to_string(cut));
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
        ScratchFile file(std::string("_song.") + format.format, bytes);
        _QAVSong fromMemory, fromFile;
        _QAVTransfer memoryTransfer, fileTransfer;
        memoryTransfer.song = &fromMemory;
        fileTransfer.song = &fromFile;
        const std::string memoryConsole = qavtest::Captured([&] {
          ByteReader memory(bytes);
          loader->Decode(memory, &memoryTransfer);
        });
        bool loaded = false;
        const std::string fileConsole =
            qavtest::Captured([&] { loaded = loader->Load(file.path().c_str(), &fileTransfer); });
        ASSERT_TRUE(loaded);
        EXPECT_EQ(memoryConsole, fileConsole);
        ExpectSameSong(fromMemory, fromFile, memoryTransfer, fileTransfer);
      }
    }
  }
}

struct Refusal {
  bool opened;
  std::string error;
};

Refusal OpenWithCap(const std::string &path, uint64_t cap) {
  ByteReader reader;
  Refusal r;
  r.opened = ByteReader::FromFile(path.c_str(), reader, r.error, cap);
  return r;
}

TEST(ByteReader, RegularFileOverTheCapIsRefusedFromItsSize) {
  ScratchFile file("_cap.bin", Counting(1000));
  EXPECT_TRUE(OpenWithCap(file.path(), 1000).opened);
  const Refusal over = OpenWithCap(file.path(), 999);
  EXPECT_FALSE(over.opened);
  EXPECT_EQ(over.error, "file is larger than 1 GiB, too large for a module");

  // At the real cap: a sparse file of 1 GiB and one byte more is refused
  // without a read; one of exactly 1 GiB is streamed, not read in whole.
  const std::string sparse = ScratchPath("_sparse.MOD");
  for (uint64_t size : {ByteReader::kMaxFileBytes + 1, ByteReader::kMaxFileBytes}) {
    FILE *f = std::fopen(sparse.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), off_t(size)), 0);
    std::fclose(f);
    ByteReader reader;
    std::string error;
    const bool opened = ByteReader::FromFile(sparse.c_str(), reader, error);
    EXPECT_EQ(opened, size == ByteReader::kMaxFileBytes) << size;
    if (!opened) {
      // The loader names the file and the reason, and decodes nothing.
      _QAVSong song;
      _QAVTransfer transfer;
      transfer.song = &song;
      ::testing::internal::CaptureStderr();
      EXPECT_FALSE(LoaderMOD().Load(sparse.c_str(), &transfer));
      EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                "Error: cannot read module '" + sparse +
                    "': file is larger than 1 GiB, too large for a module\n");
      EXPECT_TRUE(transfer.patterns.empty());
    } else {
      EXPECT_EQ(reader.size(), size);
      reader.seek(size - 1);
      EXPECT_EQ(reader.getc(), 0);
      EXPECT_EQ(reader.getc(), EOF);
    }
  }
  std::remove(sparse.c_str());
}

// A device or a pipe has no size to check: it is read up to the cap, and
// refused once more comes.
TEST(ByteReader, StreamsOfUnknownLengthAreReadUpToTheCap) {
  const Refusal zero = OpenWithCap("/dev/zero", 100000);
  EXPECT_FALSE(zero.opened);
  EXPECT_EQ(zero.error, "file is larger than 1 GiB, too large for a module");

  const std::string fifo = ScratchPath("_pipe.MOD");
  const auto previousHandler = std::signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (size_t length : {size_t(0), size_t(70000), size_t(200000)}) {
    const std::vector<uint8_t> bytes = Counting(length);
    // The reader stops early on the long one, so the writer's errors and
    // SIGPIPE are expected.
    std::thread writer([&] {
      if (FILE *f = std::fopen(fifo.c_str(), "wb")) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    });
    ByteReader reader;
    std::string error;
    const bool opened = ByteReader::FromFile(fifo.c_str(), reader, error, 100000);
    writer.join();
    EXPECT_EQ(opened, length <= 100000) << length;
    if (!opened) continue;
    std::vector<uint8_t> got(length);
    EXPECT_EQ(reader.read(got.data(), length + 1), length);
    EXPECT_EQ(got, bytes);
  }
  std::remove(fifo.c_str());
  std::signal(SIGPIPE, previousHandler);
}

TEST(ByteReader, FilesThatCannotBeReadSayWhy) {
  const struct { std::string path; std::string error; } cases[] = {
      {ScratchPath("_missing.MOD"), "No such file or directory"},
      {std::string(::testing::TempDir()), "Is a directory"},
  };
  for (const auto &c : cases) {
    const Refusal r = OpenWithCap(c.path, ByteReader::kMaxFileBytes);
    EXPECT_FALSE(r.opened) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
  }
}

}  // namespace
