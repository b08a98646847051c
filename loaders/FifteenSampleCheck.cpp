/*
 * Decides whether a file's first 600 bytes could be a 15-sample module header, and words the
 * reason when they could not. The tests run from the file size through the title, the sample
 * records and the song length to the order table, and the first one that fails returns its clause.
 * An empty string means that all of them passed.
 */
#include "loaders/FifteenSampleCheck.h"

#include "loaders/ByteReader.h"

namespace {

constexpr unsigned kSamples = 15;
constexpr size_t kTitleBytes = 20, kRecordBytes = 30, kNameBytes = 22;
// 20 + 15 * 30 = 470: the song length byte. The orders start two bytes on, at 472, and their 128
// bytes end at 600.
constexpr size_t kLengthAt = kTitleBytes + kSamples * kRecordBytes;
// Both peers: a sample's volume at most 64 and its length at most 64 KiB;
// libxmp lets the finetune byte be 0 to 15 (libopenmpt only 0), libopenmpt
// lets a name hold some unprintable characters (libxmp none).
constexpr uint8_t kMaxVolume = 64, kMaxFinetune = 15;
constexpr uint32_t kMaxLengthWords = 32768;
constexpr unsigned kMaxTitleControls = 5, kMaxNameControls = 48;
constexpr unsigned kMaxOrders = 128;
// libxmp refuses a highest pattern of 127 and above, libopenmpt of 64.
constexpr unsigned kMaxPattern = 126;

// Zero bytes are not counted, since they pad short names.
unsigned Unprintable(const uint8_t *field, size_t width) {
  unsigned count = 0;
  for (size_t i = 0; i < width; i++) count += field[i] != 0 && (field[i] < 0x20 || field[i] >= 0x80);
  return count;
}

std::string SampleClause(unsigned sample, const char *what, unsigned value, unsigned most) {
  return "sample " + std::to_string(sample) + "'s " + what + " is " + std::to_string(value) + " (at most " +
         std::to_string(most) + ")";
}

}  // namespace

std::string WhyNoFifteenSampleHeader(const uint8_t *header, uint64_t fileBytes) {
  const std::string lead = "has no signature and is no 15-sample module: ";
  // Must come first: `header` is not touched until the file is known to hold all 600 bytes.
  if (fileBytes < kFifteenSampleHeaderBytes)
    return lead + "it holds " + std::to_string(fileBytes) + " bytes, fewer than the 600 of the header";
  unsigned controls = Unprintable(header, kTitleBytes);
  if (controls > kMaxTitleControls)
    return lead + "its title holds " + std::to_string(controls) + " unprintable characters";
  uint32_t totalWords = 0;
  for (unsigned i = 0; i < kSamples; i++) {
    const uint8_t *record = header + kTitleBytes + i * kRecordBytes;
    // The count carries on from the title: 5 there and 44 in the names make 49, one too many.
    controls += Unprintable(record, kNameBytes);
    if (controls > kMaxNameControls)
      return lead + "its title and sample names hold more than " + std::to_string(kMaxNameControls) +
             " unprintable characters";
    // A big-endian count of two-byte words; the finetune byte follows at 24 and the volume at 25.
    const uint32_t words = LoadU16BE(record + 22);
    if (record[25] > kMaxVolume) return lead + SampleClause(i + 1, "volume", record[25], kMaxVolume);
    if (record[24] > kMaxFinetune) return lead + SampleClause(i + 1, "finetune byte", record[24], kMaxFinetune);
    if (words > kMaxLengthWords) return lead + SampleClause(i + 1, "length in words", words, kMaxLengthWords);
    totalWords += words;
  }
  if (totalWords == 0) return lead + "none of its samples holds data";
  const unsigned orders = header[kLengthAt];
  if (orders > kMaxOrders)
    return lead + "its song length is " + std::to_string(orders) + " (at most " + std::to_string(kMaxOrders) + ")";
  // Tests the whole table, not just the first `orders` entries, so a high number beyond the song's
  // length also refuses the file.
  for (unsigned i = 0; i < 128; i++) {
    const unsigned pattern = header[kLengthAt + 2 + i];
    if (pattern > kMaxPattern)
      return lead + "order " + std::to_string(i) + " names pattern " + std::to_string(pattern) + " (at most " +
             std::to_string(kMaxPattern) + ")";
  }
  return std::string();
}
