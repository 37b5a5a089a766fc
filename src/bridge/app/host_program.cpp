/*
 * Finds the native host program by its fixed name, beside a given executable or beside this
 * process's own.
 */
#include "bridge/app/host_program.h"

#include "core/files/program_beside.h"

namespace bv {

std::optional<std::filesystem::path> hostProgramBeside(const std::filesystem::path& executable) {
  return programBeside(executable, kNativeHostProgramName);
}

std::optional<std::filesystem::path> shippedHostProgram() { return programBesideSelf(kNativeHostProgramName); }

}  // namespace bv
