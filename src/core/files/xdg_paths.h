#pragma once

#include <filesystem>

namespace bv {

// The current user's home folder from the password database (not $HOME).
// Throws FileError when the database has no usable entry.
std::filesystem::path homeDirectory();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path configHome();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path dataHome();

// ~/.local/state, from the password database only: it holds the bridge's
// fallback folder, which must not move with the environment.
std::filesystem::path stateHome();

// dataHome()/Brivanta.
std::filesystem::path applicationSupportDirectory();

}  // namespace bv
