// A test-only preload library: makes one chosen host call of the program fail, so that the
// real binary meets real errors from the calls it really makes.
//
// VANT_FAULT="call:nth:errno:path"
//   call   open, pread, read, opendir or readdir
//   nth    which matching call fails (1 is the first); for pread, every later read that reaches
//          the failed read's offset fails too, as a bad region of a disk would; for read, every
//          later read of that descriptor fails too
//   errno  EIO, ENOMEDIUM, EMEDIUMTYPE, EACCES, EAGAIN or ENOENT
//   path   only calls on paths containing this text count (the directory's path for opendir and
//          readdir)
// VANT_FAULT_FROM  reads and preads of a matching path that reach this offset fail with the
//          errno of VANT_FAULT (EIO when it is not set): a bad region, met by whichever read
//          gets there, in any order.
// VANT_FAULT_DELAY_US  every pread on a matching path sleeps this long first (slow disks).
// VANT_RENAME_FROM, VANT_RENAME_TO  just before the first open of a matching path, the first is
//          renamed to the second: the file system changes between a look-up and the open.
// VANT_FAULT_STDIN  standard input counts as a matching file (it was opened before the program).
// VANT_FAULT_SHORT  with VANT_FAULT_FROM: a read that reaches the bad region first gives the bytes
//          before it, as the kernel does (a short read), and only a read that starts in it fails.
// VANT_READS_OFF_MAIN  a file that gets, at the program's end, the number of reads and preads of
//          matching files made on threads other than the program's own: the proof that the
//          threads ran.
// VANT_REWRITE_AFTER, VANT_REWRITE_SHIFT  once the nth pread of a matching file has returned, the
//          file is rewritten in place, its bytes moved SHIFT places towards the start (5 unless
//          told) and the first ones put at its end: the same size, another content.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>

