#pragma once

#include "evidence/evidence_reader_answer.h"

namespace bv {

// How the reader program ended, told by its exit status: 0 once it wrote
// its answer (which may name a failure), otherwise why it wrote none. The
// program sets these and the app reads them; a signal that ended it is told
// apart by the app, never folded into these numbers.
enum class ReaderExit : int {
  answered = 0,
  usage = 2,                               // arguments not of the app's form
  notConfined = kReaderNotConfinedStatus,  // it read nothing
  outOfMemory = 4,                         // an allocation failed at its memory limit
  overTime = 5,                            // its processor time ran out (SIGXCPU)
  unknownKind = 6,                         // a kind of input it has no reader for
  inputOutput = 7,                         // its input could not be read, or its answer written
};

}  // namespace bv
