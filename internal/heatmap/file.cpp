// file.cpp: reading a file within a limit, and replacing a file through a file that has no
// name (or an exclusive temporary one) until it is complete.
#include "internal/heatmap/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <random>
#include <span>
#include <string>

namespace heatmap {

// ---- reading ---------------------------------------------------------------------------

fileBytes::~fileBytes() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
}

namespace {

size_t pageRounded(uint64_t bytes) {
  const uint64_t page = uint64_t(::sysconf(_SC_PAGE_SIZE));
  return size_t((bytes + page - 1) / page * page);
}

}  // namespace

// Grows a fileBytes without copying: mremap moves pages, never their contents.
class fileReading {
 public:
  static bool grow(fileBytes& bytes, uint64_t wanted) {
    const size_t size = pageRounded(std::max<uint64_t>(wanted, 1));
    if (size <= bytes.mapped_) return true;
    void* at = bytes.data_ == nullptr ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                      : ::mremap(bytes.data_, bytes.mapped_, size, MREMAP_MAYMOVE);
    if (at == MAP_FAILED) return false;
    bytes.data_ = static_cast<char*>(at);
    bytes.mapped_ = size;
    return true;
  }

  // Gives back the pages past the end of what was read.
  static void trim(fileBytes& bytes) {
    const size_t used = pageRounded(bytes.size_);
    if (bytes.data_ == nullptr || used >= bytes.mapped_) return;
    if (used == 0) {
      ::munmap(bytes.data_, bytes.mapped_);
      bytes.data_ = nullptr;
      bytes.mapped_ = 0;
      return;
    }
    if (::mremap(bytes.data_, bytes.mapped_, used, 0) != MAP_FAILED) bytes.mapped_ = used;
  }

  static char* end(fileBytes& bytes) { return bytes.data_ + bytes.size_; }
  static size_t room(const fileBytes& bytes) { return bytes.mapped_ - bytes.size_; }
  static void filled(fileBytes& bytes, size_t n) { bytes.size_ += n; }
};

std::expected<fileBytes, Error> readFile(std::string_view path, const readLimits& limits) {
  const std::string name(path);
  // open(2) would silently stop at an embedded NUL and read another file.
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(systemError("open", path, EINVAL));
  }
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(systemError("open", path, errno));
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } closing{descriptor};

  // Streams are read in chunks of this size: few calls, and at most this much beyond the limit
  // is ever asked for.
  constexpr uint64_t chunk = uint64_t{1} << 20;
  struct stat status {};
  uint64_t limit = 0;
  uint64_t expected = 0;
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    expected = uint64_t(status.st_size);
    if (!limits.allows(expected)) return std::unexpected(limits.tooLarge(expected));
    // A regular file that grows meanwhile is read to its new end, within the same rule.
    limit = expected;
  } else {
    limit = limits.stream();
  }

  fileBytes bytes;
  // One byte of room beyond the expected size, so that the end of a regular file is seen
  // without growing the mapping.
  if (!fileReading::grow(bytes, expected > 0 ? expected + 1 : std::min(chunk, limit + 1))) {
    return std::unexpected(limits.tooLarge(expected > 0 ? expected : chunk));
  }
  for (;;) {
    if (limits.cancelled && limits.cancelled()) return std::unexpected(limits.stopped());
    if (fileReading::room(bytes) == 0) {
      if (expected > 0) {
        // A regular file longer than its status said: allowed as long as the rule allows it.
        if (!limits.allows(bytes.size() + 1)) return std::unexpected(limits.tooLarge(bytes.size()));
        limit = std::max<uint64_t>(limit, bytes.size() + chunk);
      } else if (bytes.size() > limit) {
        // Past the limit by one byte: the input is longer than it may be.
        return std::unexpected(limits.tooLarge(bytes.size()));
      }
      const uint64_t wanted = std::min<uint64_t>(bytes.size() + chunk, limit + 1);
      if (!fileReading::grow(bytes, wanted)) return std::unexpected(limits.tooLarge(wanted));
    }
    const ssize_t got = ::read(descriptor, fileReading::end(bytes), fileReading::room(bytes));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("read", path, errno));
    }
    if (got == 0) break;
    fileReading::filled(bytes, size_t(got));
    if (expected == 0 && bytes.size() > limit) {
      return std::unexpected(limits.tooLarge(bytes.size()));
    }
  }
  fileReading::trim(bytes);
  return bytes;
}

