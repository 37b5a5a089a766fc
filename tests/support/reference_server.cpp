#include "support/reference_server.h"

#include <stdexcept>

#include "support/http_client.h"

namespace bv::test {

namespace {

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void expectOk(const HttpResponse& response, std::string_view what) {
  if (response.status != 200) {
    throw std::runtime_error("reference server " + std::string(what) + " answered " +
                             std::to_string(response.status) + ": " + response.body);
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
  std::string body = "{\"route\":" + jsonString(route) + ",\"responses\":" + std::string(responsesJson) + "}";
  expectOk(httpPost(url("/__control/script"), body, kJson), "script");
}

std::string ReferenceServer::requestsJson() {
  HttpResponse response = httpGet(url("/__control/requests"));
  expectOk(response, "request log");
  return response.body;
}

}  // namespace bv::test
