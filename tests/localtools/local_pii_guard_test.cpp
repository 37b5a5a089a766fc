#include "localtools/local_pii_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv {
namespace {

using LocalPIIGuard::isDeniedPath;
using LocalPIIGuard::redact;

TEST(LocalPIIGuard, DeniedPaths) {
  for (const char* path : {"config/.env",
                           ".env.production",
                           "App/.ENV",
                           ".envrc",
                           ".Env.Local",
                           "keys/server.PEM",
                           "a/b.key/readme.txt",
                           ".ssh/known_hosts",
                           ".SSH/id_ed25519.pub",
                           "home\\.aws\\credentials",
                           ".AWS/Config",
                           ".kube/config",
                           ".git/config",
                           ".GIT/CREDENTIALS",
                           "terraform.tfstate",
                           ".DS_Store",
                           "deploy/ID_RSA",
                           "x/.gnupg/pubring.kbx",
                           "Secrets.YML",
                           ".docker/config.json",
                           " .npmrc\n",
                           "cert.P12",
                           ".pem",
                           "store/app.KeyStore",
                           "vault.kdbx"}) {
    EXPECT_TRUE(isDeniedPath(path)) << path;
  }
  for (const char* path :
       {"src/env.ts", ".environment", ".aws/notes.txt", ".git/HEAD", ".docker/daemon.json", "keyboard.txt", "name.", "",
        "  ", "/", "config/.env-example", "pem", "keys/readme.md", "credentials", "config"}) {
    EXPECT_FALSE(isDeniedPath(path)) << path;
  }
}

struct RedactCase {
  std::string input;
  std::string expected;
  int count;
};

TEST(LocalPIIGuard, RedactsEachFormOfSecret) {
  const std::string rsaBody = "MIIEowIBAAKCAQEA7xQ3lq0ZkqJH8d1o0eZ2u8Pp\nq9Zr1b0G8t2m3VYk4xW5+/abcDEF==";
  const std::vector<RedactCase> cases = {
      {"-----BEGIN RSA PRIVATE KEY-----\n" + rsaBody + "\n-----END RSA PRIVATE KEY-----", "[REDACTED:private_key]", 1},
      {"a\n-----BEGIN PRIVATE KEY-----\nMIIEvQ\n-----END PRIVATE KEY-----\nb", "a\n[REDACTED:private_key]\nb", 1},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n-----END OPENSSH PRIVATE KEY-----",
       "[REDACTED:private_key]", 1},
      {"-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END PRIVATE KEY----- tail", "[REDACTED:private_key] tail", 1},
      {"k1 -----BEGIN ENCRYPTED PRIVATE KEY-----x-----END ENCRYPTED PRIVATE KEY----- and "
       "-----BEGIN DSA PRIVATE KEY-----y-----END DSA PRIVATE KEY-----",
       "k1 [REDACTED:private_key] and [REDACTED:private_key]", 2},
      {"token eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQ",
       "token [REDACTED:jwt]", 1},
      {"Authorization: Bearer abcdefghijklmnop1234", "Authorization: [REDACTED:bearer_token]", 1},
      {"authorization: BEARER\tZ2l0aHViOnNlY3JldHRva2Vu==", "authorization: [REDACTED:bearer_token]", 1},
      {"aws_access_key_id AKIAIOSFODNN7EXAMPLE", "aws_access_key_id [REDACTED:aws_key]", 1},
      {"ASIAY34FZKBOKMUTVV7A,AROAJ2UCCR6DPCEXAMPL,AIDAJQABLZS4A3QDU576",
       "[REDACTED:aws_key],[REDACTED:aws_key],[REDACTED:aws_key]", 3},
      {"ANTHROPIC=sk-ant-api03-AbCdEf012345_-xyz", "ANTHROPIC=[REDACTED:api_key]", 1},
      {"key sk-proj-Abc123Def456Ghi789Jkl0", "key [REDACTED:api_key]", 1},
      {"sk-AbCdEfGhIjKlMnOpQrStUvWx", "[REDACTED:api_key]", 1},
      {"stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc rk_test_51HqLyjWDarjtT1zdp7dc",
       "stripe [REDACTED:api_key] [REDACTED:api_key]", 2},
      {"ghp_16C7e42F292c6912E7710c838347Ae178B4a gho_16C7e42F292c6912E7710c838347Ae17",
       "[REDACTED:api_key] [REDACTED:api_key]", 2},
      {"github_pat_11ABCDEFG0123456789_abcdefghijklmnop", "[REDACTED:api_key]", 1},
      {"slack xoxb-2631872316-EXAMPLE1234", "slack [REDACTED:api_key]", 1},
      {"maps AIzaSyA1234567890abcdefghijklmnopqrstuv", "maps [REDACTED:api_key]", 1},
      {"PASSWORD=hunter22", "[REDACTED:secret]", 1},
      {"db_config: password = \"correct horse\"", "db_config: [REDACTED:secret]", 1},
      {"secret: 'abc'", "[REDACTED:secret]", 1},
      {"export DATABASE_URL=postgres://app:pw@db/prod;", "export [REDACTED:secret];", 1},
      {"{\"access_token\":\"abcd1234\"}", "{\"access_token\":\"abcd1234\"}", 0},
      {"access_token: abcd1234, next", "[REDACTED:secret], next", 1},
      {"Private_Key=xyzw", "[REDACTED:secret]", 1},
      {"password = string", "[REDACTED:secret]", 1},
      {"ssn 123-45-6789.", "ssn [REDACTED:ssn].", 1},
  };
  for (const RedactCase& c : cases) {
    const PIIRedactionResult result = redact(c.input, false);
    EXPECT_EQ(result.text, c.expected) << c.input;
    EXPECT_EQ(result.count, c.count) << c.input;
  }
}

