// libcurl for the HTTPS exchanges, opened at the first exchange rather than linked:
// with its TLS and protocol libraries it would add megabytes of resident memory and
// start-up work to every run, most of which never send anything.
#pragma once

#include <curl/curl.h>

namespace platform {

struct CurlLibrary {
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
};

// The library, loaded and started once; nullptr when it is missing or does not
// start (every later call answers the same). Any thread.
const CurlLibrary* Curl();

}  // namespace platform
