// libcurl, loaded into the process the first time a password change needs
// it. The client and the libraries it pulls in (a second TLS stack among
// them) then cost start-up nothing: no mapping, no relocation, no library
// constructor runs before the first change is asked for.
#pragma once

#include <curl/curl.h>

namespace corvelline::password::curl {

// The entry points of libcurl that the password change uses, with libcurl's
// own signatures.
struct Api {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// Loads libcurl on the first call (from any thread; later calls wait for
// the first) and answers its entry points, which stay valid until the
// process ends. Throws Error "cannot load the HTTP client: {}" when the
// library or one of its entry points is missing; every later call throws
// the same.
const Api& api();

}  // namespace corvelline::password::curl