TEST(LocalPIIGuard, LeavesOrdinaryTextAlone) {
  for (const char* text : {
           "The secret garden is a book.",
           "password: string",
           "Password: String,",
           "password:  Optional ",
           "DB_PASSWORD=hunter22",
           "mypassword=hunter22",
           "password=abc",
           "password = \"ab\"",
           "call 1123-45-6789 or 123-45-67890",
           "sk-short",
           "Bearer short",
           "eyJhbGciOiJIUzI1NiJ9",
           "AKIAIOSFODNN7EXAMPL",
           "AKIAIOSFODNN7EXAMPLE1",
           "ghp_short",
           "AIzaSyA1234567890abcdefghijklmnopqrstuvw",
           "-----BEGIN PUBLIC KEY-----\nMIIBIjAN\n-----END PUBLIC KEY-----",
           "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----",
           "const apiKey = process.env.KEY;",
           "naïve café — “quoted” …",
       }) {
    const PIIRedactionResult result = redact(text, false);
    EXPECT_EQ(result.text, text);
    EXPECT_EQ(result.count, 0) << text;
  }
}

// A key cut by a read window or an output cap keeps none of its part.
TEST(LocalPIIGuard, RedactsAKeyBlockCutAtEitherEnd) {
  const std::vector<RedactCase> cases = {
      {"config\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\nq9Zr1b0G", "config\n[REDACTED:private_key]", 1},
      {"MIIEowIBAAKCAQEA\nq9Zr1b0G\n-----END RSA PRIVATE KEY-----\nnext: 1", "[REDACTED:private_key]\nnext: 1", 1},
      {"AAAA\n-----END PRIVATE KEY-----\nmid\n-----BEGIN PRIVATE KEY-----\nBBBB",
       "[REDACTED:private_key]\nmid\n[REDACTED:private_key]", 2},
      {"x\n-----BEGIN PRIVATE KEY-----\nA\n-----END PRIVATE KEY-----\ny\n-----END PRIVATE KEY-----",
       "x\n[REDACTED:private_key]\ny\n-----END PRIVATE KEY-----", 1},
  };
  for (const RedactCase& c : cases) {
    const PIIRedactionResult result = redact(c.input, false);
    EXPECT_EQ(result.text, c.expected) << c.input;
    EXPECT_EQ(result.count, c.count) << c.input;
  }
}

