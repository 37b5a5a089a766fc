#include "localtools/command_denied_paths.h"

namespace bv {

const std::vector<std::string>& deniedPathGlobs() {
  static const std::vector<std::string> globs = [] {
    // A glob without "/" matches a file or folder name at any depth, and a
    // matched folder is not entered: everything below it is excluded too.
    const char* const names[] = {
        ".env",          ".env.*",           ".envrc",
        "id_rsa",        "id_ed25519",       "id_ecdsa",
        "id_dsa",        "credentials.json", "service-account.json",
        "serviceaccount.json", "secrets.json", "secrets.yaml",
        "secrets.yml",   "secret.json",      "secret.yaml",
        "secret.yml",    ".npmrc",           ".netrc",
        ".pypirc",       ".dockercfg",       ".htpasswd",
        ".pgpass",       ".my.cnf",          ".ds_store",
        "kubeconfig",    "terraform.tfstate", "terraform.tfvars",
        "*.pem",         "*.key",            "*.p12",
        "*.pfx",         "*.pkcs12",         "*.jks",
        "*.keystore",    "*.kdbx",           ".ssh",
        ".gnupg",        "**/.aws/credentials", "**/.aws/config",
        "**/.git/config", "**/.git/credentials", "**/.docker/config.json",
        "**/.kube/config",
    };
    return std::vector<std::string>(std::begin(names), std::end(names));
  }();
  return globs;
}

}  // namespace bv
