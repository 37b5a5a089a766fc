/*
 * Drives the reference server from tests/server through a NodeServer that requires the jose
 * package. Control requests are HTTP calls to paths under /__control, each checked for status 200.
 * The request log comes back as JSON, and desktopRoutes and desktopBodies filter it down to
 * desktop API requests.
 */
#include "support/reference_server.h"

#include <algorithm>
#include <stdexcept>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "support/http_client.h"

namespace bv::test {

namespace {

// Any status but 200 throws, carrying the status and the server's body.
void expectOk(const HttpResponse& response, std::string_view what) {
  if (response.status != 200) {
    throw std::runtime_error("reference server " + std::string(what) + " answered " + std::to_string(response.status) +
                             ": " + response.body);
  }
}

const HttpHeaders kJson = {{"Content-Type", "application/json"}};

}  // namespace

ReferenceServer::ReferenceServer()
    : server_({.script = NodeServer::sourcePath("tests/server/server.mjs"),
               .arguments = {},
               .requiredPackage = "jose",
               .name = "the reference server"}) {}

void ReferenceServer::reset() { expectOk(httpPost(url("/__control/reset"), "{}", kJson), "reset"); }

void ReferenceServer::script(std::string_view route, std::string_view responsesJson) {
  // The route goes through json::write so it is quoted and escaped. responsesJson is inserted
  // verbatim, so it must already be valid JSON.
  std::string body =
      "{\"route\":" + json::write(json::Value(route)) + ",\"responses\":" + std::string(responsesJson) + "}";
  expectOk(httpPost(url("/__control/script"), body, kJson), "script");
}

std::string ReferenceServer::requestsJson() {
  HttpResponse response = httpGet(url("/__control/requests"));
  expectOk(response, "request log");
  return response.body;
}

std::vector<std::string> ReferenceServer::desktopRoutes() {
  std::vector<std::string> routes;
  // The base ends in "/", so GET /api/internal/desktop/v1/session becomes "GET session", and the
  // bare API path is left out.
  const std::string base = std::string(kDesktopPath) + "/";
  const json::Value log = json::parse(requestsJson());
  for (const json::Value& r : log.asObject().at("requests").asArray()) {
    const std::string& path = r.asObject().at("path").asString();
    if (path.starts_with(base)) routes.push_back(r.asObject().at("method").asString() + " " + path.substr(base.size()));
  }
  return routes;
}

std::size_t ReferenceServer::desktopRouteCount(std::string_view route) {
  const auto routes = desktopRoutes();
  // Counts exact matches only, such as "GET session".
  return static_cast<std::size_t>(std::count(routes.begin(), routes.end(), route));
}

std::vector<json::Value> ReferenceServer::desktopBodies(std::string_view method, std::string_view suffix) {
  std::vector<json::Value> bodies;
  const json::Value log = json::parse(requestsJson());
  for (const json::Value& r : log.asObject().at("requests").asArray()) {
    const std::string& path = r.asObject().at("path").asString();
    // The prefix check here has no trailing "/", unlike desktopRoutes. Method, prefix and suffix
    // must all match.
    if (r.asObject().at("method").asString() != method || !path.starts_with(kDesktopPath) || !path.ends_with(suffix)) {
      continue;
    }
    const json::Value& body = r.asObject().at("body");
    // A body already logged as JSON is kept as is; a text body is parsed, and an empty one becomes
    // null.
    if (!body.isString()) {
      bodies.push_back(body);
    } else {
      bodies.push_back(body.asString().empty() ? json::Value() : json::parse(body.asString()));
    }
  }
  return bodies;
}

json::Value ReferenceServer::control(std::string_view path, const json::Value& body) {
  // path is appended directly, so "reset" posts to "/__control/reset".
  const HttpResponse response = httpPost(url("/__control/" + std::string(path)), json::write(body), kJson);
  expectOk(response, path);
  return json::parse(response.body);
}

json::Value ReferenceServer::state() {
  const HttpResponse response = httpGet(url("/__control/state"));
  expectOk(response, "state");
  return json::parse(response.body);
}

}  // namespace bv::test
