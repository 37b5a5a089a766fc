#include "localtools/local_file_error.h"

#include <system_error>

namespace bv {

std::string systemErrorText(int error) { return std::generic_category().message(error); }

LocalFileError::LocalFileError(std::string_view action, std::string_view relativePath, int error)
    : std::runtime_error("Couldn’t " + std::string(action) + " “" + std::string(relativePath) +
                         "”: " + systemErrorText(error) + "."),
      error_(error) {}

}  // namespace bv
