#pragma once

#include <string>
#include <string_view>

namespace bv {

// Names the calling thread as tools that list threads show it (top -H, the
// idle benchmark, /proc/<pid>/task/<tid>/comm). The kernel keeps 15 bytes: a
// longer name is cut there rather than refused, so a thread is never left
// with the program's name. Owners give short names, distinct in one process.
void nameThisThread(std::string_view name);

// The calling thread's name as the kernel keeps it.
std::string thisThreadName();

}  // namespace bv
