// A child program for the process tests. It writes its arguments, one per
// line as "<length>:<bytes>", to the file FL_CHILD_OUT names (written whole,
// then renamed), stays alive for FL_CHILD_SLEEP_MS milliseconds and exits
// with FL_CHILD_EXIT.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (const char* out = std::getenv("FL_CHILD_OUT")) {
    std::string tmp = std::string(out) + ".part";
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
      for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        std::fprintf(f, "%zu:", a.size());
        std::fwrite(a.data(), 1, a.size(), f);
        std::fputc('\n', f);
      }
      std::fclose(f);
      std::rename(tmp.c_str(), out);
    }
  }
  if (const char* ms = std::getenv("FL_CHILD_SLEEP_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  const char* code = std::getenv("FL_CHILD_EXIT");
  return code ? std::atoi(code) : 0;
}
