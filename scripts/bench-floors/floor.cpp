// The floor of start-up: a C++ program that loads libcurl and prints a line.
#include <curl/curl.h>

#include <iostream>
int main() {
  // Taking the address links and loads libcurl without running it, as orvo's help does.
  volatile auto init = &curl_easy_init;
  (void)init;
  std::cout << "floor" << std::endl;
  return 0;
}
