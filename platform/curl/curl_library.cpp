/*
 * Loads libcurl at run time and fills a table of its functions, which callers get only when every
 * symbol was found and the global start succeeded.
 */
#include "platform/curl/curl_library.h"

#include "platform/library.h"

namespace platform {

namespace {

template <typename Function>
bool Resolve(LibraryHandle library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(LibrarySymbol(library, name));
  return function != nullptr;
}

const CurlLibrary* LoadCurl() {
  // Static, so the returned pointer stays valid for the rest of the run.
  static CurlLibrary curl;
  LibraryHandle library = OpenSharedLibrary(QUORIN_CURL_LIBRARY);
  decltype(&curl_global_init) globalInit = nullptr;
  // The chain stops at the first missing symbol, and globalInit is called only when all were
  // found.
  bool complete = Resolve(library, "curl_global_init", globalInit) &&
                  Resolve(library, "curl_easy_init", curl.easyInit) &&
                  Resolve(library, "curl_easy_setopt", curl.easySetopt) &&
                  Resolve(library, "curl_easy_perform", curl.easyPerform) &&
                  Resolve(library, "curl_easy_getinfo", curl.easyGetinfo) &&
                  Resolve(library, "curl_easy_cleanup", curl.easyCleanup) &&
                  Resolve(library, "curl_slist_append", curl.slistAppend) &&
                  Resolve(library, "curl_slist_free_all", curl.slistFreeAll);
  if (!complete || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &curl;
}

}  // namespace

const CurlLibrary* Curl() {
  // The language runs this initialisation once even when threads race; a nullptr result is kept as
  // well.
  static const CurlLibrary* loaded = LoadCurl();
  return loaded;
}

}  // namespace platform