TEST(LocalPIIGuard, CountsAddUpOverRulesAndCategoriesAreSorted) {
  const PIIRedactionResult result = redact("ssn 123-45-6789 key sk-AbCdEfGhIjKlMnOpQrStUvWx ssn 987-65-4321", false);
  EXPECT_EQ(result.count, 3);
  EXPECT_EQ(result.categories, (std::vector<std::string>{"api_key", "ssn"}));
  EXPECT_EQ(result.text, "ssn [REDACTED:ssn] key [REDACTED:api_key] ssn [REDACTED:ssn]");

  // A quoted marker after a key name is an assignment again, and counted again.
  const PIIRedactionResult twice = redact("password=\"sk-AbCdEfGhIjKlMnOpQrStUvWx\"", false);
  EXPECT_EQ(twice.text, "[REDACTED:secret]");
  EXPECT_EQ(twice.count, 2);
  EXPECT_EQ(twice.categories, (std::vector<std::string>{"api_key", "secret"}));

  EXPECT_EQ(redact("", false), PIIRedactionResult{});
}

TEST(LocalPIIGuard, RepairsInvalidUTF8BeforeMatching) {
  const PIIRedactionResult result = redact(std::string("a\xff ssn 123-45-6789"), false);
  EXPECT_EQ(result.text, "a\xEF\xBF\xBD ssn [REDACTED:ssn]");
}

TEST(LocalPIIGuard, LineBatchGivesTheSameAsEachLineAlone) {
  const std::vector<std::vector<std::string>> lists = {
      {"token ghp_16C7e42F292c6912E7710c838347Ae178B4a;", "x;", "", "Bearer abcdefghijklmnopqrstuvwxyz", ";"},
      {"-----BEGIN RSA PRIVATE KEY-----", "MIIEowIBAAKCAQEA", "-----END RSA PRIVATE KEY-----"},
      {"a -----BEGIN PRIVATE KEY-----x-----END PRIVATE KEY----- b", "secret: string", "SECRET=abcd; next"},
      {"key: -----BEGIN EC PRIVATE KEY-----MHcC;", "tail -----END EC PRIVATE KEY----- after", "plain"},
      {"password=\"abc\"", "ssn 123-45-6789", "line\r", "naïve"},
      {"only one line with 078-05-1120"},
  };
  for (const auto& lines : lists) {
    std::vector<std::string> alone;
    for (const std::string& line : lines) alone.push_back(redact(line, false).text);
    EXPECT_EQ(redact(lines), alone) << lines.front();
  }
  EXPECT_TRUE(redact(std::vector<std::string>{}).empty());
}

TEST(LocalPIIGuard, LinesWithLineFeedsAreRedactedOneByOne) {
  const std::vector<std::string> lines = {"-----BEGIN PRIVATE KEY-----\nA\n-----END PRIVATE KEY-----", "ok"};
  EXPECT_EQ(redact(lines), (std::vector<std::string>{"[REDACTED:private_key]", "ok"}));
}

TEST(LocalPIIGuard, RedactsWholeFilesWithinTheEngineLimits) {
  std::string body;
  while (body.size() < 500 * 1024) body += "MIIEowIBAAKCAQEA7xQ3lq0ZkqJH8d1o0eZ2u8Ppq9Zr1b0G8t2m3VYk4xW5abcd\n";
  const PIIRedactionResult cut = redact("-----BEGIN RSA PRIVATE KEY-----\n" + body, false);
  EXPECT_EQ(cut.text, "[REDACTED:private_key]");
  const PIIRedactionResult whole =
      redact("x\n-----BEGIN RSA PRIVATE KEY-----\n" + body + "-----END RSA PRIVATE KEY-----\ny", false);
  EXPECT_EQ(whole.text, "x\n[REDACTED:private_key]\ny");
  EXPECT_EQ(redact(body, false).count, 0);
  const PIIRedactionResult tail = redact(body + "-----END RSA PRIVATE KEY-----\ny", false);
  EXPECT_EQ(tail.text, "[REDACTED:private_key]\ny");
}

}  // namespace
}  // namespace bv
