/*
 * Maps errno values and caught failures to fixed phrases a user reads. systemErrorWords returns
 * the phrase of the first kWords entry whose code matches. failureWords picks the lock-busy phrase
 * first, then a FileError's code when it is a generic or system error, and a general phrase
 * otherwise.
 */
#include "core/files/system_error_words.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/files/file_error.h"
#include "core/kept/kept_lock.h"

namespace bv {

namespace {

// Several codes share one phrase, such as EACCES and EPERM. A code missing from this table is
// shown by its number in parentheses.
constexpr std::pair<int, const char*> kWords[] = {
    {ENOENT, "it was not found"},
    {ENOTDIR, "a folder on its way is missing"},
    {EACCES, "you don\xE2\x80\x99t have permission"},
    {EPERM, "you don\xE2\x80\x99t have permission"},
    {EROFS, "the disk is read-only"},
    {ENOSPC, "the disk is full"},
    {EDQUOT, "your disk quota is used up"},
    {EIO, "the disk could not be read or written"},
    {EISDIR, "a folder stands in its place"},
    {ELOOP, "it is a symbolic link"},
    {ENAMETOOLONG, "its name is too long"},
    {EMFILE, "too many files are open"},
    {ENFILE, "too many files are open"},
    {ENOMEM, "memory ran out"},
    {EBUSY, "it is in use"},
    {ETXTBSY, "it is in use"},
    {EFBIG, "it is too large"},
    {EAGAIN, "another running copy of Brivanta holds it"},
    {ENXIO, "it is not a file"},
};

}  // namespace

std::string systemErrorWords(int error) {
  for (const auto& [code, words] : kWords) {
    if (code == error) return words;
  }
  return "an unexpected system error (" + std::to_string(error) + ")";
}

std::string failureWords(const std::exception& failure) {
  if (dynamic_cast<const KeptFileLock::LockBusy*>(&failure)) return "another running copy of Brivanta is using it";
  if (const auto* file = dynamic_cast<const FileError*>(&failure)) {
    const auto code = file->code();
    // An empty code and codes of other categories fall through to the general phrase, since their
    // values are not errno numbers.
    if (code && (code.category() == std::generic_category() || code.category() == std::system_category())) {
      return systemErrorWords(code.value());
    }
  }
  return "an unexpected error";
}

}  // namespace bv