namespace {

struct Config {
  std::string call;
  long nth = 0;
  int err = 0;
  std::string path;
  long delayUs = 0;
  std::string renameFrom;
  std::string renameTo;
  bool shortBefore = false; // a read reaching the bad region gives the bytes before it first
  std::string readsOffMain; // where the count of reads off the main thread goes
  long rewriteAfter = 0;    // the pread after which the file is rewritten (0: never)
  long rewriteShift = 5;    // how far its bytes move
  bool loaded = false;
};

std::mutex g_mu;
Config g_config;
long g_count = 0;
std::set<int> g_fds;        // descriptors of matching files
std::set<int> g_readFailed; // matching descriptors whose reads fail (after a read fault)
std::set<DIR*> g_dirs;      // matching directories
long long g_badFrom = -1;   // reads reaching this offset fail (after a pread fault)
pid_t g_mainThread = 0;     // the thread that loaded the library: the program's own
long g_readsOffMain = 0;    // reads of matching files on other threads
long g_preads = 0;          // preads of matching files so far
std::string g_openedPath;   // the path of the last matching file opened

int ErrnoNamed(const std::string& name) {
  if (name == "EIO") return EIO;
  if (name == "ENOMEDIUM") return ENOMEDIUM;
  if (name == "EMEDIUMTYPE") return EMEDIUMTYPE;
  if (name == "EACCES") return EACCES;
  if (name == "EAGAIN") return EAGAIN;
  if (name == "ENOENT") return ENOENT;
  return EIO;
}

Config& Conf() {
  if (!g_config.loaded) {
    g_config.loaded = true;
    if (const char* f = getenv("VANT_FAULT")) {
      std::string s = f;
      std::string parts[4];
      for (int i = 0; i < 4; ++i) {
        const std::size_t c = s.find(':');
        parts[i] = i == 3 ? s : s.substr(0, c);
        s = c == std::string::npos ? "" : s.substr(c + 1);
      }
      g_config.call = parts[0];
      g_config.nth = atol(parts[1].c_str());
      g_config.err = ErrnoNamed(parts[2]);
      g_config.path = parts[3];
    }
    if (const char* d = getenv("VANT_FAULT_DELAY_US")) g_config.delayUs = atol(d);
    if (const char* from = getenv("VANT_FAULT_FROM")) {
      g_badFrom = atoll(from);
      if (g_config.err == 0) g_config.err = EIO;
    }
    if (const char* f = getenv("VANT_RENAME_FROM")) g_config.renameFrom = f;
    if (const char* t = getenv("VANT_RENAME_TO")) g_config.renameTo = t;
    if (g_config.path.empty()) {
      if (const char* p = getenv("VANT_FAULT_PATH")) g_config.path = p;
    }
    if (getenv("VANT_FAULT_STDIN") != nullptr) g_fds.insert(0);
    g_config.shortBefore = getenv("VANT_FAULT_SHORT") != nullptr;
    if (const char* r = getenv("VANT_READS_OFF_MAIN")) g_config.readsOffMain = r;
    if (const char* r = getenv("VANT_REWRITE_AFTER")) g_config.rewriteAfter = atol(r);
    if (const char* r = getenv("VANT_REWRITE_SHIFT")) g_config.rewriteShift = atol(r);
  }
  return g_config;
}

bool Matches(const char* path) {
  const Config& c = Conf();
  return path != nullptr && !c.path.empty() && strstr(path, c.path.c_str()) != nullptr;
}

// True when this matching call is the one to fail.
bool Strike(const char* call) {
  Config& c = Conf();
  if (c.call != call) return false;
  return ++g_count == c.nth;
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int OpenCommon(const char* name, const char* path, int flags, mode_t mode) {
  using Fn = int (*)(const char*, int, ...);
  static Fn real = Next<Fn>(name);
  // The lock is never held across the real call, which may block (a FIFO's open).
  bool mine;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    mine = Matches(path);
    Config& c = Conf();
    if (mine && !c.renameFrom.empty()) {
      ::rename(c.renameFrom.c_str(), c.renameTo.c_str());
      c.renameFrom.clear();
    }
    if (mine && Strike("open")) {
      errno = Conf().err;
      return -1;
    }
  }
  const int fd = real(path, flags, mode);
  if (mine && fd >= 0) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_fds.insert(fd);
    g_openedPath = path;
  }
  return fd;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  return OpenCommon("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  return OpenCommon("open64", path, flags, mode);
}

int close(int fd) {
  using Fn = int (*)(int);
  static Fn real = Next<Fn>("close");
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_fds.erase(fd);
    g_readFailed.erase(fd);
  }
  return real(fd);
}

