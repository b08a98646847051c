// The program run with options: a scratch directory per test, a short song
// per format, what the classic run makes of it to compare against, and the
// environment a run needs (SDL's disk driver for --play).
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/ProgramHarness.h"
#include "tests/builders/ExampleSongs.h"

namespace commandline {

using Bytes = std::vector<uint8_t>;
using qavtest::ProgramRun;

// The first example song of a format ("MOD", "S3M", "669", "MTM", "PLM", "XM").
inline Bytes ExampleSong(const std::string &format) {
  for (const auto &entry : examplesongs::ExampleSongsByFormat())
    if (format == entry.format) return entry.songs().front();
  ADD_FAILURE() << "no example song for " << format;
  return Bytes();
}

// Five and a half hours of music, rendered in a few seconds: 128 orders
// of one pattern at speed 31 and tempo 32, the slowest a MOD can ask for.
inline Bytes LongSong() {
  modbuilder::ModBuilder mod;
  mod.SongLength(128);  // the order table holds pattern 0 throughout
  mod.Sample(1).Data(std::vector<uint8_t>(64, 64)).Loop(0, 32);
  mod.Cell(0, 0, 0, 428, 1, 0xF, 31);
  mod.Cell(0, 0, 1, 0, 0, 0xF, 32);
  return mod.Build();
}

// Sets environment variables for the lifetime of the guard; the program
// runs see them, later tests in the same process do not.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> variables)
      : variables_(std::move(variables)) {
    for (const auto &v : variables_) setenv(v.first.c_str(), v.second.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto &v : variables_) unsetenv(v.first.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

// A started program whose standard input and standard error are a
// terminal, as a listener's are: the keys go in, the progress line comes
// out. Standard output goes to stdout.txt.
class TerminalRun {
 public:
  TerminalRun(pid_t pid, int terminal) : pid_(pid), terminal_(terminal) {}
  ~TerminalRun() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }
  TerminalRun(const TerminalRun &) = delete;
  TerminalRun &operator=(const TerminalRun &) = delete;

  bool Started() const { return pid_ > 0 && terminal_ >= 0; }
  void Type(const std::string &keys) const {
    EXPECT_EQ(write(terminal_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // Everything the program has written to the terminal so far.
  const std::string &Screen() {
    Drain(0);
    return screen_;
  }
  // Reads the terminal until `ready(screen)` holds; false after `limit`.
  template <typename Ready>
  bool WaitFor(Ready ready, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto start = std::chrono::steady_clock::now();
    while (!ready(screen_)) {
      if (std::chrono::steady_clock::now() - start > limit) return false;
      Drain(10);
    }
    return true;
  }
  // Waits for the program to end, reading the terminal meanwhile; the
  // exit status, or -1 when it did not exit by itself within `limit`.
  int Finish(std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > limit) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      Drain(10);
    }
    pid_ = -1;
    Drain(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The terminal's settings as the program left them.
  termios Settings() const {
    termios t{};
    tcgetattr(terminal_, &t);
    return t;
  }

 private:
  void Drain(int waitMs) {
    pollfd p{terminal_, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
      char bytes[4096];
      const ssize_t got = read(terminal_, bytes, sizeof bytes);
      if (got <= 0) break;
      screen_.append(bytes, size_t(got));
      waitMs = 0;
    }
  }
  pid_t pid_;
  int terminal_;
  std::string screen_;
};

class CommandLineTest : public program::ProgramTest {
 protected:
  // Starts the program in the test's directory on a terminal of its own
  // (see TerminalRun), `columns` wide.
  std::unique_ptr<TerminalRun> StartOnTerminal(const std::vector<std::string> &args,
                                               unsigned short columns = 200) const {
    int terminal = -1, side = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 50;
    if (openpty(&terminal, &side, nullptr, nullptr, &size) != 0) return std::make_unique<TerminalRun>(-1, -1);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(side, TIOCSCTTY, 0);
      if (chdir(dir_.dir().c_str()) != 0) _exit(126);
      dup2(side, 0);
      dup2(open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(side, 2);
      close(terminal);
      close(side);
      std::vector<char *> argv{const_cast<char *>(QAV_BINARY)};
      for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
      argv.push_back(nullptr);
      execv(QAV_BINARY, argv.data());
      _exit(127);
    }
    close(side);
    return std::make_unique<TerminalRun>(pid, terminal);
  }

  // The bytes the option-less program writes to QAVOUT.RAW for `name`,
  // made in a directory of their own.
  static std::string ClassicRender(const std::string &name, const Bytes &bytes) {
    qavtest::ScratchDir dir;
    dir.Write(name, bytes);
    const ProgramRun run = dir.Program("'" + name + "'");
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    return dir.Read("QAVOUT.RAW");
  }
  std::string Read(const std::string &name) const { return dir_.Read(name); }
  size_t SizeOf(const std::string &name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0 ? size_t(st.st_size) : 0;
  }

  // Starts the program in the test's directory without waiting for it,
  // its console lines going to stdout.txt and stderr.txt. The `ignored`
  // signals are ignored when it starts, as nohup leaves SIGHUP; with
  // `stdoutFd` at 0 or above, standard output is that descriptor instead.
  pid_t Start(const std::vector<std::string> &args, const std::vector<int> &ignored = {},
              int stdoutFd = -1) const {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir_.dir().c_str()) != 0) _exit(126);
    dup2(open("/dev/null", O_RDONLY), 0);  // no terminal for keys, whoever runs the tests
    dup2(stdoutFd >= 0 ? stdoutFd : open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    for (int s : ignored) signal(s, SIG_IGN);
    std::vector<char *> argv{const_cast<char *>(QAV_BINARY)};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(QAV_BINARY, argv.data());
    _exit(127);
  }
  // Waits until `ready` holds (false after 10 seconds), polling.
  template <typename Ready>
  static bool WaitUntil(Ready ready) {
    const auto start = std::chrono::steady_clock::now();
    while (!ready()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Sends `signal` to a started program and returns its exit status, or -1
  // when it did not exit within `limit` (it is then killed) or a signal
  // ended it.
  static int Interrupt(pid_t pid, std::chrono::milliseconds limit, int signal = SIGINT) {
    kill(pid, signal);
    const int status = Wait(pid, limit);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits for a started program and returns its wait status; one that has
  // not ended within `limit` is killed first.
  static int Wait(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > limit) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
  }
  // The names in the test's directory (or a folder in it), without the
  // program's console captures.
  std::set<std::string> Listing(const std::string &folder = ".") const {
    std::set<std::string> names;
    if (DIR *d = opendir(Path(folder).c_str())) {
      while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "stdout.txt" && name != "stderr.txt") names.insert(name);
      }
      closedir(d);
    }
    return names;
  }
};

}  // namespace commandline
