#include "localtools/local_pii_guard.h"

#include <algorithm>
#include <functional>
#include <set>

#include "core/text/case.h"
#include "core/text/regex.h"
#include "core/text/trim.h"
#include "core/text/utf8.h"

namespace bv::LocalPIIGuard {
namespace {

using NameSet = std::set<std::string, std::less<>>;

// The tables isDeniedPath and deniedNames() share, in lower case.
constexpr std::string_view kDeniedFileNames[] = {
    ".env",
    ".envrc",
    "id_rsa",
    "id_ed25519",
    "id_ecdsa",
    "id_dsa",
    "credentials.json",
    "service-account.json",
    "serviceaccount.json",
    "secrets.json",
    "secrets.yaml",
    "secrets.yml",
    "secret.json",
    "secret.yaml",
    "secret.yml",
    ".npmrc",
    ".netrc",
    ".pypirc",
    ".dockercfg",
    ".htpasswd",
    ".pgpass",
    ".my.cnf",
    ".ds_store",
    "kubeconfig",
    "terraform.tfstate",
    "terraform.tfvars",
};
constexpr std::string_view kDeniedNamePrefixes[] = {".env."};
constexpr std::string_view kDeniedExtensions[] = {"pem", "key", "p12", "pfx", "pkcs12", "jks", "keystore", "kdbx"};
constexpr std::string_view kDeniedDirectories[] = {".ssh", ".gnupg"};
constexpr DeniedPair kDeniedPairs[] = {
    {".aws", "credentials"}, {".aws", "config"},         {".git", "config"},
    {".git", "credentials"}, {".docker", "config.json"}, {".kube", "config"},
};

NameSet setOf(std::span<const std::string_view> names) { return NameSet(names.begin(), names.end()); }

bool isDeniedPair(std::string_view folder, std::string_view name) {
  return std::any_of(std::begin(kDeniedPairs), std::end(kDeniedPairs),
                     [&](const DeniedPair& pair) { return pair.folder == folder && pair.name == name; });
}

bool isDeniedComponent(std::string_view component) {
  static const NameSet names = setOf(kDeniedFileNames);
  static const NameSet extensions = setOf(kDeniedExtensions);
  static const NameSet directories = setOf(kDeniedDirectories);
  if (names.contains(component) || directories.contains(component)) return true;
  for (std::string_view prefix : kDeniedNamePrefixes) {
    if (component.starts_with(prefix)) return true;
  }
  const size_t dot = component.rfind('.');
  return dot != std::string_view::npos && extensions.contains(component.substr(dot + 1));
}

const NameSet& typeAnnotationWords() {
  static const NameSet words = {"string",    "int",     "bool",   "boolean", "double",   "float", "data",
                                "any",       "unknown", "number", "object",  "void",     "never", "null",
                                "undefined", "none",    "true",   "false",   "optional", "nil"};
  return words;
}

// A declaration typed with ":" (a password field of type string) stays
// readable; an assignment with "=" never does.
bool isTypeAnnotation(std::string_view matched) {
  const size_t sep = matched.find_first_of(":=");
  if (sep == std::string_view::npos || matched[sep] == '=') return false;
  std::string_view value = matched.substr(sep + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return typeAnnotationWords().contains(text::lowercased(value));
}

struct Rule {
  std::string category;
  text::Regex regex;
  text::Regex lineBatchRegex;
  std::function<bool(std::string_view)> skipIfMatch;
};

// Private-key blocks (RFC 7468). Besides whole blocks, a block whose end marker
// was cut off runs to the end of the text, and an end marker with no begin
// marker before it takes everything from the start of the text: a read window
// or an output cap must not leak the part of a key that it kept.
constexpr std::string_view kBegin = "-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END [A-Z0-9 ]*PRIVATE KEY-----";

std::string privateKeyPattern() {
  const std::string begin(kBegin), end(kEnd);
  return begin + "(?:[\\s\\S]*?" + end + "|[\\s\\S]*)" + "|\\A(?:(?!" + begin + ")[\\s\\S])*?" + end;
}

// The same on the joined lines of redact(lines): a match stays within its
// line and never takes the ";" guards around the line feeds.
std::string privateKeyLineBatchPattern() {
  const std::string begin(kBegin), end(kEnd);
  return begin + "(?:[^\\n]*?" + end + "|[^\\n]*?(?=;\\n|\\z))" + "|(?:\\A|(?<=\\n;))(?:(?!" + begin + ")[^\\n])*?" +
         end;
}

Rule makeRule(std::string category, const std::string& pattern, std::function<bool(std::string_view)> skip = {}) {
  return Rule{std::move(category), text::Regex(pattern), text::Regex(pattern), std::move(skip)};
}

const std::vector<Rule>& rules() {
  static const std::vector<Rule> all = [] {
    std::vector<Rule> r;
    r.push_back(Rule{"private_key", text::Regex(privateKeyPattern()), text::Regex(privateKeyLineBatchPattern()), {}});
    r.push_back(makeRule("jwt", R"(\beyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\b)"));
    r.push_back(makeRule("bearer_token", R"((?i)\bbearer\s+[A-Za-z0-9._~+/=-]{16,})"));
    r.push_back(makeRule("aws_key", R"(\b(?:AKIA|ASIA|AROA|AIDA)[A-Z0-9]{16}\b)"));
    r.push_back(makeRule("api_key", R"(\b(?:sk-ant-[A-Za-z0-9_-]{12,})"
                                    R"(|sk-proj-[A-Za-z0-9_-]{16,})"
                                    R"(|sk-[A-Za-z0-9_-]{20,})"
                                    R"(|(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,})"
                                    R"(|gh[pousr]_[A-Za-z0-9]{20,})"
                                    R"(|github_pat_[A-Za-z0-9_]{20,})"
                                    R"(|xox[baprs]-[A-Za-z0-9-]{10,})"
                                    R"(|AIza[A-Za-z0-9_-]{35})\b)"));
    r.push_back(makeRule("secret",
                         R"((?i)\b(?:PASSWORD|SECRET|API_KEY|ACCESS_TOKEN|PRIVATE_KEY|DATABASE_URL))"
                         R"(\s*[:=]\s*)"
                         R"((?:"[^"\r\n]{3,}"|'[^'\r\n]{3,}'|[^\s,;'"\x{60}\{\}\(\)\[\]]{4,}))",
                         isTypeAnnotation));
    r.push_back(makeRule("ssn", R"(\b\d{3}-\d{2}-\d{4}\b)"));
    return r;
  }();
  return all;
}

}  // namespace

const DeniedNames& deniedNames() {
  static const DeniedNames tables{kDeniedFileNames, kDeniedNamePrefixes, kDeniedExtensions, kDeniedDirectories,
                                  kDeniedPairs};
  return tables;
}

bool isDeniedPath(std::string_view path) {
  std::string normalized(path);
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  normalized = text::lowercased(text::trimWhitespaceAndNewlines(normalized));
  std::vector<std::string_view> components;
  std::string_view rest = normalized;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    if (!piece.empty()) components.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  for (size_t i = 0; i < components.size(); ++i) {
    if (isDeniedComponent(components[i])) return true;
    if (i + 1 < components.size() && isDeniedPair(components[i], components[i + 1])) return true;
  }
  return false;
}

PIIRedactionResult redact(std::string_view input, bool lineBatch) {
  PIIRedactionResult result;
  if (input.empty()) return result;
  // Match offsets refer to valid UTF-8; text from bytes is repaired first.
  result.text = text::isValidUTF8(input) ? std::string(input) : text::toValidUTF8(input);
  for (const Rule& rule : rules()) {
    const auto matches = (lineBatch ? rule.lineBatchRegex : rule.regex).allMatches(result.text);
    if (matches.empty()) continue;
    const std::string marker = "[REDACTED:" + rule.category + "]";
    std::string out;
    out.reserve(result.text.size());
    size_t copied = 0;
    int replaced = 0;
    for (const text::Match& match : matches) {
      if (rule.skipIfMatch && rule.skipIfMatch(match.text)) continue;
      out.append(result.text, copied, match.begin - copied);
      out += marker;
      copied = match.end;
      ++replaced;
    }
    if (replaced == 0) continue;
    out.append(result.text, copied, std::string::npos);
    result.text = std::move(out);
    result.count += replaced;
    result.categories.push_back(rule.category);
  }
  std::sort(result.categories.begin(), result.categories.end());
  return result;
}

std::vector<std::string> redact(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  if (lines.empty()) return out;
  const auto eachAlone = [&] {
    std::vector<std::string> alone;
    alone.reserve(lines.size());
    for (const std::string& line : lines) alone.push_back(redact(line, false).text);
    return alone;
  };
  const bool multiline =
      std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find('\n') != std::string::npos; });
  if (multiline) return eachAlone();

  // ";" guards both sides of every line feed, so no rule reaches across.
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += ";\n;";
    joined += text::isValidUTF8(lines[i]) ? lines[i] : text::toValidUTF8(lines[i]);
  }
  const std::string redacted = redact(joined, true).text;

  std::string_view rest = redacted;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t newline = rest.find('\n');
    std::string_view piece = rest.substr(0, newline);
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    const bool last = i + 1 == lines.size();
    // The guards are always there; if a rule ever took one, fall back rather
    // than cut into a marker.
    const size_t guards = (i > 0 ? 1 : 0) + (last ? 0 : 1);
    const bool intact = piece.size() >= guards && (i == 0 || piece.starts_with(';')) &&
                        (last || piece.ends_with(';')) && (newline == std::string_view::npos) == last;
    if (!intact) return eachAlone();
    if (i > 0) piece.remove_prefix(1);
    if (!last) piece.remove_suffix(1);
    out.emplace_back(piece);
  }
  return out;
}

}  // namespace bv::LocalPIIGuard
