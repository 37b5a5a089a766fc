/*
 * Builds the decoder for one kind when it is constructed. read runs it and turns ReaderFailed and
 * std::bad_alloc into an answer that carries a failure; any other exception propagates.
 */
#include "evidence/readers/evidence_file_reader.h"

#include <new>
#include <stdexcept>

#include "evidence/reader_failure.h"

namespace bv {

EvidenceFileReading::EvidenceFileReading(std::string_view kind, std::string_view firstBytes,
                                         metric_number::DecimalMark mark)
    : decode_(decoderNamed(kind, {firstBytes, mark})) {
  // decoderNamed gives an empty function for an unknown kind.
  if (!decode_) throw std::invalid_argument("unknown kind of input");
}

ReaderAnswer EvidenceFileReading::read(std::string_view bytes) {
  ReaderAnswer failed;
  try {
    return decode_(bytes);
  } catch (const ReaderFailed& failure) {
    failed.failure = failure.failure();
  } catch (const std::bad_alloc&) {
    failed.failure = ReaderFailure::tooMuchMemory;
  }
  return failed;
}

}  // namespace bv
