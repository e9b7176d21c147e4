// file.cpp: replacing a file through an exclusive temporary file and a rename.
#include "internal/heatmap/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <span>
#include <string>

namespace heatmap {

namespace {

// The directory part of `path` with its trailing slash, empty for the current directory.
std::string_view directoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

[[nodiscard]] std::expected<void, Error> writeAll(int fd, std::span<const std::string_view> parts,
                                                  const std::string& path) {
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
  // The rename must not publish a name whose data is still only in the page cache.
  if (::fsync(fd) != 0) return std::unexpected(systemError("fsync", path, errno));
  return {};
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

std::expected<void, Error> replaceFile(std::string_view path, std::string_view bytes) {
  return replaceFile(path, std::span<const std::string_view>(&bytes, 1));
}

std::expected<void, Error> replaceFile(std::string_view path,
                                       std::span<const std::string_view> parts) {
  // The temporary file lives beside the target so that the rename stays on one file system.
  std::mt19937_64 random(std::random_device{}());
  const std::string directory(directoryOf(path));
  const std::string target(path);
  // A regular file being replaced passes on its permission bits (and, for root, its owner and
  // group), as an editor's save does; a symbolic link is replaced as a name, not followed.
  struct stat old {};
  const bool replacing = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // Created no wider than the old file even before the exact bits are set below, so a file
  // system that refuses chmod never leaves a private file readable by others.
  const mode_t createMode = replacing ? (old.st_mode & 0666) : 0666;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    temporary = directory + ".rondel-" + std::to_string(random() % 1000000000000) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(systemError("open", temporary, errno));
  if (replacing) {
    // Best effort: the save matters more than the metadata, and some file systems (FAT, some
    // network mounts) refuse both calls. Only root may give the file away; an ordinary user
    // keeps the group when a member of it.
    const uid_t owner = ::geteuid() == 0 ? old.st_uid : static_cast<uid_t>(-1);
    (void)!::fchown(fd, owner, old.st_gid);
    (void)!::fchmod(fd, old.st_mode & 0777);
  }

  // Removes the temporary file on every failure. After a successful rename the name no
  // longer belongs to this save (another one may have created it since), so it is left alone.
  auto fail = [&temporary](Error error) -> std::expected<void, Error> {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  auto written = writeAll(fd, parts, temporary);
  if (!written) {
    ::close(fd);
    return fail(std::move(written.error()));
  }
  if (::close(fd) != 0) return fail(systemError("close", temporary, errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return fail(systemError("rename", temporary + " " + target, errno));
  }
  return {};
}

}  // namespace heatmap
