#include "loaders/ITCompression.h"

#include "loaders/FileTable.h"

namespace it {
namespace {

class BitReader {
 public:
  BitReader(const uint8_t *bytes, size_t count) : bytes_(bytes), count_(count), bits_(uint64_t(count) * 8) {}
  bool Has(unsigned width) const { return at_ + width <= bits_; }
  // The next `width` bits (at most 17), least significant first; the
  // caller has checked they are there.
  uint32_t Read(unsigned width) {
    const size_t byte = size_t(at_ >> 3);
    uint32_t window = 0;
    for (size_t k = 0; k < 4 && byte + k < count_; k++) window |= uint32_t(bytes_[byte + k]) << (8 * k);
    const uint32_t value = (window >> (at_ & 7)) & ((1u << width) - 1);
    at_ += width;
    return value;
  }

 private:
  const uint8_t *bytes_;
  size_t count_;
  uint64_t bits_;
  uint64_t at_ = 0;
};

// What differs between the 8- and 16-bit coding.
struct Coding {
  unsigned pointBits;   // 8 or 16
  unsigned fieldBits;   // the width field of the short escape: 3 or 4
  unsigned borderRoom;  // how many values above the border change the width: 8 or 16
};

constexpr Coding kCoding8{8, 3, 8};
constexpr Coding kCoding16{16, 4, 16};

// The width after a change to `n`: the current width cannot be named, so
// values from it up stand for one more.
unsigned NewWidth(unsigned n, unsigned width) { return n < width ? n : n + 1; }

int32_t SignExtend(uint32_t value, unsigned bits) {
  const uint32_t sign = 1u << (bits - 1);
  value &= (sign << 1) - 1;
  return int32_t(value ^ sign) - int32_t(sign);
}

}  // namespace

bool DecodeCompressedBlock(const uint8_t *packed, size_t bytes, uint32_t points, bool wide, bool integrateTwice,
                           std::vector<int16_t> &out) {
  const Coding &c = wide ? kCoding16 : kCoding8;
  const unsigned widest = c.pointBits + 1;
  const uint32_t pointMask = (1u << c.pointBits) - 1;
  BitReader bits(packed, bytes);
  unsigned width = widest;
  uint32_t d1 = 0, d2 = 0;  // the two integrators, wrapping at the point width
  uint32_t made = 0;
  while (made < points) {
    if (!bits.Has(width)) return false;
    uint32_t v = bits.Read(width);
    if (width < 7) {
      if (v == 1u << (width - 1)) {
        if (!bits.Has(c.fieldBits)) return false;
        width = NewWidth(bits.Read(c.fieldBits) + 1, width);
        continue;
      }
    } else if (width < widest) {
      const uint32_t border = (pointMask >> (widest - width)) - c.borderRoom / 2;
      if (v > border && v <= border + c.borderRoom) {
        width = NewWidth(v - border, width);
        continue;
      }
    } else {
      if (v & (1u << c.pointBits)) {
        width = (v + 1) & pointMask;
        if (width == 0 || width > widest) return false;
        continue;
      }
      v &= pointMask;
    }
    const int32_t difference = SignExtend(v, width < c.pointBits ? width : c.pointBits);
    d1 = (d1 + uint32_t(difference)) & pointMask;
    d2 = (d2 + d1) & pointMask;
    const int32_t point = SignExtend(integrateTwice ? d2 : d1, c.pointBits);
    out.push_back(int16_t(wide ? point : point * 256));
    made++;
  }
  return true;
}

void ReadCompressedSample(ByteReader &file, uint32_t length, bool wide, bool integrateTwice,
                          std::vector<int16_t> &out) {
  const uint32_t perBlock = wide ? kBlockPoints16 : kBlockPoints8;
  out.clear();
  while (out.size() < length) {
    if (file.remaining() < 2) return;
    const uint16_t packedBytes = file.readU16LE();
    const std::vector<uint8_t> packed = ReadAvailable(file, packedBytes);
    const uint32_t left = length - uint32_t(out.size());
    if (!DecodeCompressedBlock(packed.data(), packed.size(), left < perBlock ? left : perBlock, wide,
                               integrateTwice, out))
      return;
  }
}

}  // namespace it
