#include "password/change.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "accounts/ours.hpp"
#include "accounts/store.hpp"
#include "base/domain.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "password/form.hpp"

namespace corvelline::password {

namespace {

constexpr size_t kMinLength = 10;
constexpr long kTimeLimitMs = 30'000;

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Slist = std::unique_ptr<curl_slist, SlistFree>;

std::mutex url_mutex;
std::string url_override;

// What the transfer has seen so far.
struct Exchange {
  CURL* curl = nullptr;
  bool headers_done = false;  // the final status line and headers arrived
  std::string body;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) x->headers_done = true;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->body.append(data, size * count);
  return size * count;
}

// Trusts what OpenSSL takes for the system's store (honouring SSL_CERT_FILE
// and SSL_CERT_DIR, as the mail connections do) besides curl's own bundle.
CURLcode system_store(CURL*, void* ssl_ctx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

void global_init() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (rc != CURLE_OK) throw Error(curl_easy_strerror(rc));
}

// Unicode scalar values in valid UTF-8: every byte that does not continue a
// sequence starts one.
size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

template <class T>
void set(CURL* c, CURLoption option, T value) {
  CURLcode rc = curl_easy_setopt(c, option, value);
  if (rc != CURLE_OK) throw Error(curl_easy_strerror(rc));
}

struct Reply {
  long status = 0;
  std::string text;  // valid UTF-8, trimmed
};

// `url` with its host in ASCII (`domain::ascii`): curl's URL reader takes
// no host in Unicode, and the certificate names its A-labels. A URL whose
// host IDNA refuses stays as it is, for curl to refuse.
std::string ascii_host(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.rfind('@', end);
  const size_t host = at != std::string::npos && at >= start ? at + 1 : start;
  if (host < end && url[host] == '[') return url;  // an IPv6 literal
  const size_t port = std::min(url.find(':', host), end);
  const auto ascii = domain::ascii(std::string_view(url).substr(host, port - host));
  if (!ascii) return url;
  return url.substr(0, host) + *ascii + url.substr(port);
}

// POSTs `body` to the service. Throws the client's own text when it cannot
// be set up, and "could not reach the mail server: {}" when no reply came.
Reply post(const std::string& url, const std::string& body) {
  global_init();
  Easy curl(curl_easy_init());
  if (!curl) throw Error(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* c = curl.get();

  Slist headers(curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
  if (!headers || !curl_slist_append(headers.get(), "Expect:")) throw Error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

  Exchange x;
  x.curl = c;
  char error[CURL_ERROR_SIZE] = "";
  set(c, CURLOPT_ERRORBUFFER, error);
  const std::string ascii_url = ascii_host(url);
  set(c, CURLOPT_URL, ascii_url.c_str());
  set(c, CURLOPT_POST, 1L);
  set(c, CURLOPT_POSTFIELDS, body.c_str());
  set(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(c, CURLOPT_HTTPHEADER, headers.get());
  set(c, CURLOPT_FOLLOWLOCATION, 0L);
  set(c, CURLOPT_TIMEOUT_MS, kTimeLimitMs);
  set(c, CURLOPT_NOSIGNAL, 1L);
  set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  set(c, CURLOPT_SSL_CTX_FUNCTION, system_store);
  set(c, CURLOPT_HEADERFUNCTION, on_header);
  set(c, CURLOPT_HEADERDATA, &x);
  set(c, CURLOPT_WRITEFUNCTION, on_body);
  set(c, CURLOPT_WRITEDATA, &x);

  CURLcode rc = curl_easy_perform(c);
  if (!x.headers_done) {
    // curl takes a connection closed inside the headers for their end.
    std::string why = rc == CURLE_OK ? "the connection closed inside the reply's headers"
                      : error[0]     ? error
                                     : curl_easy_strerror(rc);
    throw Error("could not reach the mail server: " + why);
  }
  if (rc != CURLE_OK) x.body.clear();

  Reply r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  r.text = std::string(text::trim(valid_utf8(x.body)));
  return r;
}

}  // namespace

std::string service_url() {
  std::lock_guard lock(url_mutex);
  if (!url_override.empty()) return url_override;
  return "https://" + std::string(accounts::ours::host) + "/corvelline/password";
}

void set_service_url(std::string url) {
  std::lock_guard lock(url_mutex);
  url_override = std::move(url);
}

void change_ours(const accounts::Account& account, std::string_view current, std::string_view next,
                 accounts::Missing missing) {
  if (char_count(next) < kMinLength) throw Error("the new password must be at least 10 characters");

  // Where the new password cannot be kept, the service is not asked.
  accounts::PendingPassword pending(account.id, std::string(next));
  std::string username = text::lower(account.username);
  Reply r = post(service_url(), form({{"username", username}, {"curpass", current}, {"newpass", next}}));

  if (r.status == 429 || r.status == 503) throw Error("too many attempts - wait a minute and try again");
  if (r.text == "OK") {
    with_context(server_took_it, [&] { accounts::upsert(account, pending, missing); });
    return;
  }
  std::string_view message = r.text;
  if (message.starts_with("ERR ")) message.remove_prefix(4);
  if (message.empty()) throw Error("the server refused the change");
  throw Error(std::string(message));
}

}  // namespace corvelline::password
