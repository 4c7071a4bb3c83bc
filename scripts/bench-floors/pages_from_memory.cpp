// Answers each GET as the simulator answers it, asking the simulator only the first time: a page
// is made once, then answered from memory. A slow answer makes every client poll more, so what the
// bench measures should not wait on the simulator making a page. The addresses of next pages are
// rewritten to point here. Usage: pages_from_memory SIMULATOR_ORIGIN; prints the address it
// listens on, then serves until it is ended.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

struct Answer {
  long status = 0;
  std::string head_and_body;
};

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The value of the header `name` (lower case) in a request head, or nothing.
std::string header(std::string_view head, std::string_view name) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    const std::size_t start = at + 2, end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon && same; ++i) same = (line[i] | 0x20) == name[i];
      if (same) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
      }
    }
    at = end;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string simulator = argv[1];
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  std::printf("pages from memory listening on %s\n", origin.c_str());
  std::fflush(stdout);

  CURL* curl = curl_easy_init();
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
      });
  std::unordered_map<std::string, Answer> answers;  // by target and Authorization
  std::string request;
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // One request a connection, as the simulator answers.
    request.clear();
    char buf[8192];
    std::size_t head_end;
    while ((head_end = request.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t space = request.find(' '), target_end = request.find(' ', space + 1);
    if (head_end == std::string::npos || request.compare(0, space, "GET") != 0 ||
        target_end == std::string::npos) {
      send_all(client,
               "HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\n"
               "Content-Length: 0\r\n\r\n");
      ::close(client);
      continue;
    }
    const std::string target = request.substr(space + 1, target_end - space - 1);
    const std::string authorization =
        header(std::string_view(request).substr(0, head_end), "authorization");
    Answer& answer = answers[target + '\n' + authorization];
    if (answer.status == 0) {
      std::string body;
      curl_slist* headers =
          authorization.empty()
              ? nullptr
              : curl_slist_append(nullptr, ("Authorization: " + authorization).c_str());
      curl_easy_setopt(curl, CURLOPT_URL, (simulator + target).c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      const bool asked = curl_easy_perform(curl) == CURLE_OK;
      curl_slist_free_all(headers);
      if (asked) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
      if (!asked || answer.status == 0) answer.status = 502;
      body = replaced(std::move(body), simulator, origin);
      answer.head_and_body =
          "HTTP/1.1 " + std::to_string(answer.status) + (answer.status == 200 ? " OK" : " Not OK") +
          "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nContent-Type: application/json\r\n\r\n" + body;
    }
    send_all(client, answer.head_and_body);
    ::close(client);
  }
}
