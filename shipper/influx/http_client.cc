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
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  if (active_) {  // abandoned, not awaited: it may never end
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(handle_));
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
  }
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
  curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpResponse HttpClient::Get(const std::string& url) {
  curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_HTTPGET, 1L);
  Start("GET", url);
  return Finish();
}

HttpResponse HttpClient::Post(const std::string& url, std::string_view body) {
  StartPost(url, body);
  return Finish();
}

void HttpClient::StartPost(const std::string& url, std::string_view body) {
  CURL* curl = static_cast<CURL*>(handle_);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  Start("POST", url);
}

// Every request goes through the multi handle, so the stepped and the plain ones share its
// kept-alive connection.
void HttpClient::Start(const char* method, const std::string& url) {
  if (active_) Finish();
  CURL* curl = static_cast<CURL*>(handle_);
  method_ = method;
  url_ = url;
  response_ = HttpResponse{};
  error_[0] = '\0';
  done_ = false;
  // curl's own defaults (Accept, Expect, a form content type) are not ours to send.
  curl_slist* headers = curl_slist_append(nullptr, "Accept:");
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(headers, "Content-Type:");
  headers_ = headers;
  static_assert(sizeof(error_) >= CURL_ERROR_SIZE);
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response_.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectStatusLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response_.status_line);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  CURLMcode added = curl_multi_add_handle(static_cast<CURLM*>(multi_), curl);
  active_ = true;
  if (added != CURLM_OK) {
    done_ = true;
    result_ = CURLE_FAILED_INIT;
  }
}

bool HttpClient::Poll(std::chrono::milliseconds wait) {
  if (!active_ || done_) return true;
  CURLM* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  CURLMcode code = curl_multi_perform(multi, &running);
  if (code == CURLM_OK && running > 0) {
    code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    if (code == CURLM_OK) code = curl_multi_perform(multi, &running);
  }
  if (code != CURLM_OK) {
    done_ = true;
    result_ = CURLE_FAILED_INIT;
    return true;
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle_) {
      done_ = true;
      result_ = message->data.result;
    }
  }
  return done_;
}

HttpResponse HttpClient::Finish() {
  if (!active_) return HttpResponse{};
  while (!Poll(std::chrono::milliseconds(1000))) {
  }
  CURL* curl = static_cast<CURL*>(handle_);
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
  headers_ = nullptr;
  active_ = false;

  HttpResponse response = std::move(response_);
  CURLcode code = static_cast<CURLcode>(result_);
  if (code != CURLE_OK) {
    response.body.clear();
    response.error = std::string(method_) + " " + RedactUrl(url_) + ": " + curl_easy_strerror(code);
    if (error_[0] != '\0') response.error += std::string(" (") + error_ + ")";
    ScrubQuery(response.error, url_);
    return response;
  }
  response.answered = true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace metrivane
