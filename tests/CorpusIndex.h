// The real module files beside the project, as its index lists them. The
// `format` column is what the bytes say, whatever the file's name.
#pragma once

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace qavtest {

struct CorpusEntry {
  std::string name, format, category;

  std::string Path() const { return std::string(QAV_CORPUS_DIR) + "/" + name; }
};

// Test names and failure messages show the file, not the record's bytes.
inline void PrintTo(const CorpusEntry &e, std::ostream *os) { *os << e.name; }

inline std::string CorpusIndexPath() { return std::string(QAV_CORPUS_DIR) + "/index.tsv"; }

// The listed files of one format, or of every format where `format` is
// empty; none when the corpus is not there.
inline std::vector<CorpusEntry> CorpusFilesOfFormat(const std::string &format) {
  std::vector<CorpusEntry> entries;
  std::ifstream index(CorpusIndexPath());
  std::string line;
  std::getline(index, line);  // column names
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    CorpusEntry e;
    std::string bytes;
    std::getline(fields, e.name, '\t');
    std::getline(fields, e.format, '\t');
    std::getline(fields, bytes, '\t');
    std::getline(fields, e.category, '\t');
    if (format.empty() || e.format == format) entries.push_back(e);
  }
  return entries;
}

}  // namespace qavtest
