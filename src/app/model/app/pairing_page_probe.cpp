/*
 * Sends one GET for the pairing page through the given transport and turns the outcome into either
 * nothing or a sentence that names the host. Gateway statuses and transport failures are logged
 * and yield the unreachable text. Only TransportError is caught, so a Cancelled from the stop, or
 * any other error, passes to the caller.
 */
#include "app/model/app/pairing_page_probe.h"

#include <exception>

#include "api/client/failure_log_text.h"
#include "api/client/server_answers.h"
#include "api/client/transport_error.h"
#include "core/log/log.h"
#include "core/net/url_parts.h"
#include "runner/failure_sentence.h"

namespace bv {

namespace {

// host[:port], as the user typed the server's address.
std::string hostOf(const std::string& url) {
  // Empty when the address does not split, which makes workspaceUnreachedText leave out its "at"
  // clause.
  const auto parts = splitURL(url);
  return parts ? parts->hostAndPort() : std::string();
}

}  // namespace

std::optional<std::string> pairingPageUnreached(HTTPTransport& transport, const std::string& url,
                                                std::stop_token stop) {
  try {
    const HTTPResponse answer = transport.send(HTTPRequest{"GET", url, {{"Accept", "text/html"}}, {}}, stop);
    // Any status but the gateway ones, 404 or 500 included, counts as answered: the browser will
    // show that page.
    if (!isGatewayUnreached(answer.status)) return std::nullopt;
    log::warning(log::domain::app, "the pairing page answered " + std::to_string(answer.status) +
                                       "; the browser is not opened and pairing can be tried again");
    return workspaceUnreachedText(hostOf(url));
  } catch (const TransportError& error) {
    log::warning(log::domain::app, "the pairing page could not be loaded: " + failureLogText(std::current_exception()) +
                                       "; the browser is not opened and pairing can be tried again");
    // No server can be reached: the connection is not what to check.
    if (error.code() == TransportError::Code::transportMissing) {
      return failureSentence(std::current_exception(), "the pairing request").text();
    }
    // The host the transport reports comes first; the typed address stands in when it reports
    // none.
    return workspaceUnreachedText(error.host().empty() ? hostOf(url) : error.host());
  }
}

std::string workspaceUnreachedText(const std::string& host) {
  return "Couldn't reach your workspace" + (host.empty() ? std::string() : " at " + host) +
         ". Check your connection and try again.";
}

}  // namespace bv