// Moves the bytes of the file at path `shift` places towards its start, the first ones to its
// end, through descriptors of its own.
static void RewriteShifted(const std::string& path, long shift) {
  using Open = int (*)(const char*, int, ...);
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  using Close = int (*)(int);
  static Open realOpen = Next<Open>("open");
  static Pread realPread = Next<Pread>("pread");
  static Pwrite realPwrite = Next<Pwrite>("pwrite");
  static Close realClose = Next<Close>("close");
  const int fd = realOpen(path.c_str(), O_RDWR);
  if (fd < 0) return;
  std::string bytes;
  char buf[1 << 16];
  for (ssize_t n; (n = realPread(fd, buf, sizeof buf, static_cast<off_t>(bytes.size()))) > 0;) {
    bytes.append(buf, static_cast<size_t>(n));
  }
  if (bytes.size() > static_cast<size_t>(shift)) {
    const std::string moved =
        bytes.substr(static_cast<size_t>(shift)) + bytes.substr(0, static_cast<size_t>(shift));
    for (size_t done = 0; done < moved.size();) {
      const ssize_t n =
          realPwrite(fd, moved.data() + done, moved.size() - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  realClose(fd);
}

static ssize_t PreadCommon(const char* name, int fd, void* buf, size_t n, off_t off) {
  using Fn = ssize_t (*)(int, void*, size_t, off_t);
  static Fn realPread = Next<Fn>("pread");
  static Fn realPread64 = Next<Fn>("pread64");
  Fn real = strcmp(name, "pread") == 0 ? realPread : realPread64;
  bool mine;
  long delay;
  bool rewrite = false;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    Config& c = Conf();
    mine = g_fds.count(fd) != 0;
    delay = c.delayUs;
    if (mine && gettid() != g_mainThread) ++g_readsOffMain;
    if (mine && Strike("pread")) g_badFrom = off;
    if (mine && g_badFrom >= 0 && off + static_cast<off_t>(n) > g_badFrom) {
      if (!c.shortBefore || off >= g_badFrom) {
        errno = c.err;
        return -1;
      }
      // The bytes before the bad region, as the kernel gives them.
      n = static_cast<size_t>(g_badFrom - off);
    }
    if (mine && c.rewriteAfter > 0 && ++g_preads == c.rewriteAfter) {
      rewrite = true;
      path = g_openedPath;
    }
  }
  if (mine && delay > 0) usleep(static_cast<useconds_t>(delay));
  const ssize_t got = real(fd, buf, n, off);
  if (rewrite) RewriteShifted(path, Conf().rewriteShift);
  return got;
}

// The count of reads off the program's own thread, written at its end.
__attribute__((constructor)) static void AtLoad() {
  g_mainThread = gettid();
}
__attribute__((destructor)) static void AtEnd() {
  std::string path;
  long count = 0;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    path = Conf().readsOffMain;
    count = g_readsOffMain;
  }
  if (path.empty()) return;
  // The library's own open and close would count this file too.
  using Open = int (*)(const char*, int, ...);
  using Close = int (*)(int);
  static Open realOpen = Next<Open>("open");
  static Close realClose = Next<Close>("close");
  const int fd = realOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char text[32];
  const int len = snprintf(text, sizeof text, "%ld\n", count);
  [[maybe_unused]] const ssize_t w = ::write(fd, text, static_cast<size_t>(len));
  realClose(fd);
}

ssize_t pread(int fd, void* buf, size_t n, off_t off) {
  return PreadCommon("pread", fd, buf, n, off);
}
ssize_t pread64(int fd, void* buf, size_t n, off_t off) {
  return PreadCommon("pread64", fd, buf, n, off);
}

ssize_t read(int fd, void* buf, size_t n) {
  using Fn = ssize_t (*)(int, void*, size_t);
  static Fn real = Next<Fn>("read");
  {
    std::lock_guard<std::mutex> lock(g_mu);
    Conf();
    if (g_fds.count(fd) != 0) {
      if (gettid() != g_mainThread) ++g_readsOffMain;
      using Seek = off_t (*)(int, off_t, int);
      static Seek realSeek = Next<Seek>("lseek");
      const bool bad = Conf().call.empty() && g_badFrom >= 0 &&
                       realSeek(fd, 0, SEEK_CUR) + static_cast<off_t>(n) > g_badFrom;
      if (bad || g_readFailed.count(fd) != 0 || Strike("read")) {
        g_readFailed.insert(fd);
        errno = Conf().err;
        return -1;
      }
    }
  }
  return real(fd, buf, n);
}

DIR* opendir(const char* path) {
  using Fn = DIR* (*)(const char*);
  static Fn real = Next<Fn>("opendir");
  std::lock_guard<std::mutex> lock(g_mu);
  if (Matches(path)) {
    if (Strike("opendir")) {
      errno = Conf().err;
      return nullptr;
    }
    DIR* d = real(path);
    if (d != nullptr) g_dirs.insert(d);
    return d;
  }
  return real(path);
}

int closedir(DIR* d) {
  using Fn = int (*)(DIR*);
  static Fn real = Next<Fn>("closedir");
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_dirs.erase(d);
  }
  return real(d);
}

static dirent* ReaddirCommon(DIR* d) {
  using Fn = dirent* (*)(DIR*);
  static Fn real = Next<Fn>("readdir");
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_dirs.count(d) != 0 && Strike("readdir")) {
      errno = Conf().err;
      return nullptr;
    }
  }
  return real(d);
}

dirent* readdir(DIR* d) {
  return ReaddirCommon(d);
}
dirent64* readdir64(DIR* d) {
  return reinterpret_cast<dirent64*>(ReaddirCommon(d));
}

} // extern "C"