// ---- paths -----------------------------------------------------------------------------

std::string_view extension(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return path.substr(i);
    if (path[i] == '/' || path[i] == '\\') break;
  }
  return {};
}

bool hasExtension(std::string_view path, std::string_view want) {
  const std::string_view ext = extension(path);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  return ext.size() == want.size() &&
         std::equal(ext.begin(), ext.end(), want.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

// ---- writing ---------------------------------------------------------------------------

namespace {

// The directory part of `path` with its trailing slash, empty for the current directory.
std::string_view directoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string openableFolder(std::string_view path) {
  const std::string_view folder = directoryOf(path);
  return folder.empty() ? std::string(".") : std::string(folder);
}

// Named temporary files that exist now, for the signal handler to remove. A slot's path is
// written before it is marked used, and the handler reads only marked slots.
struct pendingFile {
  std::atomic<bool> used{false};
  std::array<char, PATH_MAX> path{};
};
std::array<pendingFile, 8> pendingFiles;

// Removes the temporary files, then lets the signal do what it would have done: nothing but
// async-signal-safe calls.
extern "C" void removePendingFiles(int signal) {
  for (pendingFile& file : pendingFiles) {
    if (file.used.load(std::memory_order_acquire)) ::unlink(file.path.data());
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

// Only a signal that would end the process anyway is taken over; one that the program
// ignores or handles itself is left alone.
void watchSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
          (current.sa_flags & SA_SIGINFO) != 0) {
        continue;
      }
      struct sigaction handler {};
      handler.sa_handler = removePendingFiles;
      sigemptyset(&handler.sa_mask);
      handler.sa_flags = SA_RESETHAND;
      ::sigaction(signal, &handler, nullptr);
    }
  });
}

std::mutex& slotLock() {
  static std::mutex lock;
  return lock;
}
std::array<bool, 8> slotTaken{};  // guarded by slotLock

// A named temporary file, known to the signal handler for as long as it lives.
class pendingName {
 public:
  pendingName() = default;
  pendingName(const pendingName&) = delete;
  pendingName& operator=(const pendingName&) = delete;
  ~pendingName() { forget(); }

  void remember(const std::string& path) {
    forget();
    if (path.size() >= PATH_MAX) return;
    watchSignals();
    const std::lock_guard lock(slotLock());
    for (size_t i = 0; i < pendingFiles.size(); ++i) {
      if (slotTaken[i]) continue;
      slotTaken[i] = true;
      pendingFile& file = pendingFiles[i];
      std::copy(path.begin(), path.end(), file.path.begin());
      file.path[path.size()] = '\0';
      file.used.store(true, std::memory_order_release);
      slot_ = i;
      return;
    }
  }

  void forget() {
    if (slot_ == none) return;
    pendingFiles[slot_].used.store(false, std::memory_order_release);
    const std::lock_guard lock(slotLock());
    slotTaken[slot_] = false;
    slot_ = none;
  }

 private:
  static constexpr size_t none = SIZE_MAX;
  size_t slot_ = none;
};

[[nodiscard]] std::expected<void, Error> writeAll(int fd, std::span<const std::string_view> parts,
                                                  std::string_view path) {
  for (std::string_view bytes : parts) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(systemError("write", path, errno));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // The file must not get its name while its data is still only in the page cache.
  if (::fsync(fd) != 0) return std::unexpected(systemError("fsync", path, errno));
  return {};
}

