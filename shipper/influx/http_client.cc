// libcurl behind HttpClient. Errors are described without the URL's query text, which may carry
// a password for InfluxDB.
#include "influx/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace metrivane {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Keeps the status line of the last response (a "100 Continue" is followed by the real one).
size_t CollectStatusLine(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    size_t blank = line.find(' ');
    std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    static_cast<std::string*>(user)->assign(rest);
  }
  return size * count;
}

// Removes every occurrence of secret from text.
void Scrub(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), "...");
  }
}

// Removes the query of url, and each of its pieces, from text.
void ScrubQuery(std::string& text, const std::string& url) {
  size_t query = url.find('?');
  if (query == std::string::npos) return;
  std::string args = url.substr(query + 1);
  Scrub(text, args);
  for (size_t start = 0; start <= args.size();) {
    size_t end = std::min(args.find('&', start), args.size());
    Scrub(text, args.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string RedactUrl(const std::string& url) {
  std::string clean = url.substr(0, url.find_first_of("?#"));
  size_t scheme = clean.find("://");
  size_t host = scheme == std::string::npos ? 0 : scheme + 3;
  size_t at = clean.find('@', host);
  if (at != std::string::npos && clean.find('/', host) > at) clean.erase(host, at + 1 - host);
  return clean;
}

HttpClient::HttpClient() {
  GlobalInit();
  handle_ = curl_easy_init();
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

HttpResponse HttpClient::Get(const std::string& url) {
  CURL* curl = static_cast<CURL*>(handle_);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  return Perform("GET", url);
}

HttpResponse HttpClient::Post(const std::string& url, std::string_view body) {
  CURL* curl = static_cast<CURL*>(handle_);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  return Perform("POST", url);
}

HttpResponse HttpClient::Perform(const char* method, const std::string& url) {
  CURL* curl = static_cast<CURL*>(handle_);
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = "";
  // curl's own defaults (Accept, Expect, a form content type) are not ours to send.
  curl_slist* headers = curl_slist_append(nullptr, "Accept:");
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(headers, "Content-Type:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectStatusLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.status_line);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));

  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);

  if (code != CURLE_OK) {
    response.body.clear();
    response.error = std::string(method) + " " + RedactUrl(url) + ": " + curl_easy_strerror(code);
    if (error[0] != '\0') response.error += std::string(" (") + error + ")";
    ScrubQuery(response.error, url);
    return response;
  }
  response.answered = true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace metrivane
