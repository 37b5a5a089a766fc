// One running copy of the app's client over a session the copies share: once
// it has read the session it says "ready" on its standard output, waits for a
// line on its standard input, then asks for the input requests,
// refreshing the session when the server turns its access token away.
// Exits 0 when the request was answered; else 1, saying why.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "api/client/api_client.h"
#include "api/identity/file_key_store.h"
#include "api/identity/session_refresh_lock.h"
#include "platform/linux/curl/curl_http_transport.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " BASE-URL STORE-FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[2];
  try {
    auto store = std::make_shared<bv::FileKeyStore>(folder);
    auto lock = std::make_shared<bv::FileSessionRefreshLock>(store->tokensFile());
    bv::APIClient client(argv[1], std::make_shared<bv::CurlHTTPTransport>(), store, "0.1.0-copy", nullptr,
                         bv::APIClient::SessionLoad::atConstruction, lock);
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    client.inputRequests();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "the copy's request failed: " << e.what() << "\n";
    return 1;
  }
}
