/*
 * Gathers the cut records in the order they are reported and words them only when asked. Check
 * adds to a running byte total, Missing only marks that total as a lower bound, and Warning groups
 * the list by kind without changing it, so it can be called more than once.
 */
#include "loaders/ShortFile.h"

#include <algorithm>

void ShortFile::Check(const char *kind, unsigned number, uint64_t from, uint64_t bytes) {
  const uint64_t end = from + bytes;
  if (bytes == 0 || end <= fileBytes_) return;
  // A record that starts past the end counts its own bytes, not the gap before it: in a 1000-byte
  // file, 100 bytes from 950 lack 50, and 100 bytes from 1200 lack 100.
  missingBytes_ += end - std::max(from, fileBytes_);
  records_.push_back({kind, number});
}

void ShortFile::Missing(const char *kind, unsigned number) {
  sizeUnknown_ = true;
  records_.push_back({kind, number});
}

namespace {

// "pattern 3", "patterns 3 and 5", "patterns 3 to 5, 7": runs of
// consecutive numbers joined.
std::string NamedRuns(const std::string &kind, std::vector<unsigned> numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::string text = numbers.size() == 1 ? kind : kind + "s";
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) j++;
    text += i == 0 ? " " : ", ";
    text += std::to_string(numbers[i]);
    // Two neighbours stay a list, "3, 4"; from three on they become a range, "3 to 5".
    if (j > i) text += (j == i + 1 ? ", " : " to ") + std::to_string(numbers[j]);
    i = j + 1;
  }
  return text;
}

}  // namespace

std::string ShortFile::Warning() const {
  if (records_.empty()) return std::string();
  std::vector<std::string> kinds;
  for (const Record &r : records_)
    if (std::find(kinds.begin(), kinds.end(), r.kind) == kinds.end()) kinds.push_back(r.kind);
  std::string listed;
  for (size_t k = 0; k < kinds.size(); k++) {
    std::vector<unsigned> numbers;
    for (const Record &r : records_)
      if (r.kind == kinds[k]) numbers.push_back(r.number);
    if (k > 0) listed += k + 1 == kinds.size() ? " and " : ", ";
    listed += NamedRuns(kinds[k], numbers);
  }
  const bool one = records_.size() == 1;
  std::string text = "the file ends before its data does: " + listed + (one ? " is" : " are") + " cut short";
  if (missingBytes_ > 0)
    text += std::string(", ") + (sizeUnknown_ ? "at least " : "") + std::to_string(missingBytes_) +
            (missingBytes_ == 1 ? " byte missing" : " bytes missing");
  return text;
}
