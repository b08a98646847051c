// A shared library opened at run time. The program links neither
// libsndfile nor SDL2, which bring some fifty libraries between them, so
// that the plain mode starts without loading them; the options that need one
// open it here.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <string>

class SharedLibrary {
 public:
  // `soname`: "libsndfile.so.1". `package`: the Debian package that holds it.
  SharedLibrary(const char *soname, const char *package) {
    // Never unloaded: a library's threads or exit handlers may outlive it.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) why_ = std::string(dlerror()) + " (on Debian: apt-get install " + package + ")";
  }
  ~SharedLibrary() {
    if (handle_) dlclose(handle_);
  }
  SharedLibrary(const SharedLibrary &) = delete;
  SharedLibrary &operator=(const SharedLibrary &) = delete;

  // Points `function` at the library's symbol `name`; false, with the
  // reason in Why(), when the library or the symbol is missing.
  template <typename Function>
  bool Find(Function &function, const char *name) {
    if (!handle_) return false;
    function = reinterpret_cast<Function>(dlsym(handle_, name));
    if (!function) why_ = std::string("'") + name + "' is missing from the library";
    return function != nullptr;
  }
  const std::string &Why() const { return why_; }

 private:
  void *handle_ = nullptr;
  std::string why_;
};

// Declares a member named after each function of a list and finds them
// all: the list is written once, and the calls keep the library's names.
#define QAV_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define QAV_LIBRARY_FIND(name) && library.Find(name, #name)

// A table of functions (a struct with a SharedLibrary `library` and a
// FindAll that finds its members), or null with the reason in `why`.
template <typename Functions>
std::shared_ptr<const Functions> LoadFunctions(const char *name, std::string &why) {
  auto loaded = std::make_shared<Functions>();
  if (loaded->FindAll()) return loaded;
  why = std::string("cannot load ") + name + ": " + loaded->library.Why();
  return nullptr;
}
