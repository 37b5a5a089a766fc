/*
 * Turns a caught exception into the text of a log record. failureLogText rethrows the stored
 * exception and picks a branch by its type. API errors go to apiErrorText, which passes the case
 * name and a few fields to caseDescription: status, body kind, transport code and where decoding
 * failed. Decode errors go to decodingText. Any other exception falls to currentFailureText.
 */
#include "api/client/failure_log_text.h"

#include <string_view>

#include "api/client/api_error.h"
#include "api/identity/key_store_error.h"
#include "core/errors/case_description.h"
#include "core/errors/failure_text.h"
#include "core/json/enum_table.h"
#include "core/json/errors.h"

namespace bv {
namespace {

// Where decoding failed, without the value found there.
std::string decodingText(const json::DecodeError& error) {
  // Only a dataCorrupted error is rewritten; every other kind keeps its own what() text.
  if (error.kind() != json::DecodeError::Kind::dataCorrupted) return error.what();
  // An empty path names the document's top level, since describePath has nothing to describe.
  return "data corrupted at " +
         (error.path().empty() ? std::string("the top level") : json::describePath(error.path()));
}

std::string_view bodyKind(const std::optional<ErrorBody>& body) {
  // With no body the kind reads "none", so each of these cases always passes its description one
  // argument for the body.
  return body ? rawValue(body->error, kErrorBodyKindRawValues) : std::string_view("none");
}

std::string apiErrorText(const APIError& error) {
  using C = APIError::Case;
  const std::string_view name = caseName(error.kind());
  switch (error.kind()) {
    case C::conflict:
    case C::invalid:
    case C::disabled: return caseDescription(name, {bodyKind(error.body())});
    // For example, an http case with status 500 and no body is described with the arguments "500"
    // and "none".
    case C::http: return caseDescription(name, {std::to_string(error.status()), bodyKind(error.body())});
    case C::transport:
      // A transport case that carries no transport error still gets one argument, "unknown".
      return caseDescription(name, {error.transportError() ? codeName(error.transportError()->code()) : "unknown"});
    case C::decoding: return caseDescription(name, {error.decodingError() ? decodingText(*error.decodingError()) : ""});
    case C::rateLimited:
    case C::unauthorized:
    case C::signedOut:
    // These cases fall out of the switch to the error's own text below.
    case C::notFound: break;
  }
  // Numbers or nothing: the error's own text.
  return error.what();
}

}  // namespace

std::string failureLogText(const std::exception_ptr& error) {
  // rethrow_exception needs a non-null pointer, so an empty one is answered here.
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const APIError& e) {
    return apiErrorText(e);
  } catch (const TransportError& e) {
    return std::string(codeName(e.code()));
  } catch (const json::DecodeError& e) {
    return decodingText(e);
  } catch (const KeyStoreError& e) {
    // The case name alone says little; the store's detail is what it said.
    return e.detail().empty() ? std::string(e.what()) : std::string(e.what()) + ": " + e.detail();
  } catch (...) {
    // currentFailureText is called inside the handler, where the rethrown exception is still the
    // one being handled.
    return currentFailureText();
  }
}

}  // namespace bv
