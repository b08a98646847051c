// Where the program's console lines go. The progress and the statistics
// are "output", the reasons for a failure are "errors"; each caller picks a
// destination: the terminal, standard error only (while the audio itself
// goes to standard output), or a buffer that a batch replays in the order
// of its inputs.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Messages {
 public:
  virtual ~Messages() = default;
  virtual void Output(const std::string &text) = 0;
  virtual void Error(const std::string &text) = 0;
};

// Output on `out` (unless quiet), errors on standard error. `out` is
// flushed before each error so that the two streams keep their order on a
// terminal and in a shared log.
class StreamMessages : public Messages {
 public:
  explicit StreamMessages(FILE *out = stdout, bool quiet = false) : out_(out), quiet_(quiet) {}
  void Output(const std::string &text) override {
    if (!quiet_) std::fputs(text.c_str(), out_);
  }
  void Error(const std::string &text) override {
    std::fflush(out_);
    std::fputs(text.c_str(), stderr);
  }

 private:
  FILE *out_;
  bool quiet_;
};

// Keeps every piece, in order, until Replay hands them on.
class BufferedMessages : public Messages {
 public:
  void Output(const std::string &text) override { Keep(false, text); }
  void Error(const std::string &text) override { Keep(true, text); }
  void Replay(Messages &to) const {
    for (const auto &piece : pieces_) piece.first ? to.Error(piece.second) : to.Output(piece.second);
  }
  bool Empty() const { return pieces_.empty(); }

 private:
  void Keep(bool error, const std::string &text) {
    // Consecutive pieces of one kind are joined: a song prints thousands.
    if (!pieces_.empty() && pieces_.back().first == error)
      pieces_.back().second += text;
    else
      pieces_.emplace_back(error, text);
  }
  std::vector<std::pair<bool, std::string>> pieces_;
};

// Pieces that arrive on another thread, kept under a lock until the
// thread that prints takes them.
class SharedMessages : public Messages {
 public:
  void Output(const std::string &text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.Output(text);
  }
  void Error(const std::string &text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.Error(text);
  }
  bool Empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.Empty();
  }
  // Hands everything that has arrived to `to`.
  void MoveTo(Messages &to) {
    BufferedMessages taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(taken, pending_);
    }
    taken.Replay(to);
  }

 private:
  std::mutex mutex_;
  BufferedMessages pending_;
};
