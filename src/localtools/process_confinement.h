#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/files/unique_fd.h"

namespace bv {

// A regular file with one link inside the folder, as a check found it.
struct CheckedFile {
  std::string relative;  // below the folder, no link on the way
  dev_t device = 0;
  ino_t inode = 0;
};

// Where a child process of the command and git tools may go, enforced by the
// kernel's Landlock where it has one. Everything not granted here is closed
// to the child and its descendants: the rest of the home folder above all.
struct ConfinementPolicy {
  // The approved folder's root with its symbolic links resolved. The child
  // may always read it.
  std::string folder;
  // Write inside the folder and run programs kept there. Off for commands
  // that run without the user's approval and for read-only folders.
  bool folderWritable = false;
  // Read every file in the folder. Off for a program that runs without the
  // user's approval and reads only the files it was checked for: it may then
  // list the folder but read no file beyond `readableFiles`.
  bool folderFilesReadable = true;
  // Files to read besides, as checked before the run. The grant is the file
  // that was checked, not its name: a name swapped afterwards for a link to
  // another file, or for another name of one, does not carry it.
  std::vector<CheckedFile> readableFiles;
  // A folder of the run's own for temporary files, which build tools expect
  // (the caller points TMPDIR at it); read, write and run programs there.
  // The shared /tmp stays closed: other programs keep their files there.
  std::string temporaryFolder;
  // Program files to read and run beyond the system folders, such as an
  // executable found under the home folder (the file, not its folder).
  std::vector<std::string> programs;
};

// The Landlock ABI version the kernel offers; 0 when it offers none (an old
// kernel, or Landlock not enabled at boot).
int landlockABI();

// A Landlock ruleset for the policy, to be applied in the child just before
// it starts the program (see process_spawn.h). An empty descriptor when the
// kernel has no Landlock: the child then runs without confinement. A folder
// that cannot be opened is left out, not guessed at; the approved folder
// itself must open, or this throws std::system_error. Where the kernel can,
// the program also cannot signal processes or reach abstract sockets (a
// session bus, a display) outside its confinement.
UniqueFd buildConfinementRuleset(const ConfinementPolicy& policy);

// A ruleset for a program that may read the system's own folders (its
// libraries and their data, under /usr and /lib) and nothing else: no file
// of the user, no writing anywhere, no TCP where the kernel can close it
// (Landlock ABI 4), no signals or abstract sockets outside (ABI 6). An empty
// descriptor when the kernel has no Landlock. Throws std::system_error.
UniqueFd buildSystemOnlyRuleset();

}  // namespace bv
