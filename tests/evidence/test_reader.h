#pragma once

#include "evidence/evidence_reader_process.h"

namespace bv::test {

// The reader program this build made, with the app's limits or others.
inline EvidenceReaderProgram testReader(ReaderLimits limits = {}) {
  return EvidenceReaderProgram{BV_EVIDENCE_READER_PATH, limits};
}

}  // namespace bv::test