// A rename or link is durable only once the folder that holds the name is on disk. Best
// effort: some file systems cannot sync a folder, and the file is already in place.
void syncFolder(std::string_view path) {
  const std::string folder = openableFolder(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

std::string temporaryName(std::string_view path, std::mt19937_64& random) {
  return std::string(directoryOf(path)) + ".rondel-" + std::to_string(random() % 1000000000000) +
         ".tmp";
}

}  // namespace

std::expected<bool, Error> sameExistingFile(std::string_view output, std::string_view input) {
  const std::string target(output);
  struct stat targetStatus {};
  if (::stat(target.c_str(), &targetStatus) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(systemError("stat", target, errno));
  }
  if (input.empty()) return false;
  const std::string source(input);
  struct stat sourceStatus {};
  if (::stat(source.c_str(), &sourceStatus) != 0) {
    return std::unexpected(systemError("stat", source, errno));
  }
  return sourceStatus.st_dev == targetStatus.st_dev && sourceStatus.st_ino == targetStatus.st_ino;
}

std::expected<void, Error> notTheInput(std::string_view output, std::string_view input) {
  auto same = sameExistingFile(output, input);
  if (!same) return std::unexpected(std::move(same.error()));
  if (*same) return std::unexpected(Error("输出文件不能覆盖输入文件。"));
  return {};
}

std::expected<void, Error> checkTarget(std::string_view path) {
  const std::string target(path);
  struct stat status {};
  if (::stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return std::unexpected(systemError("open", path, EISDIR));
  }
  const std::string folder = openableFolder(path);
  if (::stat(folder.c_str(), &status) != 0)
    return std::unexpected(systemError("open", path, errno));
  if (!S_ISDIR(status.st_mode)) return std::unexpected(systemError("open", path, ENOTDIR));
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return std::unexpected(systemError("open", path, errno));
  }
  return {};
}

std::expected<void, Error> replaceFile(std::string_view path, std::string_view bytes) {
  return replaceFile(path, std::span<const std::string_view>(&bytes, 1));
}

std::expected<void, Error> replaceFile(std::string_view path,
                                       std::span<const std::string_view> parts) {
  const std::string target(path);
  const std::string folder = openableFolder(path);
  // A regular file being replaced passes on its permission bits (and, for root, its owner and
  // group), as an editor's save does; a symbolic link is replaced as a name, not followed.
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  const bool replacing = exists && S_ISREG(old.st_mode);
  // Created no wider than the old file even before the exact bits are set below, so a file
  // system that refuses chmod never leaves a private file readable by others.
  const mode_t createMode = replacing ? (old.st_mode & 0666) : 0666;

  std::mt19937_64 random(std::random_device{}());
  pendingName pending;
  std::string temporary;  // the named file's path; empty while the file has no name
  int fd = -1;
#ifdef O_TMPFILE
  // The file has no name until it is complete, so nothing can be left behind, not even by
  // SIGKILL. linkat publishes it through /proc, which an unprivileged process may use.
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (procFds) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    // Kernels and file systems without it answer with one of these; anything else is real.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return std::unexpected(systemError("open", path, errno));
    }
  }
#endif
  const bool anonymous = fd >= 0;
  if (!anonymous) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
      temporary = temporaryName(path, random);
      pending.remember(temporary);
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
      if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) return std::unexpected(systemError("open", path, errno));
  }
  if (replacing) {
    // Best effort: the save matters more than the metadata, and some file systems (FAT, some
    // network mounts) refuse both calls. Only root may give the file away; an ordinary user
    // keeps the group when a member of it.
    const uid_t owner = ::geteuid() == 0 ? old.st_uid : static_cast<uid_t>(-1);
    (void)!::fchown(fd, owner, old.st_gid);
    (void)!::fchmod(fd, old.st_mode & 0777);
  }

  // Removes a named temporary file on every failure. After a successful rename the name no
  // longer belongs to this save (another one may have created it since), so it is left alone.
  auto fail = [&](Error error) -> std::expected<void, Error> {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  auto written = writeAll(fd, parts, path);
  if (!written) return fail(std::move(written.error()));

  if (anonymous) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // A new name is published in one step; one that exists (or appeared meanwhile) is
    // replaced by a rename from a name of its own, which lives only between the two calls.
    bool linked = false;
    if (!exists) {
      linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!linked && errno != EEXIST) return fail(systemError("link", path, errno));
    }
    if (!linked) {
      for (int attempt = 0; attempt < 10000; ++attempt) {
        temporary = temporaryName(path, random);
        pending.remember(temporary);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          break;
        }
        const int code = errno;
        temporary.clear();
        if (code != EEXIST) return fail(systemError("link", path, code));
      }
      if (temporary.empty()) return fail(systemError("link", path, EEXIST));
    }
  }
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(systemError("close", path, errno));
  if (!temporary.empty()) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      return fail(systemError("rename", path, errno));
    }
    temporary.clear();
  }
  pending.forget();
  syncFolder(path);
  return {};
}

}  // namespace heatmap
